/*
 * Builds the options dialog from one of two generated forms, chosen by the front end kind, and
 * copies values between that form and the shared settings holder. The constructor creates the USB
 * or the Ethernet form and points the common field pointers at that form's widgets, so later code
 * reaches those fields without knowing which form is live. It then fills the combo lists, and
 * fillFields loads the holder's current values into them. OK checks the capacity and, on Ethernet,
 * the port before writing anything, then copies every field back and sets update_winmain when a
 * setting the main window depends on changed. Clear-all asks first, wipes the store and ends the
 * application run.
 */
#include "gui/WinOption.h"

#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "core/usb/UsbProtocol.h"
#include "gui/UiLanguage.h"

#include "ui_WinOptionEth.h"
#include "ui_WinOptionUsb.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QMessageBox>

#include <algorithm>
#include <limits>

WinOption::WinOption(GClass &g, FrontEndStore &store, const OptionChoices &choices, QWidget *parent)
    : QDialog(parent), m_g(g), m_store(store), m_choices(choices)
{
    // Only one of m_usb and m_eth is ever created; everything after the constructor tells the two
    // forms apart by which pointer is set.
    if (g.kind == FrontEndKind::Usb) {
        m_usb = std::make_unique<Ui::WinOptionUsb>();
        m_usb->setupUi(this);
        // Both forms name their shared widgets alike, so these aliases let fillFields and OK
        // handle the common fields once for either form.
        m_editMaxPktNum = m_usb->editMaxPktNum;
        m_chkClearCntOnSendStart = m_usb->chkClearCntOnSendStart;
        m_chkClearCntOnRecvStart = m_usb->chkClearCntOnRecvStart;
        m_chkShowSendData = m_usb->chkShowSendData;
        m_spinRecvTimeMs = m_usb->spinRecvTimeMs;
        m_chkShowMaxMainWin = m_usb->chkShowMaxMainWin;
        m_comboUiLanguage = m_usb->comboUiLanguage;
        // Each rate is shown by its label but carries its key as item data; fillFields looks the
        // stored key up with findData and OK reads it back with currentData.
        for (const OptionChoices::BitRate &rate : m_choices.bitRates)
            m_usb->comboBitRate->addItem(rate.label, rate.key);
    } else {
        m_eth = std::make_unique<Ui::WinOptionEth>();
        m_eth->setupUi(this);
        m_editMaxPktNum = m_eth->editMaxPktNum;
        m_chkClearCntOnSendStart = m_eth->chkClearCntOnSendStart;
        m_chkClearCntOnRecvStart = m_eth->chkClearCntOnRecvStart;
        m_chkShowSendData = m_eth->chkShowSendData;
        m_spinRecvTimeMs = m_eth->spinRecvTimeMs;
        m_chkShowMaxMainWin = m_eth->chkShowMaxMainWin;
        m_comboUiLanguage = m_eth->comboUiLanguage;
        m_eth->editUdpSvrPort->setValidator(new QIntValidator(10000, 65535, this));
        // The Ethernet rate combo holds only the table keys as text and no item data, so
        // fillFields and OK match it by text.
        for (const CanBitRateRow &row : g_CanBitRate_Table)
            m_eth->comboBusBitRate->addItem(QString::fromLatin1(row.key));
    }
    // Each language by its own name.
    m_comboUiLanguage->addItem(QStringLiteral("中文"), QString::fromLatin1(UiLanguage::Chinese));
    m_comboUiLanguage->addItem(QStringLiteral("English"), QString::fromLatin1(UiLanguage::English));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // A double validator with zero decimals admits whole numbers up to 4294967295, beyond what an
    // int-based validator can express; standard notation keeps exponent forms such as 1e5 out.
    auto *maxPktValidator = new QDoubleValidator(1, 4294967295.0, 0, this);
    maxPktValidator->setNotation(QDoubleValidator::StandardNotation);
    m_editMaxPktNum->setValidator(maxPktValidator);
    // Runs last, after every combo is populated, because it selects entries inside them.
    fillFields();
}

WinOption::~WinOption() = default;

