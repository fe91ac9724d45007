/*
 * Plots frame fields and DBC signals against time. PlotWindow owns the series and hands PlotWidget
 * a pointer to them. Adding a series fills it from the table's rows with the same identifier. A
 * timer repaints only while the window is shown and only when 'm_dirty' is set. PlotWidget scales
 * every series into one area and folds each pixel column to its low and high value.
 * PlotFieldDialog asks which signal, byte or bit field to plot.
 */
#include "gui/PlotWindow.h"

#include "core/FrameRow.h"
#include "gui/TabViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Series colours cycle through this table by the number of series.
const QColor kColors[] = {QColor(0, 114, 189),  QColor(217, 83, 25),  QColor(119, 172, 48),
                          QColor(126, 47, 142), QColor(237, 177, 32), QColor(77, 190, 238),
                          QColor(162, 20, 47),  QColor(60, 60, 60)};

QString axisText(double v)
{
    // Axis labels use up to six significant digits.
    return QString::number(v, 'g', 6);
}

} // namespace

// With a DBC signal the name reads "id message.signal", plus " [unit]" when the unit is non-empty;
// otherwise it is the identifier and the field's text.
QString PlotSeries::name() const
{
    if (dbc) {
        const QString sig = message + QLatin1Char('.') + dbc->signal.name;
        return dbc->signal.unit.isEmpty()
                   ? QStringLiteral("%1 %2").arg(frameIdText(id, ext, false), sig)
                   : QStringLiteral("%1 %2 [%3]")
                         .arg(frameIdText(id, ext, false), sig, dbc->signal.unit);
    }
    return QStringLiteral("%1 %2").arg(frameIdText(id, ext, false), field.text());
}

PlotWidget::PlotWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("plotWidget"));
    setMinimumSize(320, 200);
    setAutoFillBackground(false);
}

void PlotWidget::setSpan(double seconds)
{
    // A negative span becomes 0, which means every point is shown.
    m_span = std::max(0.0, seconds);
    update();
}

void PlotWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Insets leave 64 pixels on the left for value labels, 28 at the top for the legend and 26 at
    // the bottom for time labels.
    const QRect area = rect().adjusted(64, 28, -12, -26);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(area);
    if (!m_series) return;

    // The time range: the newest point back by the span, or every point.
    double tMin = std::numeric_limits<double>::infinity();
    double tMax = -tMin;
    for (const PlotSeries &s : *m_series) {
        if (s.t.empty()) continue;
        tMin = std::min(tMin, s.t.front());
        tMax = std::max(tMax, s.t.back());
    }
    // With every series empty, tMin stays +inf and tMax -inf, so the test fails and "无数据" is
    // drawn.
    if (!(tMax >= tMin)) {
        p.drawText(area, Qt::AlignCenter, tr("无数据"));
        return;
    }
    // Example: a newest point at 25 s with a 10 s span gives tMin = 15.
    if (m_span > 0) tMin = tMax - m_span;
    // A single instant still gets a nonzero width, so 'sx' below does not divide by zero.
    if (tMax - tMin < 1e-6) tMax = tMin + 1e-6;

    // The value range over the points in view.
    auto firstInView = [tMin](const PlotSeries &s) {
        // This relies on each series' times being ascending, with 'v' indexed in step with 't'.
        return size_t(std::lower_bound(s.t.begin(), s.t.end(), tMin) - s.t.begin());
    };
    double vMin = std::numeric_limits<double>::infinity();
    double vMax = -vMin;
    for (const PlotSeries &s : *m_series) {
        for (size_t i = firstInView(s); i < s.v.size(); ++i) {
            vMin = std::min(vMin, s.v[i]);
            vMax = std::max(vMax, s.v[i]);
        }
    }
    // No points in view gives a default range of 0 to 1.
    if (!(vMax >= vMin)) {
        vMin = 0;
        vMax = 1;
    }
    // Example: flat values at 2 become 1.5 to 2.5, and the 5% pad then makes 1.45 to 2.55.
    if (vMax - vMin < 1e-9) {
        vMin -= 0.5;
        vMax += 0.5;
    }
    const double pad = (vMax - vMin) * 0.05;
    vMin -= pad;
    vMax += pad;

    // Grid and axis texts.
    p.setPen(QColor(80, 80, 80));
    const QFontMetrics fm(font());
    // Five grid lines are drawn, at quarters of the value range, each labelled on the left.
    for (int k = 0; k <= 4; ++k) {
        const double v = vMin + (vMax - vMin) * k / 4;
        const int y = area.bottom() - int(std::lround(area.height() * double(k) / 4));
        p.setPen(QColor(230, 230, 230));
        p.drawLine(area.left() + 1, y, area.right() - 1, y);
        p.setPen(QColor(80, 80, 80));
        p.drawText(QRect(0, y - fm.height() / 2, area.left() - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, axisText(v));
    }
    // Five time labels are drawn at quarters of the width, in seconds with three decimals.
    for (int k = 0; k <= 4; ++k) {
        const double t = tMin + (tMax - tMin) * k / 4;
        const int x = area.left() + int(std::lround(area.width() * double(k) / 4));
        p.drawText(QRect(x - 50, area.bottom() + 3, 100, fm.height()), Qt::AlignCenter,
                   QString::number(t, 'f', 3) + QStringLiteral("s"));
    }

    // Each series reduced to the minimum and maximum of each pixel column.
    const double sx = area.width() / (tMax - tMin);
    const double sy = area.height() / (vMax - vMin);
    p.setClipRect(area.adjusted(1, 1, -1, -1));
    p.setRenderHint(QPainter::Antialiasing, false);
    QPolygonF line;
    int legendX = area.left();
    for (const PlotSeries &s : *m_series) {
        line.clear();
        // The minimum int marks that no column has started, so the first flush() does nothing.
        int column = std::numeric_limits<int>::min();
        double lo = 0;
        double hi = 0;
        auto flush = [&] {
            if (column == std::numeric_limits<int>::min()) return;
            const double x = area.left() + column;
            line << QPointF(x, area.bottom() - (lo - vMin) * sy);
            // A column gets a second point only when its values span a range, so a polyline has at
            // most two points per pixel column.
            if (hi != lo) line << QPointF(x, area.bottom() - (hi - vMin) * sy);
        };
        for (size_t i = firstInView(s); i < s.t.size(); ++i) {
            // Example: 600 pixels over 10 s give sx = 60, so a point 0.51 s after tMin falls in
            // column 30.
            const int c = int((s.t[i] - tMin) * sx);
            if (c != column) {
                flush();
                column = c;
                lo = hi = s.v[i];
            } else {
                lo = std::min(lo, s.v[i]);
                hi = std::max(hi, s.v[i]);
            }
        }
        flush();
        p.setPen(QPen(s.color, 1.5));
        // A lone point is drawn as a small dot, since a one-point polyline shows nothing.
        if (line.size() == 1)
            p.drawEllipse(line.front(), 2, 2);
        else
            p.drawPolyline(line);
    }
    p.setClipping(false);
    // Legend entries run left to right along the top, each advancing by its swatch, its text width
    // and a gap.
    for (const PlotSeries &s : *m_series) {
        const QString name = s.name();
        p.fillRect(QRect(legendX, 8, 14, 10), s.color);
        p.setPen(Qt::black);
        p.drawText(legendX + 18, 8 + fm.ascent() - 2, name);
        legendX += 18 + fm.horizontalAdvance(name) + 16;
    }
}

