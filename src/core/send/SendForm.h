#pragma once

#include "core/InputError.h"
#include "core/send/SendCfg.h"

#include <QString>
#include <QVector>

#include <optional>

// The send tab's values, as plain data, so the rules between the form and SendCfg_t are
// testable without widgets.
struct SendFormValues {
    QString idText;           // editPktId
    int idFmt = 0;            // comboPktIdfmt: 0 hexadecimal, 1 decimal
    bool autoInc = false;     // chkPktIdAutoInc
    bool ext = false;         // btnIsExtPktId checked (else btnIsStdPktId)
    bool rmt = false;         // btnIsRemotePkt checked (else btnIsDataPkt)
    bool echo = false;        // chkIsEchoPkt, USB only
    QString dataText;         // editPktData
    int sendCount = 0;        // spinSendCount
    int sendIntval = 1000;    // spinSendIntval, ms
    int oncePktCount = 1;     // spinOncePktCount
    int oncePktIntval = 1000; // spinOncePktIntval, us

    bool operator==(const SendFormValues &o) const;
};

// Spin box ranges of the send tab.
constexpr int kSendCountMin = 0;
constexpr int kSendIntvalMin = 1;
constexpr int kOncePktCountMin = 1;
constexpr int kOncePktCountMax = 100;
constexpr int kOncePktIntvalMin = 1000;
constexpr int kSpinMax = 2147483647;

constexpr quint32 kStdIdMax = 0x7FF;
constexpr quint32 kExtIdMax = 0x1FFFFFFF;

// Result of reading the form: a configuration, or none with either 'message' (for the
// message bar: the identifier range failures) or 'diag' (for the diagnostic output: texts
// that do not parse). Exactly one of cfg / message / diag is set.
struct SendFormRead {
    std::optional<SendCfg_t> cfg;
    InputError message;
    InputError diag;
};

// ui_to_sendCfg without widgets. A negative identifier is rejected with the range message
// of its type rather than being stored as its two's complement.
SendFormRead sendCfgFromForm(const SendFormValues &form, SendCfgLayout layout);
// ui_from_sendCfg without widgets: what each widget shows; spin values clamped to their ranges.
SendFormValues sendFormFromCfg(const SendCfg_t &cfg, SendCfgLayout layout);

// Data bytes of editPktData: blanks removed, then pairs of hexadecimal digits with optional
// other white space between pairs. nullopt for an odd digit count or any other character.
std::optional<QByteArray> parseSendDataText(const QString &text);

// The identifier as the form writes it: upper-case hexadecimal, at least 8 digits for an
// extended and 3 for a standard identifier, no suffix; or decimal.
QString sendIdFieldText(qint64 id, bool ext, bool decimal);

// editPktId after comboPktIdfmt switched to 'newIdFmt' (0 hex, 1 decimal): the text read in
// the other base and written in the new one. nullopt leaves the field as it is.
std::optional<QString> sendIdFieldForFormat(const QString &text, int newIdFmt, bool ext);
// editPktId after the identifier type changed, in hexadecimal format: re-padded to 8 / 3
// digits (a longer identifier keeps its digits). nullopt leaves the field as it is.
std::optional<QString> sendIdFieldForType(const QString &text, bool ext);

// The identifier after 'id' in a burst with auto-increment: wraps from the largest
// identifier of the type (0x7FF / 0x1FFFFFFF) to 0.
quint32 nextSendId(quint32 id, bool ext);

// Identifiers of one burst of 'count' frames starting at 'startId', and the identifier
// that the next burst starts with.
struct SendBurstIds {
    QVector<quint32> ids;
    quint32 next = 0;
};
SendBurstIds sendBurstIds(quint32 startId, int count, bool autoInc, bool ext);
