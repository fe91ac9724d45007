#pragma once

#include "core/dbc/DbcDatabase.h"
#include "core/stats/SignalField.h"

#include <QColor>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QRadioButton;
class QSpinBox;
class TabViewModel;

// One curve: a field of one identifier's frames over time, or a DBC signal of its message.
struct PlotSeries {
    quint32 id = 0;
    bool ext = false;
    SignalField field;
    std::shared_ptr<const DbcSignalProbe> dbc; // set for a DBC signal
    QString message;                           // a DBC signal's message name
    QColor color;
    std::vector<double> t; // seconds on the table's clock, in arrival order
    std::vector<double> v;

    QString name() const;
};

// Draws the series with QPainter, reduced to a minimum and a maximum per pixel column, so a
// repaint costs one pass over the points in view however many there are.
class PlotWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PlotWidget(QWidget *parent = nullptr);
    void setSeries(const std::vector<PlotSeries> *series) { m_series = series; }
    // Seconds shown back from the newest point; 0 shows everything.
    void setSpan(double seconds);
    double span() const { return m_span; }
    QSize sizeHint() const override { return QSize(720, 360); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const std::vector<PlotSeries> *m_series = nullptr;
    double m_span = 0;
};

// The live plot: series of fields of identifiers, fed from every frame the table gets and
// repainted at most four times a second while shown.
class PlotWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 250;

    explicit PlotWindow(QWidget *parent = nullptr);

    // Adds a series and fills it from the rows the table holds now.
    void addSeries(quint32 id, bool ext, const SignalField &field, const TabViewModel *history);
    // The same for signal 'signalIndex' of a DBC message, decoded with its unit and scaling.
    void addSignal(const DbcMessage &msg, int signalIndex, const TabViewModel *history);
    // A frame going into the table, its time on the table's clock.
    void addFrame(const CanFrame &frame)
    {
        for (PlotSeries &s : m_series) {
            if (s.id == frame.id && s.ext == frame.ext) append(s, frame);
        }
    }
    // Forgets the points (the table was cleared or loaded); the series stay.
    void clearPoints();
    void removeAllSeries();

    const std::vector<PlotSeries> &series() const { return m_series; }
    PlotWidget *plot() const { return m_plot; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void addSeries(PlotSeries &&s, const TabViewModel *history);
    void append(PlotSeries &s, const CanFrame &frame)
    {
        if (const std::optional<double> v = s.dbc ? s.dbc->value(frame) : s.field.value(frame)) {
            s.t.push_back(frame.time);
            s.v.push_back(*v);
            m_dirty = true;
        }
    }

    std::vector<PlotSeries> m_series;
    PlotWidget *m_plot = nullptr;
    QSpinBox *m_span = nullptr;
    QTimer m_timer;
    bool m_dirty = false;
};

// Asks which field of an identifier to plot: a data byte, a bit field with its byte order,
// sign, scale and offset, or, when a DBC database knows the identifier, one of its message's
// signals by name.
class PlotFieldDialog : public QDialog
{
    Q_OBJECT
public:
    PlotFieldDialog(const QString &idText, QWidget *parent = nullptr,
                    const DbcMessage *msg = nullptr);
    SignalField field() const;
    // The signal chosen, or -1 when a byte or bit field was.
    int signalIndex() const;

private:
    QRadioButton *m_bySignal = nullptr;
    QComboBox *m_signal = nullptr;
    QRadioButton *m_byByte = nullptr;
    QSpinBox *m_byte = nullptr;
    QSpinBox *m_start = nullptr;
    QSpinBox *m_length = nullptr;
    QComboBox *m_order = nullptr;
    QCheckBox *m_signed = nullptr;
    QDoubleSpinBox *m_scale = nullptr;
    QDoubleSpinBox *m_offset = nullptr;
};
