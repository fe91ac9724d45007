/*
 * Builds the analysis area around the frame table and keeps it in step with the settings object
 * 'g'. The constructor moves the table holder into a tab widget next to the per-identifier view,
 * puts the find bar and the bus statistics line under them, and puts that box back where the
 * holder sat in the layout. The header's menu picks the time column's mode, and both tables' row
 * menus lead to the plot window. DBC files go through loadDbcFiles(), which builds a fresh
 * database, stores the kept list in 'g' and swaps 'm_db'. applyDatabase() then hands 'm_db' to the
 * per-identifier view, the find bar and the model's name column.
 */
#include "gui/FrameViews.h"

#include "core/settings/GClass.h"
#include "gui/CoreTexts.h"
#include "gui/FindBar.h"
#include "gui/TabViewModel.h"
#include "gui/widgets/TableView.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>
#include <QTreeView>

FrameViews::FrameViews(GClass &gc, QWidget *window, QBoxLayout *layout, QWidget *tableHolder,
                       TableView *table, TabViewModel *model)
    : QObject(window), g(gc), m_table(table), m_model(model), m_window(window)
{
    // The box gets the holder's parent, because the holder itself is about to be moved into the
    // tab widget.
    auto *box = new QWidget(tableHolder->parentWidget());
    box->setObjectName(QStringLiteral("frameViews"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);

    // The index and stretch are read before removeWidget() shifts the layout's items, so the box
    // can take the holder's slot. If the holder is not in 'layout' (-1), the box is appended with
    // stretch 3.
    const int at = layout->indexOf(tableHolder);
    const int stretch = at >= 0 ? layout->stretch(at) : 3;
    layout->removeWidget(tableHolder);
    m_tabs = new QTabWidget(box);
    m_tabs->setObjectName(QStringLiteral("tabViews"));
    m_tabs->setDocumentMode(true);
    // Tab 0 is always the trace; the find bar's 'opened' handler below depends on that index.
    m_tabs->addTab(tableHolder, tr("报文列表"));
    m_perId = new PerIdView(m_tabs);
    m_tabs->addTab(m_perId, tr("按ID统计"));
    v->addWidget(m_tabs, 1);

    m_find = new FindBar(model, table, box);
    m_find->installShortcuts(window);
    v->addWidget(m_find);
    // A search is over the trace: it brings the trace forward.
    connect(m_find, &FindBar::opened, this, [this] { m_tabs->setCurrentIndex(0); });

    m_busStats = new BusStatsBar(box);
    v->addWidget(m_busStats);
    layout->insertWidget(at >= 0 ? at : layout->count(), box, stretch);

    QHeaderView *header = table->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &FrameViews::showTimeMenu);
    // Both views share one handler, and the captured 'view' tells showRowMenu() which table the
    // click came from.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(table),
                                    static_cast<QAbstractItemView *>(m_perId->table())}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { showRowMenu(view, pos); });
    }
    // At startup 'm_unloadDbc' and 'm_nameColumn' are still null, because addDbcActions() has not
    // run yet. applyDatabase() skips them for that reason.
    applySettings();
    if (!dbcFiles().isEmpty()) loadDbcFiles(dbcFiles());
}

void FrameViews::showTimeMenu(const QPoint &pos)
{
    QMenu menu(m_table);
    menu.setObjectName(QStringLiteral("menuTimeMode"));
    // A QActionGroup is exclusive by default, so only the current mode shows checked.
    auto *group = new QActionGroup(&menu);
    for (int m = 0; m < kTimeModeCount; ++m) {
        QAction *a = menu.addAction(tr("时间列: %1").arg(timeModeName(TimeMode(m))));
        a->setCheckable(true);
        a->setChecked(int(m_model->timeMode()) == m);
        a->setData(m);
        group->addAction(a);
    }
    connect(group, &QActionGroup::triggered, this, [this](QAction *a) {
        // The choice is stored in the settings first, so the mode applied is the one read back
        // from them.
        g.g_TimeColumnMode = a->data().toInt();
        setTimeMode(timeModeFromInt(g.g_TimeColumnMode));
    });
    menu.exec(m_table->horizontalHeader()->mapToGlobal(pos));
}

void FrameViews::setTimeMode(TimeMode mode)
{
    m_model->setTimeMode(mode);
    // The time of day is wider than the column's usual numbers.
    const int need = m_table->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 24;
    if (m_table->columnWidth(ColTime) < need) m_table->setColumnWidth(ColTime, need);
}

