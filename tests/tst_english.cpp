// The window in English: no Chinese left in the launcher, either main window, their dialogs
// and menus; the translation file matches the sources; the choice survives a restart.
#include "core/settings/FrontEndStore.h"
#include "core/settings/SettingsKeys.h"
#include "frontend/EthFrontEnd.h"
#include "frontend/UsbFrontEnd.h"
#include "gui/FindBar.h"
#include "gui/FrameViews.h"
#include "gui/PlotWindow.h"
#include "gui/ReplayController.h"
#include "gui/TabViewModel.h"
#include "gui/UiLanguage.h"
#include "gui/WinBoot.h"
#include "gui/WinDialogs.h"
#include "gui/WinMain.h"
#include "gui/WinScan.h"
#include "launcher/FrontEndMain.h"
#include "launcher/LauncherLoop.h"
#include "launcher/Titles.h"
#include "launcher/WinPort.h"
#include "platform/SettingsBackend.h"
#include "support/WidgetDriver.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>

namespace K = SettingsKeys;

Q_DECLARE_METATYPE(FrontEndKind)

namespace
{

// True when the text holds any code point in these ranges: CJK and kana blocks, compatibility
// ideographs, the halfwidth/fullwidth forms (so fullwidth punctuation counts), and the
// supplementary ideograph planes. Converting to UCS-4 first gives characters above U+FFFF as
// single values rather than surrogate pairs, so the last range can match at all. For example "中文"
// returns true at its first character, while "Options" returns false.
bool hasCjk(const QString &text)
{
    for (const uint c : text.toUcs4()) {
        if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF))
            return true;
    }
    return false;
}

// Chinese found in the texts of a window, each as "where: text".
class Findings
{
public:
    void check(const QString &where, const QString &text)
    {
        // Each hit is kept with its place, so a failing test lists every leftover text at once
        // instead of stopping at the first.
        if (hasCjk(text)) m_found << where + QStringLiteral(": ") + text;
    }

