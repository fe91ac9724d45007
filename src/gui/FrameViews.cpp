#include "gui/FrameViews.h"

#include "core/settings/GClass.h"
#include "gui/FindBar.h"
#include "gui/TabViewModel.h"
#include "gui/widgets/TableView.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>

FrameViews::FrameViews(GClass &gc, QWidget *window, QBoxLayout *layout, QWidget *tableHolder,
                       TableView *table, TabViewModel *model)
    : QObject(window), g(gc), m_table(table), m_model(model), m_window(window)
{
    auto *box = new QWidget(tableHolder->parentWidget());
    box->setObjectName(QStringLiteral("frameViews"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);

    const int at = layout->indexOf(tableHolder);
    const int stretch = at >= 0 ? layout->stretch(at) : 3;
    layout->removeWidget(tableHolder);
    m_tabs = new QTabWidget(box);
    m_tabs->setObjectName(QStringLiteral("tabViews"));
    m_tabs->setDocumentMode(true);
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
    m_perId->setFilter(g.filter);
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(table),
                                    static_cast<QAbstractItemView *>(m_perId->table())}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { showRowMenu(view, pos); });
    }
    applySettings();
}

void FrameViews::showTimeMenu(const QPoint &pos)
{
    QMenu menu(m_table);
    menu.setObjectName(QStringLiteral("menuTimeMode"));
    auto *group = new QActionGroup(&menu);
    for (int m = 0; m < kTimeModeCount; ++m) {
        QAction *a = menu.addAction(tr("时间列: %1").arg(timeModeName(TimeMode(m))));
        a->setCheckable(true);
        a->setChecked(int(m_model->timeMode()) == m);
        a->setData(m);
        group->addAction(a);
    }
    connect(group, &QActionGroup::triggered, this, [this](QAction *a) {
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

void FrameViews::showRowMenu(QAbstractItemView *view, const QPoint &pos)
{
    const QModelIndex at = view->indexAt(pos);
    if (!at.isValid()) return;
    quint32 id = 0;
    bool ext = false;
    if (view == m_table) {
        const FrameRow &row = m_model->rowAt(m_model->tableRowOfView(at.row()));
        id = row.id;
        ext = row.ext;
    } else {
        const IdStatsEntry &e = m_perId->model()->entryAt(at.row());
        id = e.id;
        ext = e.ext;
    }
    QMenu menu(view);
    menu.setObjectName(QStringLiteral("menuRow"));
    QAction *plot = menu.addAction(tr("绘制曲线 (帧ID %1)...").arg(frameIdText(id, ext, false)));
    connect(plot, &QAction::triggered, this, [this, id, ext] { plotIdentifier(id, ext); });
    menu.exec(view->viewport()->mapToGlobal(pos));
}

PlotWindow *FrameViews::plotWindow()
{
    if (!m_plot) m_plot = new PlotWindow(m_window);
    return m_plot;
}

void FrameViews::plotIdentifier(quint32 id, bool ext)
{
    PlotFieldDialog dialog(frameIdText(id, ext, false), m_window);
    if (dialog.exec() != QDialog::Accepted) return;
    PlotWindow *plot = plotWindow();
    plot->addSeries(id, ext, dialog.field(), m_model);
    plot->show();
    plot->raise();
}

void FrameViews::clear()
{
    if (m_plot) m_plot->clearPoints();
    m_perId->clear();
    m_busStats->clear();
}

void FrameViews::loadFinished()
{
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
    m_busStats->setBitRate(bps > 0 ? bps : 500000);
    setTimeMode(timeModeFromInt(g.g_TimeColumnMode));
}