// There are three cases. A trace row offers to plot its identifier. A per-identifier signal row
// plots that signal at once. Any other per-identifier row offers to plot its identifier. A click
// on an empty spot shows no menu.
void FrameViews::showRowMenu(QAbstractItemView *view, const QPoint &pos)
{
    const QModelIndex at = view->indexAt(pos);
    if (!at.isValid()) return;
    quint32 id = 0;
    bool ext = false;
    QMenu menu(view);
    menu.setObjectName(QStringLiteral("menuRow"));
    if (view == m_table) {
        // The view's row is mapped to the model's row before the frame is read.
        const FrameRow &row = m_model->rowAt(m_model->tableRowOfView(at.row()));
        id = row.id;
        ext = row.ext;
    } else if (const DbcMessage *msg = m_perId->model()->messageOfSignal(at)) {
        // A signal's row plots that signal.
        const int signal = at.row();
        QAction *plot =
            menu.addAction(tr("绘制曲线 (信号 %1)...").arg(msg->signalList[size_t(signal)].name));
        connect(plot, &QAction::triggered, this, [this, msg, signal] {
            PlotWindow *w = plotWindow();
            w->addSignal(*msg, signal, m_model);
            w->show();
            w->raise();
        });
        menu.exec(view->viewport()->mapToGlobal(pos));
        return;
    } else {
        const IdStatsEntry &e = m_perId->model()->entryAt(at.row());
        id = e.id;
        ext = e.ext;
    }
    QAction *plot = menu.addAction(tr("绘制曲线 (帧ID %1)...").arg(frameIdText(id, ext, false)));
    connect(plot, &QAction::triggered, this, [this, id, ext] { plotIdentifier(id, ext); });
    menu.exec(view->viewport()->mapToGlobal(pos));
}

PlotWindow *FrameViews::plotWindow()
{
    // The window is made only on first use, so until then 'm_plot' stays null and frames skip it.
    if (!m_plot) m_plot = new PlotWindow(m_window);
    return m_plot;
}

void FrameViews::plotIdentifier(quint32 id, bool ext)
{
    const std::shared_ptr<const DbcDatabase> db = m_db; // a load meanwhile keeps it alive
    const DbcMessage *msg = db ? db->find(id, ext) : nullptr;
    // 'msg' is null without a database or for an unknown identifier, and the dialog then offers
    // only byte and bit fields.
    PlotFieldDialog dialog(frameIdText(id, ext, false), m_window, msg);
    if (dialog.exec() != QDialog::Accepted) return;
    PlotWindow *plot = plotWindow();
    // The dialog has a signal choice only for a non-null 'msg' with signals, so a non-negative
    // index implies 'msg' is set.
    if (dialog.signalIndex() >= 0)
        plot->addSignal(*msg, dialog.signalIndex(), m_model);
    else
        plot->addSeries(id, ext, dialog.field(), m_model);
    plot->show();
    plot->raise();
}

void FrameViews::clear()
{
    // The plot keeps its series and drops only their points.
    if (m_plot) m_plot->clearPoints();
    m_perId->clear();
    m_busStats->clear();
}

void FrameViews::loadFinished(IdStats *folded)
{
    // Stats folded on another thread replace the view's own before loadFinished() sets the
    // snapshot's clock from them.
    if (folded) m_perId->adoptStats(*folded);
    m_perId->loadFinished();
    m_busStats->updateText();
}

void FrameViews::setFilter(const PktFilterState &filter)
{
    m_perId->setFilter(filter);
}

void FrameViews::setIdDecimal(bool decimal)
{
    m_perId->setIdDecimal(decimal);
}

void FrameViews::applySettings()
{
    const QString rate = g.kind == FrontEndKind::Usb ? g.g_CanBitRate : g.g_EthBusBitRate;
    const int bps = BusStatsBar::bitRateOfKey(rate);
    // The USB front end uses the CAN bit rate setting and the others use the Ethernet bus one. A
    // key that gives 0 or less falls back to 500000.
    m_busStats->setBitRate(bps > 0 ? bps : 500000);
    setTimeMode(timeModeFromInt(g.g_TimeColumnMode));
}

void FrameViews::addDbcActions(QMenu *menu, QAction *before)
{
    auto *load = new QAction(tr("加载DBC..."), menu);
    load->setObjectName(QStringLiteral("actionLoadDbc"));
    load->setToolTip(tr("加载一个或多个DBC文件, 启动时自动重新加载"));
    connect(load, &QAction::triggered, this, &FrameViews::chooseDbcFiles);
    m_unloadDbc = new QAction(tr("卸载DBC"), menu);
    m_unloadDbc->setObjectName(QStringLiteral("actionUnloadDbc"));
    // Unloading is a load of the empty list: the saved list empties and the bar says "已卸载DBC".
    connect(m_unloadDbc, &QAction::triggered, this, [this] { loadDbcFiles({}); });
    m_nameColumn = new QAction(tr("显示报文名列"), menu);
    m_nameColumn->setObjectName(QStringLiteral("actionDbcNameColumn"));
    m_nameColumn->setCheckable(true);
    connect(m_nameColumn, &QAction::toggled, this, &FrameViews::setNameColumnShown);
    menu->insertAction(before, load);
    menu->insertAction(before, m_unloadDbc);
    menu->insertAction(before, m_nameColumn);
    menu->insertSeparator(before);
    // This syncs the new actions' enabled and checked states with what is loaded.
    applyDatabase();
}

