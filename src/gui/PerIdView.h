#pragma once

#include "core/stats/PerIdModel.h"

#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

class QTableView;

// Paints the data column's bytes, filling those whose bit is set in the model's changed-bytes
// mask, so a changing signal stands out in a row of steady ones.
class ChangedBytesDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

// The per-identifier view: one row per identifier and kind over every frame the table got.
// Frames go in with addFrame() at the drain's rate (a hash lookup each); the view is brought
// up to date by a timer at most four times a second, and only while it is visible.
class PerIdView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 250;

    explicit PerIdView(QWidget *parent = nullptr);

    // 'frame.time' in seconds on the table's clock.
    void addFrame(const CanFrame &frame) { m_model->addFrame(frame); }
    void clear();
    void setFilter(const PktFilterState &filter) { m_model->setFilter(filter); }
    void setIdDecimal(bool decimal) { m_model->setIdDecimal(decimal); }
    // Brings the rows up to date now (after a load, and for tests).
    void refreshNow();

    PerIdModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onTimer();

    PerIdModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QTimer m_timer;
    quint64 m_seenFrames = 0; // frames folded in at the last refresh
    bool m_faded = true;      // the last refresh was the quiet one
};
