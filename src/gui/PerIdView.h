#pragma once

#include "core/stats/PerIdModel.h"

#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

class QTreeView;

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
//
// A changed byte stays highlighted for the model's window after its change, on the frames'
// clock. That clock stands at the latest frame and, while frames come live, runs on with the
// host's clock from the moment the view saw that frame arrive, so on a quiet bus the
// highlights go out and stay out, whether the view was shown meanwhile or not. A loaded
// capture is a snapshot: its clock stands at its last frame.
//
// With a DBC database each known identifier expands into its signals, decoded at the same
// refreshes; the name and signal columns then stand beside the identifier.
class PerIdView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 250;

    explicit PerIdView(QWidget *parent = nullptr);

    // 'frame.time' in seconds on the table's clock.
    void addFrame(const CanFrame &frame) { m_model->addFrame(frame); }
    void addFrames(const CanFrame *frames, qsizetype n) { m_model->addFrames(frames, n); }
    void clear();
    // Frames folded elsewhere (a load's) in place of those folded here; see loadFinished().
    void adoptStats(IdStats &stats) { m_model->adoptStats(stats); }
    void setFilter(const PktFilterState &filter) { m_model->setFilter(filter); }
    void setIdDecimal(bool decimal) { m_model->setIdDecimal(decimal); }
    void setDatabase(std::shared_ptr<const DbcDatabase> db);
    // Brings the rows up to date now (for tests, and after changes of the rows' texts).
    void refreshNow();
    // After a load: the frames so far are a snapshot whose clock stands at its last frame.
    void loadFinished();
    // The frames' clock now.
    double framesNow() const;

    PerIdModel *model() const { return m_model; }
    QTreeView *table() const { return m_table; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onTimer();
    void setColumnWidths();
    // Sets the clock to the latest frame when frames came since the last look.
    void noteArrivals();

    PerIdModel *m_model = nullptr;
    QTreeView *m_table = nullptr;
    QTimer m_timer;
    quint64 m_clockFrames = 0; // frames folded in when the clock was last set
    double m_clockBase = 0;    // the latest frame's time then
    QElapsedTimer m_sinceBase; // host time since then; not running for a snapshot
    quint64 m_shownFrames = 0; // frames folded in at the last refresh
    double m_shownNow = 0;     // the frames' clock at the last refresh
};
