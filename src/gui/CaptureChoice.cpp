/*
 * Turns the capture formats into file-dialog filter texts and back, and settles the format and
 * name of a file to save or load. filterText turns each row of a fixed table into a filter text.
 * entryOfFilter finds the row again by rebuilding each text and comparing it whole. The cdf filter
 * is passed in separately and matches no row, so it is the fallback.
 */
#include "gui/CaptureChoice.h"

#include "core/capture/CaptureFile.h"

#include <QCoreApplication>

namespace
{

struct Entry {
    CaptureFormat format;
    const char *suffix;
    const char *name;
};

// The ".cdf" entries keep their own texts (the save and load dialogs always had them).
const Entry kEntries[] = {
    {CaptureFormat::Candump, "log", QT_TRANSLATE_NOOP("CaptureChoice", "candump日志文件")},
    {CaptureFormat::Asc, "asc", QT_TRANSLATE_NOOP("CaptureChoice", "Vector ASC文件")},
    {CaptureFormat::Blf, "blf", QT_TRANSLATE_NOOP("CaptureChoice", "Vector BLF文件")},
    {CaptureFormat::Csv, "csv", QT_TRANSLATE_NOOP("CaptureChoice", "CSV文件")},
    {CaptureFormat::Trc, "trc", QT_TRANSLATE_NOOP("CaptureChoice", "PCAN TRC文件")},
    {CaptureFormat::Pcapng, "pcapng", QT_TRANSLATE_NOOP("CaptureChoice", "pcapng文件")},
    {CaptureFormat::Pcap, "pcap", QT_TRANSLATE_NOOP("CaptureChoice", "pcap文件")},
};

// Gives, for example, "CSV文件 (*.csv)" when the name is left untranslated.
QString filterText(const Entry &e)
{
    return QCoreApplication::translate("CaptureChoice", e.name) + QStringLiteral(" (*.") +
           QLatin1String(e.suffix) + QLatin1Char(')');
}

// The cdf filter is always first; when saving, a format is listed only if makeCaptureWriter gives
// something for it.
QStringList filters(const QString &cdf, bool forSaving)
{
    QStringList out{cdf};
    for (const Entry &e : kEntries) {
        if (!forSaving || makeCaptureWriter(e.format)) out << filterText(e);
    }
    return out;
}

// Returns null for the cdf filter and for any text not built by filterText.
const Entry *entryOfFilter(const QString &filter)
{
    for (const Entry &e : kEntries) {
        if (filter == filterText(e)) return &e;
    }
    return nullptr;
}

} // namespace

QStringList captureSaveFilters()
{
    return filters(QStringLiteral("Cdf Files (*.cdf)"), true);
}

QStringList captureOpenFilters()
{
    return filters(QStringLiteral("cdf Files (*.cdf)"), false);
}

// A typed extension wins over the filter, so "run.asc" stays Asc. "run" with the CSV filter
// becomes "run.csv"; with the cdf filter or an unknown one it becomes Cdf, named by
// captureFileName.
CaptureSaveChoice captureSaveChoice(const QString &typed, const QString &selectedFilter)
{
    CaptureSaveChoice c;
    const QString name = typed.trimmed();
    c.format = captureFormatForFileName(name);
    if (c.format == CaptureFormat::Unknown) {
        const Entry *e = entryOfFilter(selectedFilter);
        if (e) {
            c.format = e->format;
            c.fileName = name + QLatin1Char('.') + QLatin1String(e->suffix);
            return c;
        }
        c.format = CaptureFormat::Cdf;
    }
    // ".cdf" keeps its own rule: the suffix is added unless it is there in lower case.
    c.fileName = c.format == CaptureFormat::Cdf ? captureFileName(name) : name;
    return c;
}

// A name with no known extension is returned as typed. Otherwise "a.asc" with the CSV filter
// becomes "a.csv", and a filter with no row gives "a.cdf".
QString captureRenamedForFilter(const QString &name, const QString &filter)
{
    if (captureFormatForFileName(name) == CaptureFormat::Unknown) return name;
    const Entry *e = entryOfFilter(filter);
    const QString suffix = e ? QLatin1String(e->suffix) : QStringLiteral("cdf");
    return name.left(name.lastIndexOf(QLatin1Char('.')) + 1) + suffix;
}

// Tries the extension, then the first bytes, then the filter, and ends at Cdf.
CaptureFormat captureOpenFormat(const QString &fileName, const QString &selectedFilter,
                                const QByteArray &head)
{
    CaptureFormat f = captureFormatForFileName(fileName);
    if (f != CaptureFormat::Unknown) return f;
    f = captureFormatForMagic(head);
    if (f != CaptureFormat::Unknown) return f;
    const Entry *e = entryOfFilter(selectedFilter);
    return e ? e->format : CaptureFormat::Cdf;
}
