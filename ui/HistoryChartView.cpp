#include "HistoryChartView.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QValueAxis>

#include <algorithm>

namespace {

constexpr QColor runStartColour{0, 120, 0};
// The ticks the value axis's nice numbers are asked for; they may come out one or two more.
constexpr int niceTicksAsked = 5;

} // namespace

HistoryChartView::HistoryChartView(const QString &quantity, const QColor &colour, QWidget *parent)
    : QChartView(parent)
    , m_colour(colour)
{
    auto *chart = new QChart();
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_timeAxis = new QCategoryAxis(chart);
    m_timeAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_valueAxis = new QValueAxis(chart);
    m_valueAxis->setTitleText(quantity);
    m_valueAxis->setLabelFormat(QStringLiteral("%.4g"));
    m_valueAxis->setRange(0.0, 1.0);
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    chart->addAxis(m_valueAxis, Qt::AlignLeft);
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    // The run-start lines follow the plot area whenever it moves or is rescaled, and the
    // time ticks its width.
    connect(chart, &QChart::plotAreaChanged, viewport(), qOverload<>(&QWidget::update));
    connect(chart, &QChart::plotAreaChanged, this, &HistoryChartView::placeTimeTicks);
}

void HistoryChartView::draw(const HistoryPlot::Curve &curve, const std::vector<std::int64_t> &runStartsUtcMilliseconds,
                            std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds)
{
    QChart *chart = this->chart();
    while (m_stretches.size() > curve.stretches.size()) {
        // Removing the band deletes its edge lines with it: they are its children.
        chart->removeSeries(m_stretches.back().band);
        chart->removeSeries(m_stretches.back().line);
        delete m_stretches.back().band;
        delete m_stretches.back().line;
        m_stretches.pop_back();
    }
    while (m_stretches.size() < curve.stretches.size()) {
        StretchSeries series;
        series.band = new QAreaSeries();
        series.band->setUpperSeries(new QLineSeries(series.band));
        series.band->setLowerSeries(new QLineSeries(series.band));
        QColor bandColour = m_colour;
        bandColour.setAlpha(60);
        series.band->setBrush(bandColour);
        series.band->setPen(Qt::NoPen);
        series.line = new QLineSeries();
        series.line->setPen(QPen(m_colour, 1.5));
        for (QAbstractSeries *added : {static_cast<QAbstractSeries *>(series.band),
                                       static_cast<QAbstractSeries *>(series.line)}) {
            chart->addSeries(added);
            added->attachAxis(m_timeAxis);
            added->attachAxis(m_valueAxis);
        }
        m_stretches.push_back(series);
    }
    // A live second changes the open bin's stretch only: the others keep their points, and a
    // series given the same points again would still be redrawn.
    const auto replaceIfChanged = [](QLineSeries *series, const QList<QPointF> &points) {
        if (series->points() != points)
            series->replace(points);
    };
    for (std::size_t i = 0; i < curve.stretches.size(); ++i) {
        const HistoryPlot::Stretch &stretch = curve.stretches[i];
        replaceIfChanged(m_stretches[i].line, stretch.value);
        replaceIfChanged(m_stretches[i].band->upperSeries(), stretch.upper95);
        replaceIfChanged(m_stretches[i].band->lowerSeries(), stretch.lower95);
    }

    // Every change of an axis's range lays the chart out again, so a range is only set when
    // it moves: for most live seconds neither does.
    const bool timeMoved =
        m_timeAxis->min() != double(fromUtcMilliseconds) || m_timeAxis->max() != double(toUtcMilliseconds);
    if (timeMoved)
        m_timeAxis->setRange(double(fromUtcMilliseconds), double(toUtcMilliseconds));
    placeTimeTicks();
    // Some room above the highest band edge; an empty chart keeps a unit scale. The nice numbers
    // are worked out on an axis of no chart, so the chart's axis changes once, and only when
    // they differ. They start from the same tick count each time: from the count the last nice
    // numbers left, the same data could give another scale with each second.
    m_niceScale.setTickCount(niceTicksAsked);
    m_niceScale.setRange(0.0, curve.highest > 0.0 ? curve.highest * 1.1 : 1.0);
    m_niceScale.applyNiceNumbers();
    if (m_niceScale.min() != m_valueAxis->min() || m_niceScale.max() != m_valueAxis->max()
        || m_niceScale.tickCount() != m_valueAxis->tickCount()) {
        m_valueAxis->setRange(m_niceScale.min(), m_niceScale.max());
        m_valueAxis->setTickCount(m_niceScale.tickCount());
    }
    // The run-start lines are drawn over the chart by this view: they move with the time axis.
    if (timeMoved || m_runStarts != runStartsUtcMilliseconds) {
        m_runStarts = runStartsUtcMilliseconds;
        viewport()->update();
    }
}

void HistoryChartView::placeTimeTicks()
{
    const auto from = std::int64_t(m_timeAxis->min());
    const auto to = std::int64_t(m_timeAxis->max());
    const int mostTicks = std::max(2, int(chart()->plotArea().width()) / pixelsPerTimeTick);
    // Most draws follow a live second: the span, and so the ticks, stay as they are.
    if (from == m_ticksFromUtcMilliseconds && to == m_ticksToUtcMilliseconds && mostTicks == m_mostTicks)
        return;
    m_ticksFromUtcMilliseconds = from;
    m_ticksToUtcMilliseconds = to;
    m_mostTicks = mostTicks;
    m_timeTicks = HistoryPlot::timeTicks(from, to, mostTicks);
    for (const QString &label : m_timeAxis->categoriesLabels())
        m_timeAxis->remove(label);
    m_timeAxis->setStartValue(double(from));
    for (const HistoryPlot::TimeTick &tick : m_timeTicks)
        m_timeAxis->append(tick.label, double(tick.utcMilliseconds));
    // Appending moves the range to the categories; the span stays the axis's range.
    m_timeAxis->setRange(double(from), double(to));
}

QList<QLineSeries *> HistoryChartView::lines() const
{
    QList<QLineSeries *> result;
    for (const StretchSeries &series : m_stretches)
        result << series.line;
    return result;
}

QList<QAreaSeries *> HistoryChartView::bands() const
{
    QList<QAreaSeries *> result;
    for (const StretchSeries &series : m_stretches)
        result << series.band;
    return result;
}

void HistoryChartView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    const double from = m_timeAxis->min();
    const double to = m_timeAxis->max();
    if (m_runStarts.empty() || to <= from)
        return;
    // The chart fills the scene from its origin, so plot-area coordinates are scene coordinates.
    const QRectF area = chart()->plotArea();
    painter->save();
    painter->setPen(QPen(runStartColour, 1.0, Qt::DashLine));
    for (const std::int64_t start : m_runStarts) {
        const double x = area.left() + (double(start) - from) / (to - from) * area.width();
        if (x >= area.left() && x <= area.right())
            painter->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    painter->restore();
}