PlotWindow::PlotWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("plotWindow"));
    setWindowTitle(tr("曲线"));
    m_plot = new PlotWidget(this);
    m_plot->setSeries(&m_series);
    m_span = new QSpinBox(this);
    m_span->setObjectName(QStringLiteral("spinPlotSpan"));
    m_span->setRange(0, 3600);
    m_span->setValue(10);
    m_span->setSuffix(tr(" 秒"));
    // At 0 the box shows "全部", and setSpan(0) shows every point.
    m_span->setSpecialValueText(tr("全部"));
    m_plot->setSpan(m_span->value());
    auto *clear = new QPushButton(tr("删除全部曲线"), this);
    clear->setObjectName(QStringLiteral("btnPlotClear"));
    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(tr("显示最近:"), this));
    controls->addWidget(m_span);
    controls->addStretch(1);
    controls->addWidget(clear);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_plot, 1);
    connect(m_span, &QSpinBox::valueChanged, m_plot, [this](int v) { m_plot->setSpan(v); });
    connect(clear, &QPushButton::clicked, this, &PlotWindow::removeAllSeries);
    m_timer.setInterval(kRefreshMs);
    // Repainting waits for 'm_dirty', so bursts of frames cost at most one paint per tick.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_dirty) {
            m_dirty = false;
            m_plot->update();
        }
    });
    resize(760, 420);
}

void PlotWindow::addSeries(quint32 id, bool ext, const SignalField &field,
                           const TabViewModel *history)
{
    PlotSeries s;
    s.id = id;
    s.ext = ext;
    s.field = field;
    addSeries(std::move(s), history);
}

void PlotWindow::addSignal(const DbcMessage &msg, int signalIndex, const TabViewModel *history)
{
    PlotSeries s;
    s.id = msg.id;
    s.ext = msg.ext;
    s.dbc = std::make_shared<const DbcSignalProbe>(DbcSignalProbe::of(msg, signalIndex));
    s.message = msg.name;
    addSeries(std::move(s), history);
}

void PlotWindow::addSeries(PlotSeries &&s, const TabViewModel *history)
{
    // The colour comes from the series count before the push; after removeAllSeries() the colours
    // start over.
    s.color = kColors[m_series.size() % std::size(kColors)];
    m_series.push_back(std::move(s));
    if (history) {
        // The new series is filled from the table's rows with its identifier and kind, in table
        // order.
        PlotSeries &added = m_series.back();
        for (int r = 0; r < history->tableRowCount(); ++r) {
            const FrameRow &row = history->rowAt(r);
            if (row.id == added.id && row.ext == added.ext) append(added, frameFromRow(row));
        }
    }
    m_plot->update();
}

void PlotWindow::clearPoints()
{
    // The series and their colours stay; only their points go.
    for (PlotSeries &s : m_series) {
        s.t.clear();
        s.v.clear();
    }
    m_plot->update();
}

