// The DBC decoder against python3-canmatrix: random databases written by canmatrix and the
// J1939 database it ships, thousands of random frames decoded by both, every signal compared
// (which signals a multiplexer selects, raw values exactly, physical values to 1e-9).
#include "core/dbc/DbcDatabase.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace
{

// Fixed paths to the interpreter and to the J1939 database that the canmatrix package installs.
const char kPython[] = "/usr/bin/python3";
const char kJ1939[] = "/usr/lib/python3/dist-packages/canmatrix/j1939.dbc";

QString oracleScript()
{
    // TVR_TESTS_DIR must expand to a string literal, since it is joined to the file name by
    // literal concatenation.
    return QStringLiteral(TVR_TESTS_DIR "/dbc_oracle.py");
}

bool runOracle(const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QString::fromLatin1(kPython), QStringList{oracleScript()} + args);
    // The run fails after 120 s without finishing, on a crash, or on a non-zero exit; *error then
    // gets the last 2000 characters of stderr, so error must not be null.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode()) {
        *error = QString::fromLocal8Bit(p.readAllStandardError()).right(2000);
        return false;
    }
    return true;
}

bool sameFloat(double ours, const QString &theirs, double scale)
{
    // Both spellings of NaN and of the infinities are accepted, and each matches only the same
    // special value.
    if (theirs == QLatin1String("nan") || theirs == QLatin1String("NaN")) return std::isnan(ours);
    if (theirs == QLatin1String("inf") || theirs == QLatin1String("Infinity"))
        return ours == HUGE_VAL;
    if (theirs == QLatin1String("-inf") || theirs == QLatin1String("-Infinity"))
        return ours == -HUGE_VAL;
    bool ok = false;
    const double t = theirs.toDouble(&ok);
    // Example: raw 1000 with factor 0.001 and offset -1 gives t near 0, but scale is 1 + 1 = 2, so
    // the tolerance is 2e-9; the 1e-300 floor keeps the bound above zero when t and scale are both
    // 0.
    if (!ok) return false;
    // Relative to the terms of raw * factor + offset, so that a sum that cancels to near
    // zero is not judged by its own tiny size.
    return std::fabs(ours - t) <= 1e-9 * std::max({std::fabs(t), scale, 1e-300});
}

} // namespace

class TestDbcOracle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesCanmatrix_data();
    void matchesCanmatrix();
};

// Runs once before any row; if canmatrix cannot be imported within 60 s, the case fails with a
// message saying the package is needed.
void TestDbcOracle::initTestCase()
{
    QProcess p;
    p.start(QString::fromLatin1(kPython),
            {QStringLiteral("-c"), QStringLiteral("import canmatrix")});
    QVERIFY2(p.waitForFinished(60000) && p.exitCode() == 0,
             "python3-canmatrix is needed (tools/setup.sh installs it)");
}

void TestDbcOracle::matchesCanmatrix_data()
{
    QTest::addColumn<QString>("database"); // empty: generate one from the seed
    QTest::addColumn<int>("seed");
    QTest::newRow("generated 1") << QString() << 1;
    QTest::newRow("generated 2") << QString() << 2;
    QTest::newRow("generated 3") << QString() << 3;
    // For the shipped database, the seed only chooses the random frames.
    QTest::newRow("j1939") << QString::fromLatin1(kJ1939) << 4;
}

