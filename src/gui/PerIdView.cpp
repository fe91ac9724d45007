#include "gui/PerIdView.h"

#include "gui/CoreTexts.h"

#include <QHeaderView>

#include <algorithm>
#include <QPainter>
#include <QTreeView>
#include <QVBoxLayout>

void ChangedBytesDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const quint32 mask = index.data(PerIdModel::ChangedBytesRole).toUInt();
    // The background and selection as usual, then each byte's text in its own cell.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStringList bytes = opt.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    opt.text.clear();
    QStyledItemDelegate::paint(painter, opt, QModelIndex());
    painter->save();
    painter->setFont(opt.font);
    const QFontMetrics fm(opt.font);
    const int byteWidth = fm.horizontalAdvance(QStringLiteral("00 "));
    const int digits = fm.horizontalAdvance(QStringLiteral("00"));
    int x = opt.rect.left() + 4;
    const bool selected = opt.state & QStyle::State_Selected;
    for (int i = 0; i < bytes.size(); ++i) {
        const QRect cell(x - 1, opt.rect.top() + 2, digits + 2, opt.rect.height() - 4);
        const bool changed = mask >> i & 1;
        if (changed) painter->fillRect(cell, QColor(255, 200, 60));
        painter->setPen(
            changed ? QColor(160, 0, 0)
                    : (selected ? opt.palette.highlightedText().color() : QColor(Qt::blue)));
        painter->drawText(cell, Qt::AlignCenter, bytes.at(i));
        x += byteWidth;
    }
    painter->restore();
}

PerIdView::PerIdView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("perIdView"));
    m_model = new PerIdModel(this);
    m_model->setColumnTitles(perIdColumnTitles());
    m_model->setTypeTexts(frameTypeWord(false), frameTypeWord(true));
    m_table = new QTreeView(this);
    m_table->setObjectName(QStringLiteral("perIdTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(PerIdModel::ColData, new ChangedBytesDelegate(m_table));
    m_table->setSortingEnabled(true);
    // Sorting starts in first-seen order, not by the first column.
    m_table->header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->sortByColumn(-1, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Every row one line high: the view need not measure rows to lay them out.
    m_table->setUniformRowHeights(true);
    m_table->setRootIsDecorated(false);
    m_table->setAllColumnsShowFocus(true);
    m_table->header()->setStretchLastSection(true);
    m_table->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->setStyleSheet(QStringLiteral(
        "QHeaderView::section{color: black; font-weight: bold; background-color: #f0f0f0;"
        " padding: 4px; border: none;}"));
    setColumnWidths();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);

    // Runs while hidden too, to note when frames arrive; only a shown view refreshes.
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &PerIdView::onTimer);
    m_timer.start();
}

// Widths fixed once from the titles: measuring the cells would walk every row on each
// refresh.
void PerIdView::setColumnWidths()
{
    QFont bold = m_table->header()->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_table->setColumnWidth(c,
                                std::max(80, fm.horizontalAdvance(m_model->columnTitle(c)) + 28));
    m_table->setColumnWidth(PerIdModel::ColId, 110);
    m_table->setColumnWidth(PerIdModel::ColData, 250);
    if (m_model->database()) {
        m_table->setColumnWidth(PerIdModel::ColName, 130);
        m_table->setColumnWidth(PerIdModel::ColValue, 90);
        m_table->setColumnWidth(PerIdModel::ColUnit, 60);
        m_table->setColumnWidth(PerIdModel::ColValueText, 90);
        // The name and the signal's figures beside the identifier, in sight without scrolling.
        QHeaderView *h = m_table->header();
        for (int c = PerIdModel::ColName; c <= PerIdModel::ColRaw; ++c)
            h->moveSection(h->visualIndex(c), 1 + (c - PerIdModel::ColName));
    }
}

void PerIdView::setDatabase(std::shared_ptr<const DbcDatabase> db)
{
    m_model->setDatabase(std::move(db));
    m_table->setRootIsDecorated(m_model->database() != nullptr);
    setColumnWidths();
}

void PerIdView::clear()
{
    m_model->clear();
    m_clockFrames = m_shownFrames = 0;
    m_clockBase = m_shownNow = 0;
    m_sinceBase.invalidate();
}

double PerIdView::framesNow() const
{
    return m_sinceBase.isValid() ? m_clockBase + double(m_sinceBase.nsecsElapsed()) * 1e-9
                                 : m_clockBase;
}

void PerIdView::noteArrivals()
{
    const IdStats &stats = m_model->stats();
    if (stats.frameCount() == m_clockFrames) return;
    m_clockFrames = stats.frameCount();
    m_clockBase = stats.latestTime();
    m_sinceBase.start();
}

void PerIdView::refreshNow()
{
    noteArrivals();
    m_shownFrames = m_model->stats().frameCount();
    m_shownNow = framesNow();
    m_model->refresh(m_shownNow);
}

void PerIdView::loadFinished()
{
    noteArrivals();
    m_sinceBase.invalidate();
    // A hidden view gets its rows when shown: a capture may hold many thousands.
    if (isVisible()) refreshNow();
}

void PerIdView::onTimer()
{
    noteArrivals();
    if (!isVisible()) return;
    // Every change is at or before the clock's base, so once a refresh was a window past it
    // nothing is lit and nothing changes until frames come; nor does a snapshot change.
    if (m_model->stats().frameCount() != m_shownFrames ||
        (m_sinceBase.isValid() && m_shownNow < m_clockBase + m_model->highlightWindow()))
        refreshNow();
}

void PerIdView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshNow();
}