void PlotWindow::removeAllSeries()
{
    m_series.clear();
    m_plot->update();
}

void PlotWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer runs only while the window is shown; hideEvent() stops it.
    m_timer.start();
}

void PlotWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

PlotFieldDialog::PlotFieldDialog(const QString &idText, QWidget *parent, const DbcMessage *msg)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("plotFieldDialog"));
    setWindowTitle(tr("绘制曲线 - 帧ID %1").arg(idText));
    m_byByte = new QRadioButton(tr("数据字节"), this);
    m_byByte->setObjectName(QStringLiteral("radioPlotByte"));
    auto *byBits = new QRadioButton(tr("位段"), this);
    byBits->setObjectName(QStringLiteral("radioPlotBits"));
    m_byByte->setChecked(true);
    m_byte = new QSpinBox(this);
    m_byte->setObjectName(QStringLiteral("spinPlotByte"));
    m_byte->setRange(0, 7);
    m_start = new QSpinBox(this);
    m_start->setObjectName(QStringLiteral("spinPlotStartBit"));
    m_start->setRange(0, 63);
    m_length = new QSpinBox(this);
    m_length->setObjectName(QStringLiteral("spinPlotLength"));
    m_length->setRange(1, 64);
    m_length->setValue(8);
    m_order = new QComboBox(this);
    m_order->setObjectName(QStringLiteral("comboPlotOrder"));
    m_order->addItems({tr("Intel (小端)"), tr("Motorola (大端)")});
    m_signed = new QCheckBox(tr("有符号"), this);
    m_signed->setObjectName(QStringLiteral("chkPlotSigned"));
    m_scale = new QDoubleSpinBox(this);
    m_scale->setObjectName(QStringLiteral("spinPlotScale"));
    m_scale->setDecimals(6);
    m_scale->setRange(-1e9, 1e9);
    m_scale->setValue(1.0);
    m_offset = new QDoubleSpinBox(this);
    m_offset->setObjectName(QStringLiteral("spinPlotOffset"));
    m_offset->setDecimals(6);
    m_offset->setRange(-1e9, 1e9);

    auto *form = new QFormLayout;
    // A signal choice exists only for a message with signals, and it is then the default over the
    // data byte.
    if (msg && !msg->signalList.empty()) {
        m_bySignal = new QRadioButton(tr("DBC信号"), this);
        m_bySignal->setObjectName(QStringLiteral("radioPlotSignal"));
        m_signal = new QComboBox(this);
        m_signal->setObjectName(QStringLiteral("comboPlotSignal"));
        for (const DbcSignal &sig : msg->signalList)
            m_signal->addItem(
                sig.unit.isEmpty() ? sig.name : QStringLiteral("%1 [%2]").arg(sig.name, sig.unit));
        m_signal->setToolTip(tr("报文 %1 的信号, 单位和比例取自DBC").arg(msg->name));
        form->addRow(m_bySignal, m_signal);
        m_bySignal->setChecked(true);
    }
    form->addRow(m_byByte, m_byte);
    form->addRow(byBits, new QWidget(this));
    form->addRow(tr("起始位"), m_start);
    form->addRow(tr("长度(位)"), m_length);
    form->addRow(tr("字节序"), m_order);
    form->addRow(QString(), m_signed);
    form->addRow(tr("比例"), m_scale);
    form->addRow(tr("偏移"), m_offset);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Bit-field controls are enabled only when neither the byte nor the signal is chosen. Choosing
    // the signal unchecks a sibling radio, whose toggled signal runs this.
    auto enable = [this] {
        const bool bits = !m_byByte->isChecked() && !(m_bySignal && m_bySignal->isChecked());
        if (m_signal) m_signal->setEnabled(m_bySignal->isChecked());
        m_byte->setEnabled(m_byByte->isChecked());
        for (QWidget *w : {static_cast<QWidget *>(m_start), static_cast<QWidget *>(m_length),
                           static_cast<QWidget *>(m_order), static_cast<QWidget *>(m_signed),
                           static_cast<QWidget *>(m_scale), static_cast<QWidget *>(m_offset)})
            w->setEnabled(bits);
    };
    connect(m_byByte, &QRadioButton::toggled, this, enable);
    connect(byBits, &QRadioButton::toggled, this, enable);
    enable();
}

int PlotFieldDialog::signalIndex() const
{
    // The result is -1 whenever no signal choice was made, which tells the caller to use field()
    // instead.
    return m_bySignal && m_bySignal->isChecked() ? m_signal->currentIndex() : -1;
}

SignalField PlotFieldDialog::field() const
{
    // In byte mode only the byte index counts. Otherwise the bit controls give start, length,
    // order, sign, scale and offset.
    if (m_byByte->isChecked()) return SignalField::byte(m_byte->value());
    SignalField f;
    f.startBit = m_start->value();
    f.length = m_length->value();
    f.bigEndian = m_order->currentIndex() == 1;
    f.isSigned = m_signed->isChecked();
    f.scale = m_scale->value();
    f.offset = m_offset->value();
    return f;
}