    // A text wider than its widget is cut.
    void room(const QString &where, QWidget *w, const QString &text)
    {
        // Empty texts, hidden widgets and rich text are skipped, since the pixel width of rich
        // text is not the width of its plain characters.
        if (text.isEmpty() || !w->isVisible() || Qt::mightBeRichText(text)) return;
        // A push button's size hint has a style minimum; its text and icon are what count.
        int need = w->sizeHint().width();
        if (auto *b = qobject_cast<QPushButton *>(w)) {
            // For a button, need is 6 pixels of margin, plus the icon width and a 4-pixel gap when
            // there is an icon, plus the widest line. For example, a button without an icon whose
            // longest line measures 80 pixels needs 86 pixels and is reported as cut if it is 85
            // wide.
            need = 6 + (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
            int widest = 0;
            // Ampersands are mnemonic markers and are not drawn, so they are removed before
            // measuring; multi-line texts are measured line by line.
            for (const QString &line : QString(text).remove(QLatin1Char('&')).split(u'\n'))
                widest = std::max(widest, b->fontMetrics().horizontalAdvance(line));
            need += widest;
        }
        if (w->width() < need)
            m_found << QStringLiteral("%1: \"%2\" cut (%3 of %4 pixels)")
                           .arg(where, text)
                           .arg(w->width())
                           .arg(need);
    }

    void actions(const QString &where, const QList<QAction *> &list)
    {
        for (QAction *a : list) {
            // Hidden actions are not shown to the user, so their texts may stay untranslated.
            if (!a->isVisible()) continue;
            check(where + QStringLiteral("/action"), a->text());
            check(where + QStringLiteral("/action tip"), a->toolTip());
            // Recurses into submenus through menu(), so nested menus of any depth are checked.
            if (a->menu()) menu(a->menu());
        }
    }

    void menu(QMenu *m)
    {
        // The object name serves only as the place in the report; an unnamed menu is reported as
        // "menu ".
        check(QStringLiteral("menu ") + m->objectName(), m->title());
        actions(QStringLiteral("menu ") + m->objectName(), m->actions());
    }

    void header(const QString &where, QHeaderView *h)
    {
        // A header without a model or one that is hidden shows nothing; hidden sections are
        // skipped for the same reason.
        if (!h->model() || h->isHidden()) return;
        for (int s = 0; s < h->count(); ++s) {
            if (h->isSectionHidden(s)) continue;
            // Reads the display role of each visible section along the header's own orientation,
            // so the same code covers horizontal and vertical headers.
            check(where, h->model()->headerData(s, h->orientation()).toString());
        }
    }

    // Every text a window shows: its title, and of each visible widget its text, title,
    // tool tip, tabs, headers, current choice and menus.
    void window(QWidget *win)
    {
        // The window itself is checked along with all its descendants.
        QList<QWidget *> widgets{win};
        widgets += win->findChildren<QWidget *>();
        check(QStringLiteral("title"), win->windowTitle());
        for (QWidget *w : widgets) {
            // Children that are separate windows, such as dialogs parented to this one, and
            // widgets not visible within the window are skipped; they are checked when they are
            // shown as their own window.
            if (w != win && (w->window() != win || !w->isVisibleTo(win))) continue;
            const QString name = QString::fromLatin1(w->metaObject()->className()) +
                                 QLatin1Char(' ') + w->objectName();
            check(name + QStringLiteral(" tip"), w->toolTip());
            check(name + QStringLiteral(" status tip"), w->statusTip());
            if (auto *l = qobject_cast<QLabel *>(w)) {
                check(name, l->text());
                // Word-wrapped labels break their text rather than cut it, and pixmap labels show
                // no text, so only the rest are checked for room.
                if (!l->wordWrap() && l->pixmap().isNull()) room(name, l, l->text());
            }
            if (auto *b = qobject_cast<QAbstractButton *>(w)) {
                check(name, b->text());
                room(name, b, b->text());
            }
            if (auto *g = qobject_cast<QGroupBox *>(w)) check(name, g->title());
            if (auto *e = qobject_cast<QLineEdit *>(w)) {
                check(name, e->text());
                check(name + QStringLiteral(" placeholder"), e->placeholderText());
            }
            // Only the current entry of a combo box is checked, not its closed list.
            if (auto *c = qobject_cast<QComboBox *>(w)) check(name, c->currentText());
            if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) check(name, s->text());
            if (auto *t = qobject_cast<QTabBar *>(w)) {
                for (int i = 0; i < t->count(); ++i) {
                    check(name, t->tabText(i));
                    check(name + QStringLiteral(" tip"), t->tabToolTip(i));
                }
            }
            if (auto *h = qobject_cast<QHeaderView *>(w)) header(name, h);
            if (auto *m = qobject_cast<QMenuBar *>(w)) actions(name, m->actions());
            // Actions attached to any widget, such as context actions, are checked as well as menu
            // bar actions.
            actions(name, w->actions());
        }
    }

    QStringList found() const { return m_found; }

private:
    QStringList m_found;
};

// A fresh Findings per call, so results from one window never carry into the next.
QStringList chineseIn(QWidget *win)
{
    Findings f;
    f.window(win);
    return f.found();
}

// Runs 'step' on the next modal dialog or popup that opens, then closes it; 'open' opens it
// (and returns when it has closed). False when none opened.
bool onNextModal(const std::function<void()> &open, const std::function<void(QWidget *)> &step)
{
    // The poll runs inside the nested event loop that open() enters, for example a dialog's
    // exec(), so it sees the modal widget while open() has not yet returned. If open() does not
    // block, the poll may never fire and the result is false.
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A popup menu is looked for before a modal dialog, because a menu opened from a context
        // request is a popup, not a modal widget.
        QWidget *w = QApplication::activePopupWidget();
        if (!w) w = QApplication::activeModalWidget();
        // seen makes step run only once, even if a later timeout arrives while step itself is
        // spinning an event loop or opening another modal.
        if (!w || seen) return;
        seen = true;
        poll.stop();
        step(w);
        // A dialog is rejected rather than accepted, so checking it changes no settings; any other
        // widget, such as a menu, is closed.
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    });
    poll.start();
    open();
    return seen;
}

QString storePath(const char *app)
{
    // The path of the settings file for this organisation and application, read from the store
    // that the code opens.
    return openSettingsStore(K::Organisation, app)->fileName();
}

