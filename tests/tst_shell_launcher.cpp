// The launcher loop driven through its dialog, with a stand-in front end.
#include "launcher/LauncherLoop.h"
#include "launcher/WinPort.h"
#include "platform/Console.h"
#include "platform/SettingsBackend.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/SettingsKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

namespace K = SettingsKeys;

// Runs one scripted action each time the dialog is shown.
class Script : public QObject
{
public:
    // Installs itself as the dialog's event filter at construction, so the script must exist
    // before the loop first shows the dialog; steps pushed later are still used, because each Show
    // reads the deque at that moment.
    explicit Script(WinPort *win) : m_win(win) { win->installEventFilter(this); }
    // Used front first, one per showing; once it is empty, the next showing rejects the dialog,
    // which is how each test ends the loop.
    std::deque<std::function<void(WinPort *)>> steps;
    // Counts Show events, so tests can check how many times the loop brought the launcher back.
    int shown = 0;

protected:
    // Returns false, so the Show event still reaches the dialog after being counted.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == m_win && e->type() == QEvent::Show) {
            ++shown;
            // The zero-delay timer runs the step once the show has finished and the dialog is
            // handling events, not inside the show itself.
            QTimer::singleShot(0, this, [this] {
                if (steps.empty()) {
                    m_win->reject();
                    return;
                }
                // Copied out and popped before it runs, so a step that leads to another showing
                // meets the next step, not itself again.
                auto step = steps.front();
                steps.pop_front();
                step(m_win);
            });
        }
        return false;
    }

private:
    WinPort *m_win;
};

// Press then release, as a real click, on the button named btnOK.
void pressOk(WinPort *w)
{
    QTest::mousePress(w->findChild<QPushButton *>("btnOK"), Qt::LeftButton);
    QTest::mouseRelease(w->findChild<QPushButton *>("btnOK"), Qt::LeftButton);
}
void choose(WinPort *w, const char *radio, bool autoClose)
{
    // A null radio name leaves the port choice as the dialog shows it.
    if (radio) w->findChild<QRadioButton *>(radio)->setChecked(true);
    w->findChild<QCheckBox *>("chkAutoClose")->setChecked(autoClose);
}

class TstShellLauncher : public QObject
{
    Q_OBJECT

