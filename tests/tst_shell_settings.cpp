// Typed load, changed-only write-back and clear-all of the front-end and launcher stores.
#include "platform/Diag.h"
#include "platform/SettingsBackend.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "core/settings/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace K = SettingsKeys;

class TstShellSettings : public QObject
{
    Q_OBJECT

    QStringList m_diag;

    // Opens the store only to learn its file path; the tests then read and write that file
    // directly as JSON.
    QString storePath(const char *app)
    {
        auto s = openSettingsStore(QString::fromLatin1(K::Organisation), QString::fromLatin1(app));
        return s->fileName();
    }
    void writeStoreJson(const char *app, const QJsonObject &obj)
    {
        const QString path = storePath(app);
        // Creates the store's folder first, because on a first run it may not exist yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(obj).toJson());
    }
    QJsonObject readStoreJson(const char *app)
    {
        QFile f(storePath(app));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    void removeStore(const char *app) { QFile::remove(storePath(app)); }
    // Keeps only lines holding " =  ", the form in which stored values are reported, for example
    // g_RecvTimeMs =  200.
    QStringList valueLines() const
    {
        QStringList out;
        for (const QString &l : m_diag)
            if (l.contains(QLatin1String(" =  "))) out << l;
        return out;
    }

private slots:
    void init()
    {
        m_diag.clear();
        // The sink captures this, so cleanup clears it before the test object's state goes away.
        setDiagSink([this](const QString &line) { m_diag << line; });
        // All three stores are deleted, so each test begins from a first run.
        removeStore(K::UsbApp);
        removeStore(K::EthApp);
        removeStore(K::LauncherApp);
    }
    void cleanup() { setDiagSink({}); }

    void typedLoadRejectsWrongTypes()
    {
        // Each key holds a value of some kind; only those whose stored type and form are accepted
        // replace the defaults.
        writeStoreJson(K::UsbApp,
                       QJsonObject{
                           {"RecvTimeMs", "300"}, // text, not an integer
                           {"ShowTopMost", 1},
                           {"CanBitRate", "500K"},
                           {"SendCfg", QJsonObject{{"bytes", QString(62, '1')}}}, // 31 bytes
                       });
        GClass g(FrontEndKind::Usb);
        FrontEndStore store(g);
        store.load();
        // The text "300" is refused, so the default 200 stays, while ShowTopMost and CanBitRate
        // load as stored.
        QCOMPARE(g.g_RecvTimeMs.load(), 200);
        QCOMPARE(g.g_ShowTopMost, 1);
        QCOMPARE(g.g_CanBitRate, QStringLiteral("500K"));
        // A send configuration whose bytes text is too short is refused, and a default SendCfg_t
        // is held in its place rather than no value.
        QVERIFY(g.g_SendCfg.has_value());
        QVERIFY(*g.g_SendCfg == SendCfg_t());

        // Write-back replaces the text with the number 200 and reports it; ShowTopMost, loaded and
        // left unchanged, is not reported.
        store.writeBack(0);
        const QJsonObject after = readStoreJson(K::UsbApp);
        QVERIFY(after.value("RecvTimeMs").isDouble());
        QCOMPARE(after.value("RecvTimeMs").toInt(), 200);
        QVERIFY(valueLines().contains(QStringLiteral("g_RecvTimeMs =  200")));
        QVERIFY(!valueLines().contains(QStringLiteral("g_ShowTopMost =  1")));
    }

    void localIpValidation_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("held");
        // An address with a part above 255, or with only three parts, is held as empty; a
        // well-formed one is held as stored.
        QTest::newRow("out of range") << "192.168.1.300"
                                      << "";
        QTest::newRow("three parts") << "10.0.0"
                                     << "";
        QTest::newRow("valid") << "192.168.1.30"
                               << "192.168.1.30";
    }
    void localIpValidation()
    {
        QFETCH(QString, stored);
        QFETCH(QString, held);
        writeStoreJson(K::EthApp, QJsonObject{{"local_ip", stored}});
        GClass g(FrontEndKind::Eth);
        FrontEndStore store(g);
        store.load();
        QCOMPARE(g.g_local_ip, held);
        // The held value, empty or not, shows up in the load's diagnostic lines.
        QVERIFY(m_diag.contains(QStringLiteral("g_local_ip =  ") + held));
    }