QJsonObject stored(const char *app)
{
    QFile f(storePath(app));
    // An unreadable or missing file gives an empty object, so value() of any key then yields an
    // empty string.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Sources and translations of a translation file: source -> finished.
QMap<QString, bool> tsEntries(const QString &path)
{
    // Keys are the context name and the source text joined by " | ", so identical sources in
    // different contexts stay separate; a repeated key keeps the last translation's state.
    QMap<QString, bool> entries;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return entries;
    QXmlStreamReader xml(&f);
    QString context, source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        // A name element only appears as a context's name, so context holds the current context
        // for every message that follows it.
        if (xml.name() == QLatin1String("name")) context = xml.readElementText();
        if (xml.name() == QLatin1String("source")) source = xml.readElementText();
        if (xml.name() == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            // A finished translation has no type attribute; unfinished, obsolete and vanished
            // entries carry one, so they map to false.
            entries.insert(context + QStringLiteral(" | ") + source, type.isEmpty());
        }
    }
    return entries;
}

} // namespace

// Fails with the texts found.
#define NO_CHINESE(list)                                                                           \
    do {                                                                                           \
        const QStringList found_ = (list);                                                         \
        QVERIFY2(found_.isEmpty(), qPrintable(found_.join(QLatin1Char('\n'))));                    \
    } while (false)

// Slots run in declaration order: initTestCase sets English, the window tests check texts, and
// choiceSurvivesRestart switches languages and ends by setting English again before
// cleanupTestCase restores Chinese.
class TstEnglish : public QObject
{
    Q_OBJECT

    // A main window as its front end builds it, with a few frames in its table.
    std::unique_ptr<WinMain> mainWindow(FrontEndKind kind, FrontEndStore &store)
    {
        // Both front end kinds share one construction path; only the plug type and the window
        // title differ by kind.
        GClass &g = gClass(kind);
        std::unique_ptr<FrontEndPlug> plug;
        if (kind == FrontEndKind::Usb)
            plug = std::make_unique<UsbFrontEnd>(g);
        else
            plug = std::make_unique<EthFrontEnd>(g);
        auto win = std::make_unique<WinMain>(g, std::move(plug));
        connectWinMainDialogs(*win, g, store);
        win->setWindowTitle(kind == FrontEndKind::Usb ? usbMainTitle() : ethMainTitle());
        std::vector<FrameRow> rows;
        // Four rows with counters 1 to 4, times 0, 0.01, 0.02 and 0.03 seconds, and ids 0x100 to
        // 0x103, so the table has header and cells to show.
        for (int i = 0; i < 4; ++i) {
            FrameRow r;
            r.counter = quint64(i + 1);
            r.time = 0.01 * i;
            r.id = quint32(0x100 + i);
            rows.push_back(r);
        }
        win->model()->add_row_data(rows);
        win->show();
        return win;
    }

private slots:
    void initTestCase()
    {
        // Stored choices left over from earlier runs could switch the language, so both stores are
        // removed first.
        QFile::remove(storePath(K::UsbApp));
        QFile::remove(storePath(K::EthApp));
        QVERIFY(setUiLanguage(QString::fromLatin1(UiLanguage::English)));
    }

    void cleanupTestCase() { setUiLanguage(QString::fromLatin1(UiLanguage::Chinese)); }

    void launcher()
    {
        LauncherSettings s;
        WinPort win(s);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        // The launcher is checked right after it is exposed, when its texts and geometry are
        // settled.
        NO_CHINESE(chineseIn(&win));
    }

    void frontEnd_data()
    {
        // The FrontEndKind column needs the metatype declared near the top of the file.
        QTest::addColumn<FrontEndKind>("kind");
        QTest::newRow("usb") << FrontEndKind::Usb;
        QTest::newRow("eth") << FrontEndKind::Eth;
    }

