// Window titles, the build-time suffix and the about box's reading of a title.
#include "launcher/MyDateTime.h"
#include "launcher/Titles.h"
#include "gui/WinAbout.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>

class TstShellTitles : public QObject
{
    Q_OBJECT

private slots:
    void buildTimeSuffix()
    {
        // For these inputs only the first nine characters are fixed; the rest depends on the
        // current hour.
        QCOMPARE(QString::fromStdString(my_date_time(2026, 5, 1, 0, 42)).left(9),
                 QStringLiteral(".10506224"));
        // Hour given as 0 takes the current hour, so only the form is fixed for it.
        QVERIFY(QRegularExpression(QStringLiteral("^\\.\\d{10}$"))
                    .match(QString::fromStdString(my_date_time(2026, 5, 1, 0, 42)))
                    .hasMatch());
        // With a non-zero hour the whole suffix is fixed: a dot followed by ten digits.
        QCOMPARE(QString::fromStdString(my_date_time(2031, 12, 28, 13, 7)),
                 QStringLiteral(".8221137031"));
        // The suffix built into the program has the same form.
        QVERIFY(QRegularExpression(QStringLiteral("^\\.\\d{10}$")).match(build_time()).hasMatch());
    }

    void titles()
    {
        const QString suffix = build_time();
        // Each title is fixed text plus that suffix; the ETH front end carries a different version
        // from the launcher and the USB front end.
        QCOMPARE(launcherTitle(), QStringLiteral("Telvoro-CAN调试助手-V2.0.4") + suffix);
        QCOMPARE(usbMainTitle(), QStringLiteral("Telvoro-USB转CAN调试助手-V2.0.4") + suffix);
        QCOMPARE(ethMainTitle(), QStringLiteral("Telvoro-ETH转CAN调试助手-V2.0.3") + suffix);
    }

    // The rows expect the name to be the text before the last dash with its dashes dropped, and
    // the version to run from that dash up to the last dot. With no dash the name is empty, with
    // no dot the version is empty, and any text after a blank is cut off first.
    void aboutParts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::newRow("eth") << "Telvoro-ETH转CAN调试助手-V2.0.3.1050622400"
                             << "TelvoroETH转CAN调试助手"
                             << "V2.0.3";
        QTest::newRow("usb") << "Telvoro-USB转CAN调试助手-V2.0.4.1050622400"
                             << "TelvoroUSB转CAN调试助手"
                             << "V2.0.4";
        QTest::newRow("no dash") << "V2.0.3.1050622400"
                                 << ""
                                 << "V2.0.3";
        QTest::newRow("no dot") << "a-b-V2"
                                << "ab"
                                << "";
        QTest::newRow("text after blank") << "a-b-V1.2.3 (x-y.z)"
                                          << "ab"
                                          << "V1.2";
    }
    void aboutParts()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, version);
        const auto parts = aboutTitleParts(title);
        QCOMPARE(parts.first, name);
        QCOMPARE(parts.second, version);
    }

    void aboutBoxReadsParentTitle()
    {
        // The about box reads its parent's title when it is built, so the parent's title must be
        // set first.
        QWidget parent;
        parent.setWindowTitle(ethMainTitle());
        WinAbout about(&parent);
        // The box's own title is fixed, while its labels show the two parts of the parent's title.
        QCOMPARE(about.windowTitle(), QStringLiteral("关于..."));
        QCOMPARE(about.findChild<QLabel *>("label_title")->text(),
                 QStringLiteral("TelvoroETH转CAN调试助手"));
        QCOMPARE(about.findChild<QLabel *>("label_version")->text(), QStringLiteral("V2.0.3"));
    }
};

QTEST_MAIN(TstShellTitles)
#include "tst_shell_titles.moc"
