#pragma once

#include "core/capture/CaptureFormat.h"

#include <QString>
#include <QStringList>

// The capture formats as the save and load dialogs offer them: ".cdf" first (the default),
// then every other format (for saving, those with a writer: classic pcap is read only). The
// format follows the extension typed, else the chosen filter.
QStringList captureSaveFilters();
QStringList captureOpenFilters();

struct CaptureSaveChoice {
    QString fileName; // trimmed, the filter's extension added when none was typed
    CaptureFormat format = CaptureFormat::Cdf;
};
CaptureSaveChoice captureSaveChoice(const QString &typed, const QString &selectedFilter);
// The name with its capture extension swapped for the filter's, when it has one.
QString captureRenamedForFilter(const QString &name, const QString &filter);

// The format of a file to load: its extension, else its first bytes, else the chosen filter.
CaptureFormat captureOpenFormat(const QString &fileName, const QString &selectedFilter,
                                const QByteArray &head);