    void frontEnd()
    {
        QFETCH(FrontEndKind, kind);
        FrontEndStore store(gClass(kind));
        store.load();
        // store.load() comes first, since mainWindow connects the dialogs to the store in its
        // loaded state.
        auto win = mainWindow(kind, store);
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        // The window is settled before texts are collected, so widget sizes used by the room check
        // are final.
        QVERIFY(drive::settle(win.get()));
        NO_CHINESE(chineseIn(win.get()));

        // The cells of a loaded capture, in the trace and the per-ID view: every kind of frame.
        {
            QTemporaryDir dir;
            const QString log = dir.filePath(QStringLiteral("kinds.log"));
            QFile f(log);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Four log lines, so after loading the table must hold exactly four rows; the check
            // expects loading to replace the four rows made in mainWindow rather than add to them.
            f.write("(1700000000.000000) can0 123#1122\n(1700000000.001000) can0 12345678#R\n"
                    "(1700000000.002000) can0 7FF#R2\n(1700000000.003000) can0 00000001#AA\n");
            f.close();
            win->loadCapture(log);
            QCOMPARE(win->model()->tableRowCount(), 4);
            // The per-ID view is refreshed at once, so its model has rows to read without waiting
            // for its own update.
            win->views()->perIdView()->refreshNow();
            QStringList cells;
            const QAbstractItemModel *models[] = {win->model(), win->views()->perIdView()->model()};
            for (const QAbstractItemModel *m : models) {
                for (int r = 0; r < m->rowCount(); ++r)
                    for (int c = 0; c < m->columnCount(); ++c) {
                        const QString text = m->index(r, c).data().toString();
                        if (hasCjk(text))
                            cells << QStringLiteral("cell %1,%2: %3").arg(r).arg(c).arg(text);
                    }
            }
            NO_CHINESE(cells);
        }

        // The transmit list tab, the per-ID tab and the find bar.
        auto *send = win->findChild<QTabWidget *>(QStringLiteral("tabSend"));
        // Index 1 of the send tab widget and of the views' tabs makes texts of the second page
        // visible, which chineseIn skips while it is hidden.
        send->setCurrentIndex(1);
        win->views()->tabs()->setCurrentIndex(1);
        NO_CHINESE(chineseIn(win.get()));
        win->views()->findBar()->open(); // shows the trace again
        NO_CHINESE(chineseIn(win.get()));

        // The menus of the menu bar, the time column's and a row's context menus.
        Findings menus;
        for (QMenu *m : win->menuBar()->findChildren<QMenu *>())
            menus.menu(m);
        NO_CHINESE(menus.found());
        QHeaderView *header =
            win->findChild<QTableView *>(QStringLiteral("pktTable"))->horizontalHeader();
        QStringList found;
        // Emitting the request signal directly opens the header's context menu without a mouse
        // event; onNextModal catches the menu as the active popup.
        QVERIFY(onNextModal([&] { emit header->customContextMenuRequested(QPoint(5, 5)); },
                            [&](QWidget *w) { found += chineseIn(w); }));
        NO_CHINESE(found);
        QTableView *table = win->findChild<QTableView *>(QStringLiteral("pktTable"));
        // Column 3 of the first row is used; the first row exists because the loaded capture has
        // four rows.
        const QPoint cell = table->visualRect(table->model()->index(0, 3)).center();
        QVERIFY(onNextModal([&] { emit table->customContextMenuRequested(cell); },
                            [&](QWidget *w) { found += chineseIn(w); }));
        NO_CHINESE(found);

        // The options dialog, its clear-all question, and the about box.
        QVERIFY(onNextModal(
            [&] { win->findChild<QAction *>(QStringLiteral("actionMoreSetting"))->trigger(); },
            [&](QWidget *dialog) {
                found += chineseIn(dialog);
                // The press is queued on the dialog, so it runs inside the options dialog's event
                // loop after step's first check; the nested onNextModal then catches the message
                // box that the clear-all button opens.
                QTimer::singleShot(0, dialog, [&, dialog] {
                    const bool asked =
                        onNextModal([&] { drive::press(dialog, "btnClearAllSettings"); },
                                    [&](QWidget *box) { found += chineseIn(box); });
                    if (!asked) found << QStringLiteral("no clear-all question");
                });
                // Waiting keeps step, and with it the references the queued lambda uses, alive
                // until the clear-all question has been checked; only after that is the options
                // dialog rejected.
                QTest::qWait(300);
            }));
        NO_CHINESE(found);
        QVERIFY(onNextModal(
            [&] { win->findChild<QAction *>(QStringLiteral("actionAbout"))->trigger(); },
            [&](QWidget *w) { found += chineseIn(w); }));
        NO_CHINESE(found);

        // The save dialog with the capture formats, the transmit list's import dialog.
        QVERIFY(onNextModal([&] { win->on_btnPktSave_pressed(); },
                            [&](QWidget *w) { found += chineseIn(w); }));
        QVERIFY(onNextModal([&] { drive::press(win.get(), "btnTxImport"); },
                            [&](QWidget *w) { found += chineseIn(w); }));
        NO_CHINESE(found);

        // The replay dialog, the plot window and the plot's field dialog.
        win->replay()->show();
        // The replay dialog and the plot window are not modal, so they are shown, checked and
        // hidden by hand.
        NO_CHINESE(chineseIn(win->replay()));
        win->replay()->hide();
        PlotWindow *plot = win->views()->plotWindow();
        plot->show();
        NO_CHINESE(chineseIn(plot));
        plot->hide();
        PlotFieldDialog field(QStringLiteral("100h"), win.get());
        field.show();
        NO_CHINESE(chineseIn(&field));
        // Choosing bits changes which controls are visible, so the field dialog is checked a
        // second time.
        field.findChild<QRadioButton *>(QStringLiteral("radioPlotBits"))->setChecked(true);
        NO_CHINESE(chineseIn(&field));

        if (kind == FrontEndKind::Eth) {
            // The gateway dialog and the firmware dialog, shown without a command sent.
            EthLink &link = static_cast<EthFrontEnd &>(win->plug()).dev.link();
            WinScan scan(link, win.get());
            scan.show();
            // The wait lets the scan window fill its adapter list before its texts are read.
            QTest::qWait(400); // the adapter list's refill
            NO_CHINESE(chineseIn(&scan));
            WinBoot boot(link, &scan);
            boot.show();
            NO_CHINESE(chineseIn(&boot));
        }
        // The front end's worker is stopped before the window is destroyed at the end of the
        // scope.
        win->stopWorker();
    }