QStringList FrameViews::dbcFiles() const
{
    // The list is kept newline-separated; an empty setting gives an empty list.
    return g.g_DbcFiles.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void FrameViews::chooseDbcFiles()
{
    const QStringList now = dbcFiles();
    // The dialog opens in the folder of the last file loaded, else in the current directory.
    const QString dir = now.isEmpty() ? QStringLiteral("./") : QFileInfo(now.last()).path();
    const QStringList chosen = QFileDialog::getOpenFileNames(m_window, tr("加载DBC文件"), dir,
                                                             tr("DBC文件 (*.dbc);;所有文件 (*)"));
    if (chosen.isEmpty()) return;
    // Added to the files loaded; one chosen again is read again.
    QStringList paths = now;
    for (const QString &c : chosen) {
        const QString path = QFileInfo(c).absoluteFilePath();
        paths.removeAll(path);
        paths << path;
    }
    loadDbcFiles(paths);
}

QString FrameViews::loadDbcFiles(const QStringList &paths)
{
    auto db = std::make_shared<DbcDatabase>();
    QStringList problems;
    QStringList kept;
    for (const QString &p : paths) {
        // Blank and repeated paths are dropped. A missing path is still kept, so it stays in the
        // settings and is retried at the next start.
        if (p.trimmed().isEmpty() || kept.contains(p)) continue;
        kept << p;
        if (!QFileInfo::exists(p))
            problems << tr("找不到DBC文件 %1").arg(QDir::toNativeSeparators(p));
        else
            db->loadFile(p);
    }
    for (const DbcIssue &i : db->issues()) {
        if (i.kind == DbcIssue::FileUnreadable)
            problems
                << tr("无法读取DBC文件 %1: %2").arg(QDir::toNativeSeparators(i.file), i.detail);
    }
    QStringList names;
    int signalCount = 0;
    for (const DbcFileInfo &f : db->files()) {
        names << QFileInfo(f.path).fileName();
        signalCount += f.signalCount;
        if (f.skippedLines == 0) continue;
        // The first line the file could not read, and how many more.
        for (const DbcIssue &i : db->issues()) {
            // Duplicates and bad signal bits are not unreadable lines, so they are passed over.
            // Only the file's first other issue is reported, with the total count; for example, 3
            // skipped lines add " (共 3 行有误)".
            if (i.file != f.path || i.kind == DbcIssue::DuplicateMessage ||
                i.kind == DbcIssue::DuplicateSignal || i.kind == DbcIssue::BadSignalBits)
                continue;
            QString text = tr("DBC文件 %1 第 %2 行无法识别, 已跳过: %3")
                               .arg(QFileInfo(f.path).fileName())
                               .arg(i.line)
                               .arg(i.text);
            if (f.skippedLines > 1) text += tr(" (共 %1 行有误)").arg(f.skippedLines);
            problems << text;
            break;
        }
    }
    // When paths were given but no file loaded, 'message' stays empty. removeAll(QString()) then
    // drops it, so the joined text does not start with "; ".
    QString message;
    if (!names.isEmpty())
        message = tr("已加载DBC: %1 (%2 个报文, %3 个信号)")
                      .arg(names.join(QStringLiteral(", ")))
                      .arg(db->messages().size())
                      .arg(signalCount);
    else if (paths.isEmpty())
        message = tr("已卸载DBC");
    problems.prepend(message);
    problems.removeAll(QString());
    message = problems.join(QStringLiteral("; "));

    g.g_DbcFiles = kept.join(QLatin1Char('\n'));
    // An empty database becomes null, so every view treats it as no database.
    m_db = db->isEmpty() ? nullptr : std::move(db);
    applyDatabase();
    g_showMessage(g.kind, message);
    return message;
}

void FrameViews::applyDatabase()
{
    m_perId->setDatabase(m_db);
    m_find->setDatabase(m_db);
    // The model gets names only while the setting is on; otherwise it gets null even with a
    // database loaded.
    m_model->setMessageNames(g.g_DbcNameColumn ? m_db : nullptr);
    if (m_model->hasNameColumn()) {
        // Beside the identifier; the data stays the last, widest column.
        QHeaderView *h = m_table->horizontalHeader();
        const int name = m_model->nameColumn();
        // Example: with the identifier at visual 1, the name column moves to visual 2.
        h->moveSection(h->visualIndex(name), h->visualIndex(ColId) + 1);
        if (m_table->columnWidth(name) < 120) m_table->setColumnWidth(name, 120);
    }
    // The null check covers calls made before addDbcActions(); the unload action is enabled only
    // while the list is non-empty.
    if (m_unloadDbc) m_unloadDbc->setEnabled(!dbcFiles().isEmpty());
    if (m_nameColumn) {
        // Without the blocker, setChecked() would emit toggled, calling setNameColumnShown() and
        // so applyDatabase() again.
        const QSignalBlocker quiet(m_nameColumn);
        m_nameColumn->setChecked(g.g_DbcNameColumn != 0);
    }
}

void FrameViews::setNameColumnShown(bool shown)
{
    g.g_DbcNameColumn = shown ? 1 : 0;
    applyDatabase();
}
