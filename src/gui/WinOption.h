#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class FrontEndStore;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
struct GClass;

namespace Ui
{
class WinOptionUsb;
class WinOptionEth;
} // namespace Ui

// What the dialog offers, given by whoever opens it.
struct OptionChoices {
    struct BitRate {
        QString key;   // stored in g_CanBitRate
        QString label; // shown, "1M (1400)"
    };
    QList<BitRate> bitRates; // USB
    qint64 maxPktNum = 1;    // the largest table capacity accepted
};

// The options dialog of the running front end; the form follows `g.kind`. Changes reach the
// holder only through OK. Built for each opening and destroyed when closed.
class WinOption : public QDialog
{
    Q_OBJECT

public:
    WinOption(GClass &g, FrontEndStore &store, const OptionChoices &choices,
              QWidget *parent = nullptr);
    ~WinOption() override;

    // Set by OK: 1 when the main window must refresh its settings-driven parts.
    int update_winmain = 0;

private slots:
    void on_btnOk_pressed();
    void on_btnCancel_pressed();
    void on_btnClearAllSettings_pressed();

private:
    void fillFields();
    // A whole decimal number within [min, max], or none (empty field, fraction, out of range).
    static std::optional<qint64> wholeNumber(const QLineEdit *edit, qint64 min, qint64 max);

    GClass &m_g;
    FrontEndStore &m_store;
    OptionChoices m_choices;
    std::unique_ptr<Ui::WinOptionUsb> m_usb;
    std::unique_ptr<Ui::WinOptionEth> m_eth;

    // Fields common to both forms.
    QLineEdit *m_editMaxPktNum = nullptr;
    QCheckBox *m_chkClearCntOnSendStart = nullptr;
    QCheckBox *m_chkClearCntOnRecvStart = nullptr;
    QCheckBox *m_chkShowSendData = nullptr;
    QSpinBox *m_spinRecvTimeMs = nullptr;
    QCheckBox *m_chkShowMaxMainWin = nullptr;
    QComboBox *m_comboUiLanguage = nullptr;
};