    // The tree's translation file is what the update script makes of the sources: nothing
    // left to translate, nothing translated that the sources no longer have.
    void translationFileMatchesSources()
    {
        // The file in the source tree is only read; the update script runs on a copy, so the two
        // can be compared afterwards.
        const QString tree = QStringLiteral(TVR_SOURCE_DIR "/src/translations/tvrcan_en.ts");
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("tvrcan_en.ts"));
        QVERIFY(QFile::copy(tree, copy));
        QProcess lupdate;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUPDATE"), QStringLiteral(TVR_LUPDATE));
        lupdate.setProcessEnvironment(env);
        lupdate.start(QStringLiteral("bash"),
                      {QStringLiteral(TVR_SOURCE_DIR "/tools/update-translations.sh"), copy});
        // The script gets up to two minutes; on failure, its error output becomes the failure
        // message.
        QVERIFY(lupdate.waitForFinished(120000));
        QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

        const QMap<QString, bool> before = tsEntries(tree);
        const QMap<QString, bool> after = tsEntries(copy);
        // A floor on the entry count, so a script that empties the file cannot pass with zero
        // unfinished entries.
        QVERIFY(after.size() > 200);
        QStringList unfinished, missingSource;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!it.value()) unfinished << it.key();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!it.value()) unfinished << QStringLiteral("in the tree: ") + it.key();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!after.contains(it.key())) missingSource << it.key();
        // The macro only fails with the list it is given; here it reports these entries, not
        // Chinese.
        NO_CHINESE(unfinished);
        NO_CHINESE(missingSource);
    }

    // English chosen in the USB window's options applies at its next start; the launcher
    // follows; a front end without a choice of its own follows too; 中文 comes back the same way.
    void choiceSurvivesRestart()
    {
        QFile::remove(storePath(K::UsbApp));
        QFile::remove(storePath(K::EthApp));
        auto &app = static_cast<QApplication &>(*QCoreApplication::instance());
        struct Run {
            QString title;            // as the window started
            QString titleAfterChoice; // right after OK in the options
        };
        // One run of a front end: its title, optionally a language chosen in its options,
        // then the window closed.
        auto run = [&app](FrontEndKind kind, const char *language) {
            Run r;
            // The call is queued before frontEndMain starts, so it runs once that function
            // processes events and has shown its main window.
            QTimer::singleShot(0, &app, [&r, language] {
                WinMain *win = nullptr;
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *m = qobject_cast<WinMain *>(w); m && m->isVisible()) win = m;
                if (!win) return;
                r.title = win->windowTitle();
                if (language) {
                    // Queued before the options action opens its dialog, so this runs inside the
                    // dialog's event loop: it picks the combo entry whose data matches the
                    // language code and presses OK.
                    QTimer::singleShot(0, win, [win, language] {
                        auto *combo = win->winOption->findChild<QComboBox *>("comboUiLanguage");
                        combo->setCurrentIndex(combo->findData(QString::fromLatin1(language)));
                        drive::press(win->winOption, "btnOk");
                    });
                    win->findChild<QAction *>(QStringLiteral("actionMoreSetting"))->trigger();
                    // Read after the options dialog has closed; the test expects the title to be
                    // unchanged here, because a new language applies only at the next start.
                    r.titleAfterChoice = win->windowTitle();
                }
                win->close();
            });
            QTimer watchdog;
            watchdog.setSingleShot(true);
            // If a run hangs, the application loop exits with code 1 after 30 seconds, so
            // frontEndMain returns and the checks fail instead of blocking.
            QObject::connect(&watchdog, &QTimer::timeout, &app, [&app] { app.exit(1); });
            watchdog.start(30000);
            frontEndMain(kind, app);
            return r;
        };

        // A first start: Chinese everywhere.
        setUiLanguage(QString::fromLatin1(UiLanguage::Chinese));
        LauncherSettings s;
        s.g_PortType = QStringLiteral("USB");
        // With no stored choices, the launcher keeps the current language, Chinese.
        applyLauncherLanguage(s);
        QCOMPARE(uiLanguage(), QString::fromLatin1(UiLanguage::Chinese));
        WinPort launcher(s);
        QVERIFY(hasCjk(launcher.windowTitle()));
        const QString chineseTitle = usbMainTitle();
        Run r = run(FrontEndKind::Usb, UiLanguage::English);
        QCOMPARE(r.title, chineseTitle);
        QVERIFY(hasCjk(r.title));
        QCOMPARE(r.titleAfterChoice, r.title); // not before the next start
        // The choice is stored in the USB front end's own settings as the code "en".
        QCOMPARE(stored(K::UsbApp).value(K::UiLanguage).toString(), QStringLiteral("en"));
        // The launcher, still open, turns English at the end of that run.
        QTRY_VERIFY(!hasCjk(launcher.windowTitle()));
        QVERIFY(!hasCjk(launcher.findChild<QRadioButton *>("chkUsb")->text()));

        // The next start of the program: the launcher and both windows in English.
        setUiLanguage(QString::fromLatin1(UiLanguage::Chinese));
        applyLauncherLanguage(s);
        // The current language was set to Chinese, yet English is expected, so the stored choice
        // decides the language at start.
        QCOMPARE(uiLanguage(), QString::fromLatin1(UiLanguage::English));
        QVERIFY(!hasCjk(WinPort(s).windowTitle()));
        r = run(FrontEndKind::Eth, nullptr);
        QVERIFY(!r.title.isEmpty());
        QVERIFY(!hasCjk(r.title));
        // The Ethernet front end has no choice of its own, yet its title is English, so it follows
        // the launcher.
        QVERIFY(!stored(K::EthApp).contains(K::UiLanguage));
        // Choosing Chinese in the USB window leaves this run in English; it stores "zh" and
        // switches the still-open launcher back.
        r = run(FrontEndKind::Usb, UiLanguage::Chinese);
        QVERIFY(!r.title.isEmpty());
        QVERIFY(!hasCjk(r.title));
        QCOMPARE(stored(K::UsbApp).value(K::UiLanguage).toString(), QStringLiteral("zh"));
        QTRY_VERIFY(hasCjk(launcher.windowTitle()));

        // And after a restart Chinese again.
        setUiLanguage(QString::fromLatin1(UiLanguage::English));
        applyLauncherLanguage(s);
        // A restart after the Chinese choice comes up in Chinese, even though the current language
        // was English.
        QCOMPARE(uiLanguage(), QString::fromLatin1(UiLanguage::Chinese));
        QVERIFY(hasCjk(run(FrontEndKind::Usb, nullptr).title));
        // Leaves English as initTestCase set it; cleanupTestCase then restores Chinese.
        setUiLanguage(QString::fromLatin1(UiLanguage::English));
    }
};

QTEST_MAIN(TstEnglish)
#include "tst_english.moc"