void WinOption::fillFields()
{
    m_editMaxPktNum->setText(QString::number(m_g.g_max_pkt_num));
    m_chkClearCntOnSendStart->setChecked(m_g.g_ClearCntOnSendStart != 0);
    m_chkClearCntOnRecvStart->setChecked(m_g.g_ClearCntOnRecvStart != 0);
    m_chkShowSendData->setChecked(m_g.g_ShowSendData != 0);
    m_spinRecvTimeMs->setValue(m_g.g_RecvTimeMs.load());
    m_chkShowMaxMainWin->setChecked(m_g.g_ShowMaxMainWin != 0);
    // Not chosen here yet: the language the window is in.
    const int language =
        m_comboUiLanguage->findData(m_g.g_UiLanguage.isEmpty() ? uiLanguage() : m_g.g_UiLanguage);
    // findData gives -1 when the language is neither of the two entries; that falls back to the
    // first entry, Chinese.
    m_comboUiLanguage->setCurrentIndex(language < 0 ? 0 : language);
    if (m_usb) {
        // A stored rate outside the table shows the first row, so OK offers a valid one.
        const int idx = m_usb->comboBitRate->findData(m_g.g_CanBitRate);
        m_usb->comboBitRate->setCurrentIndex(idx < 0 ? 0 : idx);
    } else {
        m_eth->editUdpSvrPort->setText(QString::number(m_g.MQTT_IOT_PORT));
        QSpinBox *timeout = m_eth->spinTftpTimeout;
        // The clamp happens in 64 bits before the int conversion, so a stored value such as
        // 5000000000 becomes the spin box maximum instead of wrapping when narrowed to int.
        timeout->setValue(
            int(std::clamp<qint64>(m_g.g_tftp_timeout_s, timeout->minimum(), timeout->maximum())));
        // No selection for a block size not offered; OK then leaves it as it is.
        m_eth->comboBlksize->setCurrentIndex(
            m_eth->comboBlksize->findText(QString::number(m_g.g_tftp_blksize)));
        // A stored bus rate missing from the list falls back to 500K; if that entry is missing
        // too, findText gives -1 and the combo shows no selection.
        const int rate = m_eth->comboBusBitRate->findText(m_g.g_EthBusBitRate);
        m_eth->comboBusBitRate->setCurrentIndex(
            rate >= 0 ? rate : m_eth->comboBusBitRate->findText(QStringLiteral("500K")));
    }
}

std::optional<qint64> WinOption::wholeNumber(const QLineEdit *edit, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 value = edit->text().toLongLong(&ok, 10);
    if (!ok || value < min || value > max) return std::nullopt;
    return value;
}

void WinOption::on_btnOk_pressed()
{
    // The ring of the frame table bounds the capacity well below the field's own maximum.
    const auto maxPktNum = wholeNumber(m_editMaxPktNum, 1, m_choices.maxPktNum);
    // A rejected capacity returns with the dialog still open, no message and nothing written to
    // the holder.
    if (!maxPktNum) return;
    std::optional<qint64> port;
    if (m_eth) {
        // The validator's range only guides typing; the port is taken as the field holds it.
        port = wholeNumber(m_eth->editUdpSvrPort, std::numeric_limits<qint64>::min(),
                           std::numeric_limits<qint64>::max());
        if (!port) return;
    }

    // Cleared on each OK, so the flag reflects only what this OK changed.
    update_winmain = 0;
    // An empty rate list leaves the index at -1, and the stored rate then stays as it is.
    if (m_usb && m_usb->comboBitRate->currentIndex() >= 0) {
        const QString key = m_usb->comboBitRate->currentData().toString();
        if (key != m_g.g_CanBitRate) {
            m_g.g_CanBitRate = key;
            update_winmain = 1;
        }
    }
    // Written only after both checks above passed, so a rejected OK leaves the holder untouched.
    m_g.g_max_pkt_num = *maxPktNum;
    m_g.g_RecvTimeMs.store(m_spinRecvTimeMs->value());
    if (m_eth) {
        m_g.g_tftp_timeout_s = m_eth->spinTftpTimeout->value();
        // With no block size selected, as when the stored size is not offered, the stored size
        // stays.
        if (m_eth->comboBlksize->currentIndex() >= 0)
            m_g.g_tftp_blksize = m_eth->comboBlksize->currentText().toLongLong();
        if (m_eth->comboBusBitRate->currentIndex() >= 0 &&
            m_eth->comboBusBitRate->currentText() != m_g.g_EthBusBitRate) {
            m_g.g_EthBusBitRate = m_eth->comboBusBitRate->currentText();
            update_winmain = 1;
        }
        m_g.MQTT_IOT_PORT = *port;
    }
    m_g.g_ClearCntOnSendStart = m_chkClearCntOnSendStart->isChecked() ? 1 : 0;
    m_g.g_ClearCntOnRecvStart = m_chkClearCntOnRecvStart->isChecked() ? 1 : 0;
    // Of the fields written here, only the two bit rates and this flag set update_winmain; the
    // rest are stored without asking the main window to refresh.
    const int showSendData = m_chkShowSendData->isChecked() ? 1 : 0;
    if (showSendData != m_g.g_ShowSendData) {
        m_g.g_ShowSendData = showSendData;
        update_winmain = 1;
    }
    m_g.g_ShowMaxMainWin = m_chkShowMaxMainWin->isChecked() ? 1 : 0;
    // Applies at the front end's next start (and to the launcher once this run ends).
    m_g.g_UiLanguage = m_comboUiLanguage->currentData().toString();
    accept();
}

void WinOption::on_btnCancel_pressed()
{
    reject();
}

void WinOption::on_btnClearAllSettings_pressed()
{
    const auto answer = QMessageBox::warning(
        this, tr("清空所有设置..."), tr("是否清空所有设置?\n需要退出并重启程序..."),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    // Cancel is the default button, so pressing Enter at the prompt keeps the settings.
    if (answer != QMessageBox::Ok) return;
    QString error;
    if (!m_store.clearAll(&error)) {
        // When the store cannot be cleared, its error is shown and the dialog stays open.
        g_showMessage(m_g.kind, error);
        return;
    }
    // Closed as rejected, so the holder gets none of the form's values.
    reject();
    // Ends the front end's run; that exit code also suppresses the settings write-back.
    QCoreApplication::exit(FrontEndStore::kClearAllExitCode);
}