    QString storePath() { return openSettingsStore(K::Organisation, K::LauncherApp)->fileName(); }
    // Returns an empty object when the file is missing, so contains() can tell a stored empty
    // value from no store at all.
    QJsonObject stored()
    {
        QFile f(storePath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private slots:
    // Deletes the launcher store before each test, so every test starts as a first run with
    // default settings.
    void init() { QFile::remove(storePath()); }

    void okWithoutChoiceShowsLauncherAgain()
    {
        LauncherSettings s;
        LauncherStore store(s);
        store.load();
        WinPort win(s);
        Script script(&win);
        // OK with no port chosen, so there is nothing to launch.
        script.steps.push_back([](WinPort *w) { pressOk(w); });
        // second showing: no step left -> closed
        QList<FrontEndKind> ran;
        const int result = runLauncherLoop(s, store, win, [&](FrontEndKind k) {
            ran << k;
            return 0;
        });
        // Rejecting the second showing ends the loop with 0, and no front end has run.
        QCOMPARE(result, 0);
        QCOMPARE(script.shown, 2);
        QVERIFY(ran.isEmpty());
        // Even on this path the store is written, with PortType present but empty and AutoClose 0.
        QVERIFY(stored().contains("PortType"));
        QCOMPARE(stored().value("PortType").toString(), QString());
        QCOMPARE(stored().value("AutoClose").toInt(), 0);
    }

    void autoCloseEndsAfterOneRun()
    {
        LauncherSettings s;
        LauncherStore store(s);
        store.load();
        WinPort win(s);
        Script script(&win);
        script.steps.push_back([](WinPort *w) {
            // ETH chosen with auto close, so after one run the loop returns without showing the
            // dialog again.
            choose(w, "chkEth", true);
            pressOk(w);
        });
        QList<FrontEndKind> ran;
        const int result = runLauncherLoop(s, store, win, [&](FrontEndKind k) {
            ran << k;
            return 0;
        });
        QCOMPARE(result, 0);
        QCOMPARE(ran, QList<FrontEndKind>{FrontEndKind::Eth});
        QCOMPARE(script.shown, 1);
        // The choice is stored as the text ETH and the check box as 1.
        QCOMPARE(stored().value("PortType").toString(), QStringLiteral("ETH"));
        QCOMPARE(stored().value("AutoClose").toInt(), 1);
    }

    void launcherComesBackWithLastChoice()
    {
        LauncherSettings s;
        LauncherStore store(s);
        store.load();
        WinPort win(s);
        Script script(&win);
        bool usbCheckedOnReturn = false;
        script.steps.push_back([](WinPort *w) {
            choose(w, "chkUsb", false);
            pressOk(w);
        });
        // Runs on the second showing, after the front end has returned: it records whether the USB
        // choice from the first showing is still checked, then closes the dialog to end the loop.
        script.steps.push_back([&](WinPort *w) {
            usbCheckedOnReturn = w->findChild<QRadioButton *>("chkUsb")->isChecked();
            w->close();
        });
        int runs = 0;
        runLauncherLoop(s, store, win, [&](FrontEndKind) {
            ++runs;
            return 0;
        });
        // Only one run, because closing the dialog on its return stops the loop.
        QCOMPARE(runs, 1);
        QVERIFY(usbCheckedOnReturn);
    }

    void clearAllCode_data()
    {
        QTest::addColumn<bool>("autoClose");
        QTest::newRow("auto close: store deleted") << true;
        QTest::newRow("no auto close: later code decides") << false;
    }
    // Starts from a store that already holds USB, so OK launches with no choice made in the
    // dialog, and the front end reports the clear-all exit code.
    void clearAllCode()
    {
        QFETCH(bool, autoClose);
        {
            QJsonObject before{{"PortType", "USB"}, {"AutoClose", autoClose ? 1 : 0}};
            QFile f(storePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(before).toJson());
        }
        LauncherSettings s;
        LauncherStore store(s);
        store.load();
        WinPort win(s);
        Script script(&win);
        script.steps.push_back([](WinPort *w) { pressOk(w); });
        const int result = runLauncherLoop(
            s, store, win, [](FrontEndKind) { return FrontEndStore::kClearAllExitCode; });
        // With auto close the loop passes the clear-all code back to its caller, and the launcher
        // store is gone.
        if (autoClose) {
            QCOMPARE(result, FrontEndStore::kClearAllExitCode);
            QVERIFY(!QFile::exists(storePath()));
        } else {
            // Without auto close the launcher is shown again, and once the loop ends the store is
            // expected to hold USB again.
            QCOMPARE(result, 0); // the dialog closed afterwards
            QCOMPARE(script.shown, 2);
            QCOMPARE(stored().value("PortType").toString(), QStringLiteral("USB"));
        }
    }

    // Started from a console or not, by the names of the parent and grandparent processes
    // ("-" for no such process, "" for one whose name cannot be read).
    void startsFromConsoleRule_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("grandparent");
        QTest::addColumn<bool>("fromConsole");
        QTest::newRow("no parent") << "-"
                                   << "-" << false;
        QTest::newRow("explorer") << "explorer.exe"
                                  << "-" << false;
        QTest::newRow("explorer, other case") << "Explorer.EXE"
                                              << "winlogon.exe" << false;
        QTest::newRow("cmd") << "cmd.exe"
                             << "-" << true;
        QTest::newRow("cmd from explorer") << "CMD.EXE"
                                           << "explorer.exe" << true;
        QTest::newRow("other, no grandparent") << "powershell.exe"
                                               << "-" << false;
        QTest::newRow("other from explorer") << "devenv.exe"
                                             << "explorer.exe" << false;
        QTest::newRow("other from a shell") << "python.exe"
                                            << "powershell.exe" << true;
        QTest::newRow("unreadable from explorer") << ""
                                                  << "explorer.exe" << false;
        QTest::newRow("unreadable from other") << ""
                                               << "services.exe" << true;
        QTest::newRow("unreadable, no grandparent") << ""
                                                    << "-" << false;
    }
    // The rows fix the rule: an explorer.exe parent, in any letter case, is never a console start;
    // a cmd.exe parent always is; any other parent, including one whose name cannot be read,
    // counts as a console start only when a grandparent exists and is not explorer.exe.
    void startsFromConsoleRule()
    {
        QFETCH(QString, parent);
        QFETCH(QString, grandparent);
        QFETCH(bool, fromConsole);
        // Maps the "-" marker to no process, and any other text, the empty one included, to a
        // process with that name.
        const auto process = [](const QString &name) {
            return name == QLatin1String("-") ? std::nullopt : std::optional<QString>(name);
        };
        QCOMPARE(::startsFromConsoleRule(process(parent), process(grandparent)), fromConsole);
    }
};

QTEST_MAIN(TstShellLauncher)
#include "tst_shell_launcher.moc"