    void firstRunWritesDefaultsThenNothing()
    {
        {
            GClass g(FrontEndKind::Eth);
            FrontEndStore store(g);
            store.load();
            store.writeBack(0);
        }
        const QJsonObject first = readStoreJson(K::EthApp);
        for (const char *key : {"ClearCntOnSendStart", "ClearCntOnRecvStart", "ShowSendData",
                                "RecvTimeMs", "ShowMaxMainWin", "ShowTopMost", "tftp_timeout_s",
                                "max_pkt_num", "monit_port", "tftp_blksize"})
            QVERIFY2(first.value(key).isDouble(), key);
        // Defaults that a first run writes, stored as numbers.
        QCOMPARE(first.value("max_pkt_num").toInt(), 10000);
        QCOMPARE(first.value("monit_port").toInt(), 55556);
        // Absent discovery port reads as the current one; empty texts are never written.
        for (const char *key : {"udpsvr_port", "local_ip", "PktIdFilter", "SendCfg", "CanBitRate"})
            QVERIFY2(!first.contains(key), key);

        // A second load of those defaults changes nothing, so write-back reports no value at all.
        GClass g(FrontEndKind::Eth);
        FrontEndStore store(g);
        store.load();
        m_diag.clear();
        store.writeBack(0);
        QCOMPARE(valueLines(), QStringList());
    }

    void changedValuesOnlyAreWritten()
    {
        // max_pkt_num loads as 500 and stays unchanged; the edits below all differ from what was
        // stored.
        writeStoreJson(K::UsbApp, QJsonObject{{"ShowSendData", 0}, {"max_pkt_num", 500}});
        GClass g(FrontEndKind::Usb);
        FrontEndStore store(g);
        store.load();
        QCOMPARE(g.g_max_pkt_num, qint64(500));
        g.g_ShowSendData = 1;
        SendCfg_t cfg;
        cfg.pkt_id = 0x123;
        g.g_SendCfg = cfg;
        g.g_PktIdFilter_str = QStringLiteral("1, 2");
        m_diag.clear();
        store.writeBack(0);
        // Only changed values are reported: ShowSendData is, max_pkt_num is not.
        QVERIFY(valueLines().contains(QStringLiteral("g_ShowSendData =  1")));
        QVERIFY(!valueLines().join('\n').contains(QLatin1String("g_max_pkt_num")));
        const QJsonObject after = readStoreJson(K::UsbApp);
        QCOMPARE(after.value("ShowSendData").toInt(), 1);
        QCOMPARE(after.value("PktIdFilter").toString(), QStringLiteral("1, 2"));
        // The new send configuration is stored as a bytes text 64 characters long, where the 62
        // characters on load were refused.
        QCOMPARE(after.value("SendCfg").toObject().value("bytes").toString().size(), 64);
    }

    void clearAllRemovesStoreAndSuppressesWriteBack()
    {
        writeStoreJson(K::UsbApp, QJsonObject{{"ShowTopMost", 1}});
        GClass g(FrontEndKind::Usb);
        FrontEndStore store(g);
        store.load();
        QString err;
        // clearAll returns true and removes the file straight away.
        QVERIFY(store.clearAll(&err));
        QVERIFY(!QFile::exists(storePath(K::UsbApp)));
        g.g_ShowTopMost = 0;
        // Passing the clear-all exit code keeps write-back from recreating the store, even though
        // ShowTopMost has changed.
        store.writeBack(FrontEndStore::kClearAllExitCode);
        QVERIFY(!QFile::exists(storePath(K::UsbApp)));
    }

    void launcherStoreWriteBack()
    {
        {
            LauncherSettings s;
            LauncherStore store(s);
            store.load();
            QCOMPARE(s.g_PortType, QString());
            store.writeBack(0); // first run: both keys written
        }
        // On a first run the launcher store gets PortType as an empty text and AutoClose 0.
        QJsonObject first = readStoreJson(K::LauncherApp);
        QCOMPARE(first.value("PortType").toString(), QString());
        QVERIFY(first.contains("PortType"));
        QCOMPARE(first.value("AutoClose").toInt(), 0);

        LauncherSettings s;
        LauncherStore store(s);
        store.load();
        s.g_AutoClose = 1;
        // With the clear-all exit code the launcher store no longer exists afterwards, even though
        // the first run wrote it and AutoClose has changed.
        store.writeBack(FrontEndStore::kClearAllExitCode);
        QVERIFY(!QFile::exists(storePath(K::LauncherApp)));
    }
};

QTEST_GUILESS_MAIN(TstShellSettings)
#include "tst_shell_settings.moc"
