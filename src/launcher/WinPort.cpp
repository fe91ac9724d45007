/*
 * The launcher dialog reads and writes the shared LauncherSettings. showEvent copies the stored
 * choice into the check boxes each time the dialog appears. update_global_vars copies the boxes
 * back both on OK, which accepts, and on close, which rejects, so a choice made before closing is
 * kept.
 */
#include "launcher/WinPort.h"

#include "launcher/Titles.h"
#include "core/settings/FrontEndStore.h"
#include "ui_WinPort.h"

#include <QCloseEvent>

WinPort::WinPort(LauncherSettings &settings, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::WinPort>()), m_settings(settings)
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/logo.png")));
    setWindowTitle(launcherTitle());
    // Drops the help and maximize buttons and adds minimize.
    setWindowFlags(
        (windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint) |
        Qt::WindowMinimizeButtonHint);
}

WinPort::~WinPort() = default;

void WinPort::showEvent(QShowEvent *event)
{
    // Auto-exclusive radio buttons cannot be unchecked directly; lift it while setting.
    ui->chkUsb->setAutoExclusive(false);
    ui->chkEth->setAutoExclusive(false);
    // A port type other than USB or ETH leaves both boxes unchecked.
    ui->chkUsb->setChecked(m_settings.g_PortType == QLatin1String("USB"));
    ui->chkEth->setChecked(m_settings.g_PortType == QLatin1String("ETH"));
    ui->chkUsb->setAutoExclusive(true);
    ui->chkEth->setAutoExclusive(true);
    ui->chkAutoClose->setChecked(m_settings.g_AutoClose == 1);
    QDialog::showEvent(event);
}

void WinPort::update_global_vars()
{
    if (ui->chkUsb->isChecked())
        m_settings.g_PortType = QStringLiteral("USB");
    else if (ui->chkEth->isChecked())
        m_settings.g_PortType = QStringLiteral("ETH");
    else
        m_settings.g_PortType = QString();
    m_settings.g_AutoClose = ui->chkAutoClose->isChecked() ? 1 : 0;
}

// Tied to press rather than click, so the settings are written and the dialog accepted as soon as
// the button goes down.
void WinPort::on_btnOK_pressed()
{
    update_global_vars();
    accept();
}

void WinPort::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // Set after retranslateUi so that the translated launcher title, with its version and
        // build time, replaces whatever the form sets.
        setWindowTitle(launcherTitle());
    }
    QDialog::changeEvent(event);
}

void WinPort::closeEvent(QCloseEvent *event)
{
    update_global_vars();
    QDialog::closeEvent(event); // ends rejected
}
