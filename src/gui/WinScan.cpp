/*
 * Runs the gateway discovery dialog: the user picks a local network adapter, broadcasts a
 * discovery message, picks one gateway from the replies, and can send management commands to it or
 * open the firmware dialog. The adapter choice goes through selectNic, which enables the scan and
 * boot buttons. A scan fills serverAddr_list, the table mirrors that list row for row, and each
 * record command reads the selected row's record from the list by index. is_busy links the scan to
 * the key and close handlers: 1 while a scan runs, 2 once Escape or closing asks it to stop, 0
 * otherwise. Scans keep the event loop turning between reply slices, while management commands
 * block the thread under a wait cursor.
 */
#include "gui/WinScan.h"
#include "gui/UiLanguage.h"

#include "core/eth/DiscoveryScan.h"
#include "core/eth/GatewayProtocol.h"
#include "core/eth/UdpEndpoint.h"
#include "gui/CoreTexts.h"
#include "gui/WinBoot.h"
#include "platform/AdapterList.h"
#include "platform/Diag.h"
#include "platform/UdpSocket.h"
#include "core/settings/GClass.h"
#include "ui_WinScan.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTimer>

#include <cerrno>

namespace
{

// Shown on each showing of the dialog and again after the firmware dialog closes.
QString normalModeReminder()
{
    return QCoreApplication::translate("WinScan",
                                       "请确保设备当前处于正常工作模式(非BOOT升级模式)!");
}

QString selectDeviceFirst()
{
    return QCoreApplication::translate("WinScan", "请先选择一个设备...");
}

// The port range used by the port field's validator and by on_editPort_editingFinished.
constexpr int kPortMin = 10000;
constexpr int kPortMax = 65535;

// The wait cursor for the length of a blocking command.
class WaitCursor
{
public:
    // Override cursors stack, so each construction is paired with exactly one restore in the
    // destructor, even on an early return.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

WinScan::WinScan(EthLink &l, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::WinScan>()), link(l)
{
    ui->setupUi(this);
    giveTextsRoom(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    ui->btnRefreshComboNic->setText(QString());
    ui->btnRefreshComboNic->setIcon(QIcon(QStringLiteral(":/refr.png")));
    // setText resets a button's shortcut to its mnemonic, so the shortcut comes after it.
    ui->btnRefreshDevList->setText(tr("刷\n\n新\n\n列\n\n表\n\nF5"));
    ui->btnRefreshDevList->setShortcut(QKeySequence(Qt::Key_F5));

    // Return and Enter belong to the device table; no button may take them.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        // In a QDialog an auto-default button becomes the default whenever it has focus, so
        // clearing only the default flag would not free Enter.
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    ui->editPort->setValidator(new QIntValidator(kPortMin, kPortMax, ui->editPort));
    ui->editPort->setText(QString::number(link.settings.g_monit_port));

    tableDevList_init();
    // No record is selected yet, so the record buttons start disabled.
    enableRecordButtons(false);
    ui->btnRefreshDevList->setFocus();
}

WinScan::~WinScan() = default;

QString WinScan::portText() const
{
    return ui->editPort->text();
}

void WinScan::showMessage(const QString &msg, bool just)
{
    // An empty message clears the bar without writing a diagnostic line.
    if (!msg.isEmpty()) diagLine(msg);
    ui->msgBar->setText(msg);
    // Painted now: the command that follows may hold the thread before the next turn.
    if (just) ui->msgBar->repaint();
}

// ---------------------------------------------------------------- adapter choice

void WinScan::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return; // the window system restoring a minimised dialog is no new showing
    showMessage(normalModeReminder());
    // Each showing starts with no scan marked as running.
    is_busy = 0;
    // The link is bound only on the first showing; later showings reuse that binding.
    if (!m_shownBefore) {
        m_shownBefore = true;
        bindOnFirstShow(link);
    }
    // Queued as a timer rather than called directly, so the adapter refresh runs from the event
    // loop after the show has been handled.
    QTimer::singleShot(100, this, &WinScan::on_btnRefreshComboNic_pressed);
}

// The combo stays empty for a moment before the refill, so a refresh is seen even when the
// list did not change; the pause is a timer step. A newer refresh supersedes one still waiting.
void WinScan::on_btnRefreshComboNic_pressed()
{
    // The list is fetched before the combo is touched, so a slow enumeration shows no
    // half-empty combo.
    const AdapterCombo combo =
        buildAdapterCombo(find_ip_list(), link.settings.g_local_ip, adapterPromptText());
    {
        const QSignalBlocker block(ui->comboNic);
        ui->comboNic->clear();
    }
    // Each refresh takes a new number that the timer step compares. For example, with presses 3
    // and 4 inside one pause, step 3 sees m_nicRefresh equal to 4 and returns, and only step 4
    // fills the combo.
    const int refresh = ++m_nicRefresh;
    // The combo list is captured by value, so the step owns its own copy after this function has
    // returned.
    QTimer::singleShot(kNicRefillPauseMs, Qt::PreciseTimer, this, [this, refresh, combo] {
        if (refresh != m_nicRefresh) return;
        {
            // Signals stay blocked while filling, so adding items does not run the selection step
            // once per item.
            const QSignalBlocker block(ui->comboNic);
            ui->comboNic->setEditable(true);
            ui->comboNic->lineEdit()->setReadOnly(true);
            // If the combo's model is not a QStandardItemModel, the cast gives null and disabled
            // entries stay selectable.
            auto *model = qobject_cast<QStandardItemModel *>(ui->comboNic->model());
            for (const AdapterComboEntry &entry : combo.entries) {
                // The first entry is the list's prompt, no adapter.
                ui->comboNic->addItem(ui->comboNic->count() == 0 ? tr("请选择合适的网卡...")
                                                                 : entry.text);
                if (!entry.enabled && model) {
                    // The item just added is always the last one, at count - 1.
                    QStandardItem *item = model->item(ui->comboNic->count() - 1);
                    item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
                }
            }
        }
        // Index 0 is the prompt, so only a real adapter is selected. Being outside the blocker,
        // the index change emits and runs on_comboNic_currentIndexChanged.
        if (combo.currentIndex > 0) {
            ui->comboNic->setCurrentIndex(combo.currentIndex); // runs the selection step
            return;
        }
        // With no adapter chosen, scan and boot are disabled and earlier results are dropped from
        // both the list and the table.
        ui->btnRefreshDevList->setEnabled(false);
        ui->btnBootMode->setEnabled(false);
        serverAddr_list.clear();
        clearDeviceTable();
    });
}

void WinScan::on_comboNic_currentIndexChanged(int index)
{
    // The adapter is matched by its shown text; selectNic decides whether commands may run and
    // reports any error.
    const NicSelection s = selectNic(link, ui->comboNic->itemText(index));
    if (s.error) showMessage(ethErrorText(s.error));
    ui->btnRefreshDevList->setEnabled(s.commandsEnabled);
    ui->btnBootMode->setEnabled(s.commandsEnabled);
}

// ---------------------------------------------------------------- device table

void WinScan::tableDevList_init()
{
    TableWidget *t = ui->tableDevList;
    t->setColumnCount(GatewayProto::kDeviceTableColumns);
    // The headers are built from the configured gateway port.
    t->setHorizontalHeaderLabels(deviceTableHeaders(link.settings.MQTT_IOT_PORT));
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Commands take the record at the row's position, so rows must keep their order.
    t->setSortingEnabled(false);
    t->set_col_w(deviceTableColumnRatios());
    t->horizontalHeader()->setStretchLastSection(true);
    t->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section{color: black;padding-left: 4px;border: 1px solid #6c6c6c;}"));
}

void WinScan::tableDevList_refresh()
{
    TableWidget *t = ui->tableDevList;
    {
        // Signals stay blocked so that clearing and refilling do not run the selection handler for
        // each change.
        const QSignalBlocker block(t);
        t->clearContents();
        // Row r shows serverAddr_list[r]; selectedRecord and chooseCurrentGateway rely on that
        // one-to-one order.
        t->setRowCount(int(serverAddr_list.size()));
        for (int r = 0; r < serverAddr_list.size(); ++r) {
            for (int c = 0; c < GatewayProto::kDeviceTableColumns; ++c) {
                auto *item = new QTableWidgetItem(deviceTableCellText(serverAddr_list.at(r), r, c));
                item->setTextAlignment(Qt::AlignCenter);
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                t->setItem(r, c, item);
            }
        }
    }
    showMessage(tr("选择某个设备后双击或按回车键，可设为当前设备..."));
}

void WinScan::clearDeviceTable()
{
    const QSignalBlocker block(ui->tableDevList);
    ui->tableDevList->clearContents();
    ui->tableDevList->setRowCount(0);
    // With no rows no record can be selected, so its buttons are turned off.
    enableRecordButtons(false);
}

void WinScan::enableRecordButtons(bool on)
{
    ui->btnModifyDevIP->setEnabled(on);
    ui->btnModifyDevName->setEnabled(on);
    ui->btnSetToCurrDev->setEnabled(on);
    ui->btnReboot->setEnabled(on);
    ui->btnSignalLED->setEnabled(on);
}

int WinScan::selectedRecord() const
{
    const QList<QTableWidgetItem *> items = ui->tableDevList->selectedItems();
    if (items.isEmpty()) return -1;
    const int row = items.first()->row();
    // A row past the end of the list counts as no selection, as when a scan has cleared
    // serverAddr_list while the table rows remain.
    return row < serverAddr_list.size() ? row : -1;
}

void WinScan::on_tableDevList_itemSelectionChanged()
{
    is_busy = 0;
    const int row = selectedRecord();
    if (row < 0) {
        enableRecordButtons(false);
        return;
    }
    const GatewayRecord &record = serverAddr_list.at(row);
    // Record values 0 to 3 fill the IP, netmask, gateway and DNS fields in that order.
    ui->editIP->setText(record.value(0));
    ui->editNetmask->setText(record.value(1));
    ui->editGateway->setText(record.value(2));
    ui->editDNS->setText(record.value(3));
    const QString name = recordDevName(record);
    // A null name leaves the name field with the text it already had.
    if (!name.isNull()) ui->editDevName->setText(name);
    enableRecordButtons(true);
    // The IP button follows the record's own rule after the general enable above.
    ui->btnModifyDevIP->setEnabled(recordAllowsIpChange(record));
}

// ---------------------------------------------------------------- scan

void WinScan::on_btnRefreshDevList_pressed()
{
    if (is_busy == 1) return; // F5 inside the scan's own event processing
    showMessage(tr("正在查找网关, 按ESC可终止..."));
    // Results are cleared before the scan, so a scan that finds nothing leaves an empty table.
    serverAddr_list.clear();
    ui->tableDevList->clearContents();
    // Lets the message and the cleared table paint before the scan starts.
    QApplication::processEvents();

    // From here on, Escape and close can ask the scan to stop by setting 2.
    is_busy = 1;
    ui->btnRefreshDevList->setEnabled(false);
    // The scan holds the socket across event processing; a re-bind would pull it away.
    ui->comboNic->setEnabled(false);
    ui->btnRefreshComboNic->setEnabled(false);
    WaitCursor cursor;

    DiscoveryScan scan;
    EthError failure;
    // A discovery message that cannot be sent ends the scan without a message.
    if (sendToGateways(discoveryMessage(), &failure)) {
        // Runs after each reply slice that brought nothing. It lets the GUI handle its events,
        // including Escape, and returns the Escape text once is_busy has become 2, otherwise an
        // empty string.
        auto afterEmptySlice = [this]() -> QString {
            QApplication::processEvents();
            return is_busy == 2 ? tr("用户按了ESC键!") : QString();
        };
        collectDiscoveryReplies(scan, link.g_udpSocket.get(), link.g_rcvBufSize, afterEmptySlice, 0,
                                [this](DiscoveryScan::Outcome o) {
                                    // Each accepted reply clears the message bar and repaints it
                                    // at once.
                                    if (o == DiscoveryScan::Accepted) showMessage(QString(), true);
                                });
    }

    // Only a scan that returned records replaces the list and the table.
    if (!scan.records().isEmpty()) {
        serverAddr_list = scan.records();
        tableDevList_refresh();
    }
    const QString result = scanResultText(scan);
    if (!result.isEmpty()) showMessage(result);

    // Nothing above returns early, so the controls are always re-enabled and is_busy goes back to
    // 0.
    ui->comboNic->setEnabled(true);
    ui->btnRefreshComboNic->setEnabled(true);
    ui->btnRefreshDevList->setEnabled(true);
    is_busy = 0;
}

// ---------------------------------------------------------------- choosing the gateway

bool WinScan::chooseCurrentGateway()
{
    // The current row, which both double-click and Enter set, picks the record; its index into
    // serverAddr_list holds because sorting is off.
    const int row = ui->tableDevList->currentRow();
    if (row < 0 || row >= serverAddr_list.size()) return false;
    // The chosen record is kept for the opener to read after accept.
    serverAddr_selected = serverAddr_list.at(row);
    accept();
    return true;
}

void WinScan::on_tableDevList_cellDoubleClicked(int row, int column)
{
    Q_UNUSED(row);
    Q_UNUSED(column);
    chooseCurrentGateway();
}

void WinScan::on_btnSetToCurrDev_pressed()
{
    if (!chooseCurrentGateway()) showMessage(selectDeviceFirst());
}

void WinScan::on_editPort_editingFinished()
{
    bool ok = false;
    const int port = ui->editPort->text().trimmed().toInt(&ok);
    // Text that is out of range or not a number is ignored, and the stored port keeps its value;
    // trimming lets surrounding spaces still parse.
    if (ok && port >= kPortMin && port <= kPortMax) link.settings.g_monit_port = port;
}

// ---------------------------------------------------------------- management commands

bool WinScan::sendToGateways(const QByteArray &message, EthError *failure)
{
    // Every send is logged with its target and the message bytes in hex.
    diagLine(QStringLiteral("send %1:%2 %3")
                 .arg(link.MQTT_IOT_BCIP)
                 .arg(link.settings.MQTT_IOT_PORT)
                 .arg(QString::fromLatin1(message.toHex(' '))));
    QString error;
    // The port is checked before the quint16 cast, which would otherwise wrap it, for example
    // 70000 to 4464.
    if (link.settings.MQTT_IOT_PORT < 0 || link.settings.MQTT_IOT_PORT > 65535) {
        *failure = ethSystemError(socketErrorText(EINVAL));
        return false;
    }
    switch (
        udp_send(link, message, link.MQTT_IOT_BCIP, quint16(link.settings.MQTT_IOT_PORT), &error)) {
    case UdpSocket::Status::Ok:
        return true;
    case UdpSocket::Status::WouldBlock:
        *failure = ethSystemError(socketErrorText(EAGAIN));
        return false;
    case UdpSocket::Status::Error:
        break;
    }
    *failure = ethSystemError(error);
    return false;
}

// Sends, waits for the reply, then lets acceptCommandReply judge it; any failing step returns
// false with failure set.
bool WinScan::runCommand(const QByteArray &message, int seconds, EthError *failure)
{
    if (!sendToGateways(message, failure)) return false;
    // One blocking wait: no GUI events run while a command waits for its reply.
    QByteArray reply;
    if (!awaitCommandReply(link.g_udpSocket.get(), link.g_rcvBufSize, seconds, QString(), {},
                           &reply, failure))
        return false;
    return acceptCommandReply(reply, failure);
}

GatewayFields WinScan::formFields() const
{
    return GatewayFields{ui->editIP->text(), ui->editNetmask->text(), ui->editGateway->text(),
                         ui->editDNS->text(), ui->editDevName->text()};
}

// Passes the form fields and the selected record's value 5 to the given builder. A builder error
// stops the command, while a notice is shown and the command still goes ahead.
bool WinScan::formCommand(GatewayCommand (*build)(const GatewayFields &, const QString &),
                          GatewayCommand *cmd)
{
    const int row = selectedRecord();
    if (row < 0) {
        showMessage(selectDeviceFirst());
        return false;
    }
    *cmd = build(formFields(), serverAddr_list.at(row).value(5));
    if (!cmd->ok()) {
        showMessage(ethErrorText(cmd->error));
        return false;
    }
    if (cmd->notice) showMessage(ethErrorText(cmd->notice));
    return true;
}

void WinScan::sendCommand(QAbstractButton *button, const QByteArray &message, int seconds,
                          const QString &done, const QString &failed)
{
    button->setEnabled(false);
    {
        WaitCursor cursor;
        EthError failure;
        if (runCommand(message, seconds, &failure)) {
            if (!done.isEmpty()) showMessage(done);
        } else {
            // failed carries a %1 placeholder that receives the error text.
            showMessage(failed.arg(ethErrorText(failure)));
        }
    }
    button->setEnabled(true);
}

// Shown before the form is checked, so a form error replaces this text.
void WinScan::on_btnSignalLED_pressed()
{
    showMessage(tr("正在闪指示灯.."), true);
    GatewayCommand cmd;
    if (!formCommand(buildSignalLedMessage, &cmd)) return;
    sendCommand(ui->btnSignalLED, cmd.message, GatewayProto::kSignalLedWaitS, QString(),
                tr("闪烁请求失败! %1"));
}

void WinScan::on_btnModifyDevIP_pressed()
{
    GatewayCommand cmd;
    if (!formCommand(buildModifyIpMessage, &cmd)) return;

    showMessage(tr("正在修改设备IP.."), true);
    sendCommand(ui->btnModifyDevIP, cmd.message, GatewayProto::kModifyIpWaitS,
                tr("修改IP成功: 请稍后重新扫描..."), tr("修改IP失败! %1"));
}

void WinScan::on_btnModifyDevName_pressed()
{
    const int row = selectedRecord();
    if (row < 0) {
        showMessage(selectDeviceFirst());
        return;
    }
    // Built from the name field alone rather than through formCommand, so only the name is
    // checked.
    const GatewayCommand cmd =
        buildModifyDevNameMessage(ui->editDevName->text(), serverAddr_list.at(row).value(5));
    if (!cmd.ok()) {
        showMessage(ethErrorText(cmd.error));
        return;
    }

    showMessage(tr("正在修改设备名.."), true);
    sendCommand(ui->btnModifyDevName, cmd.message, GatewayProto::kModifyNameWaitS,
                tr("修改设备名成功: 请稍后重新扫描..."), tr("修改设备名失败: %1"));
}

void WinScan::on_btnReboot_pressed()
{
    const int row = selectedRecord();
    if (row < 0) {
        showMessage(tr("请先选择一个网关..."));
        return;
    }
    showMessage(tr("正在重新启动设备..."), true);
    ui->btnReboot->setEnabled(false);
    {
        WaitCursor cursor;
        EthError failure;
        // Sent and awaited step by step instead of through runCommand: the wait is tied to
        // link.g_deviceIP and the reply goes through decodeGatewayReply, and each step runs only
        // if the one before succeeded.
        bool ok = sendToGateways(buildRebootMessage(serverAddr_list.at(row).value(5)), &failure);
        // With a current gateway only its own answer counts; others start a new wait.
        QByteArray reply;
        if (ok)
            ok = awaitCommandReply(link.g_udpSocket.get(), link.g_rcvBufSize,
                                   GatewayProto::kRebootWaitS, link.g_deviceIP, {}, &reply,
                                   &failure);
        QString text;
        if (ok) ok = decodeGatewayReply(reply, &text, &failure);
        if (ok)
            showMessage(tr("发送重启指令成功: 设备正在重启, 请稍后重新扫描..."));
        else
            showMessage(tr("重启失败! %1").arg(ethErrorText(failure)));
    }
    ui->btnReboot->setEnabled(true);
}

// ---------------------------------------------------------------- firmware dialog, keys, close

void WinScan::on_btnBootMode_pressed()
{
    showMessage(QString());
    // This dialog stays disabled while the firmware dialog is open.
    setEnabled(false);
    auto *winBoot = new WinBoot(link, this);
    // The firmware window is deleted when it closes.
    winBoot->setAttribute(Qt::WA_DeleteOnClose);
    // A window made while its parent is disabled starts disabled too.
    winBoot->setEnabled(true);
    // Lets closeEvent close the firmware window if this dialog closes first.
    m_winBoot = winBoot;

    // Right and top edges in line with this dialog's; both windows carry the same frame.
    const QRect outer = frameGeometry();
    const int frameExtra = outer.width() - geometry().width();
    // frameExtra is the frame's width. For example, with outer.right() 899, a firmware width of
    // 400 and frameExtra 16, x is 900 - 416 = 484, so the firmware frame also ends at 899.
    winBoot->move(outer.right() + 1 - (winBoot->width() + frameExtra), outer.top());
    // exec blocks in a local event loop until the firmware window closes.
    winBoot->exec();

    m_winBoot = nullptr;
    setEnabled(true);
    showMessage(normalModeReminder());
}

void WinScan::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape only stops a running scan; it never closes the dialog.
        if (is_busy == 1) is_busy = 2;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter chooses a gateway only while the table has focus; elsewhere it is ignored.
        if (ui->tableDevList->hasFocus()) chooseCurrentGateway();
        break;
    default:
        break;
    }
    // Every key is accepted and QDialog::keyPressEvent is never called, so QDialog neither closes
    // on Escape nor presses a default button on Enter.
    event->accept();
}

void WinScan::closeEvent(QCloseEvent *event)
{
    // The firmware window closes together with this dialog.
    if (m_winBoot) m_winBoot->close();
    // A scan still waiting stops at the end of its current second.
    if (is_busy == 1) is_busy = 2;
    QDialog::closeEvent(event);
}