void TestDbcOracle::matchesCanmatrix()
{
    QFETCH(QString, database);
    QFETCH(int, seed);
    QTemporaryDir dir;
    QString error;
    // With no database given, the script first writes a random one chosen by the seed.
    if (database.isEmpty()) {
        database = dir.filePath(QStringLiteral("gen.dbc"));
        QVERIFY2(runOracle({"generate", database, QString::number(seed)}, &error),
                 qPrintable(error));
    }
    const QString cases = dir.filePath(QStringLiteral("cases.json"));
    // The script writes 3000 random frames, each with id, ext, hex data and a signals array of
    // [name, raw, physical] strings.
    QVERIFY2(runOracle({"decode", database, QString::number(seed), "3000", cases}, &error),
             qPrintable(error));
    QFile f(cases);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonArray all = QJsonDocument::fromJson(f.readAll()).array();
    QCOMPARE(all.size(), 3000);

    DbcDatabase db;
    QVERIFY(db.loadFile(database));
    // Only warnings: the shipped J1939 database has text signals longer than their messages
    // and messages with two signals of one name.
    for (const DbcIssue &i : db.issues())
        QVERIFY2(i.kind == DbcIssue::BadSignalBits || i.kind == DbcIssue::DuplicateSignal,
                 qPrintable(i.text + QLatin1Char(' ') + i.detail));

    // The 256 slots are reused for every frame; the check below makes sure each message fits in
    // them.
    std::vector<DbcValue> values(256);
    int compared = 0;
    for (const QJsonValue &v : all) {
        const QJsonObject c = v.toObject();
        const quint32 id = quint32(c[QStringLiteral("id")].toInteger());
        const bool ext = c[QStringLiteral("ext")].toBool();
        const QByteArray data =
            QByteArray::fromHex(c[QStringLiteral("data")].toString().toLatin1());
        const DbcMessage *m = db.find(id, ext);
        QVERIFY2(m, qPrintable(QStringLiteral("no message %1").arg(id, 0, 16)));
        CanFrame fr;
        fr.id = id;
        fr.ext = ext;
        fr.setData(reinterpret_cast<const quint8 *>(data.constData()), int(data.size()));
        QVERIFY(m->signalList.size() <= values.size());
        DbcDatabase::decode(*m, fr, values.data());

        // canmatrix keeps one value per name: of two signals with one name, the later.
        QHash<QString, size_t> byName;
        // Later indices overwrite earlier ones, so each name keeps its last present signal, as
        // canmatrix does.
        for (size_t i = 0; i < m->signalList.size(); ++i)
            if (values[i].present) byName[m->signalList[i].name] = i;
        QStringList ourNames = byName.keys();
        QStringList theirNames;
        for (const QJsonValue &s : c[QStringLiteral("signals")].toArray())
            theirNames << s.toArray()[0].toString();
        // where leaves %3 open, and it is later filled with the signal name, the two name lists,
        // or nothing.
        const QString where =
            QStringLiteral("%1 %2 %3").arg(m->name, c[QStringLiteral("data")].toString());
        // The counts are compared before sorting, so a failure shows both lists in their original
        // order.
        QVERIFY2(ourNames.size() == theirNames.size(),
                 qPrintable(where.arg(ourNames.join(",") + " / " + theirNames.join(","))));
        std::sort(ourNames.begin(), ourNames.end());
        std::sort(theirNames.begin(), theirNames.end());
        QVERIFY2(ourNames == theirNames, qPrintable(where.arg(QString())));

        for (const QJsonValue &sv : c[QStringLiteral("signals")].toArray()) {
            const QJsonArray s = sv.toArray();
            const QString name = s[0].toString();
            // The name is sure to be in byName because the sorted name lists matched.
            const size_t i = byName.value(name);
            const DbcSignal &sig = m->signalList[i];
            const QString raw = s[1].toString();
            const QString phys = s[2].toString();
            const QString what =
                where.arg(name) + QStringLiteral(": raw %1 phys %2").arg(raw, phys);
            if (sig.valueType == DbcSignal::Integer) {
                // Raw integers must match the script's text exactly: signed ones through
                // rawInteger, unsigned ones as the bits themselves.
                const QString ours = sig.isSigned ? QString::number(sig.rawInteger(values[i].bits))
                                                  : QString::number(values[i].bits);
                QVERIFY2(ours == raw, qPrintable(what + QStringLiteral(", ours ") + ours));
                const double rawD =
                    sig.isSigned ? double(sig.rawInteger(values[i].bits)) : double(values[i].bits);
                // Example: raw -4 with factor 0.25 and offset 0 gives scale 1, so a physical value
                // of -1 may differ by at most 1e-9.
                const double scale = std::fabs(rawD * sig.factor) + std::fabs(sig.offset);
                QVERIFY2(
                    sameFloat(values[i].physical, phys, scale),
                    qPrintable(what +
                               QStringLiteral(", ours %1").arg(values[i].physical, 0, 'g', 17)));
            } else {
                // Float signals compare the raw float read from the bits and the physical value
                // with scale 0, so the tolerance depends only on the script's value.
                const double ours = sig.rawValue(values[i].bits);
                QVERIFY2(sameFloat(ours, raw, 0) && sameFloat(values[i].physical, phys, 0),
                         qPrintable(what + QStringLiteral(", ours %1").arg(ours, 0, 'g', 17)));
            }
            ++compared;
        }
    }
    // More signals compared than frames, so the run cannot pass by decoding almost nothing.
    QVERIFY(compared > 3000);
}

QTEST_GUILESS_MAIN(TestDbcOracle)
#include "tst_dbc_oracle.moc"
