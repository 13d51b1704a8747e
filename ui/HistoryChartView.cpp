#include "HistoryChartView.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>
#include <QMouseEvent>
#include <QPen>
#include <QRubberBand>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The ticks the value axis's nice numbers are asked for; they may come out one or two more.
constexpr int niceTicksAsked = 5;
// Within a span, the value scale is kept while the curve reaches above this share of it.
constexpr double leastFilled = 0.5;

} // namespace

HistoryChartView::HistoryChartView(const QString &quantity, const QColor &colour, QWidget *parent)
    : QChartView(parent)
    , m_colour(colour)
{
    auto *chart = new QChart();
    chart->legend()->hide();
    chart->setMargins(QMargins(margin, margin, margin, margin));
    // A square background of one colour is filled as a rectangle: the theme's rounded one, a
    // gradient from white to white, was filled as a path over the whole chart, however little
    // of it a second redraws.
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    m_timeAxis = new QCategoryAxis(chart);
    m_timeAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_valueAxis = new QValueAxis(chart);
    m_valueAxis->setTitleText(quantity);
    m_valueAxis->setLabelFormat(QStringLiteral("%.4g"));
    m_valueAxis->setRange(0.0, 1.0);
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    chart->addAxis(m_valueAxis, Qt::AlignLeft);
    // The theme's hairlines drawn as the one-pixel (cosmetic) lines they look like: the scene
    // asks every line's bounds for each redraw, and a line of a set width outlines its stroke
    // for them.
    for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(m_timeAxis), static_cast<QAbstractAxis *>(m_valueAxis)}) {
        for (const auto &[get, set] : {std::pair{&QAbstractAxis::gridLinePen, &QAbstractAxis::setGridLinePen},
                                       std::pair{&QAbstractAxis::linePen, &QAbstractAxis::setLinePen}}) {
            QPen pen = (axis->*get)();
            if (pen.widthF() <= 1.0) {
                pen.setWidth(0);
                (axis->*set)(pen);
            }
        }
    }
    setChart(chart);
    // No antialiasing: the steps and bands are level and upright, where it does not show, and
    // it was a good part of what each second's redraw of the open bin cost. Text keeps its own.
    // The run-start lines follow the plot area whenever it moves or is rescaled, and the
    // time ticks its width. The whole chart is redrawn through the scene, in the one paint
    // that draws its items' changes: the viewport's own update painted it whole first, and
    // the items' changes again after. Only this view's part of the scene is redrawn: the scene
    // may hold another view's chart too.
    connect(chart, &QChart::plotAreaChanged, this, [this] { scene()->update(sceneRect()); });
    connect(chart, &QChart::plotAreaChanged, this, &HistoryChartView::placeTimeTicks);
    // The open bin's line and band, empty while no bin is open.
    m_open = makeSeries(openBinStyle);
    setMouseTracking(true);
    m_dragBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    m_dragBand->hide();
}

HistoryChartView::StretchSeries HistoryChartView::makeSeries(Qt::PenStyle style)
{
    StretchSeries series;
    series.band = new QAreaSeries();
    series.band->setUpperSeries(new QLineSeries(series.band));
    series.band->setLowerSeries(new QLineSeries(series.band));
    QColor bandColour = m_colour;
    bandColour.setAlpha(style == Qt::SolidLine ? bandAlpha : bandAlpha / 2);
    series.band->setBrush(bandColour);
    series.band->setPen(Qt::NoPen);
    series.line = new QLineSeries();
    series.line->setPen(QPen(m_colour, 1.5, style));
    for (QAbstractSeries *added :
         {static_cast<QAbstractSeries *>(series.band), static_cast<QAbstractSeries *>(series.line)}) {
        chart()->addSeries(added);
        added->attachAxis(m_timeAxis);
        added->attachAxis(m_valueAxis);
    }
    return series;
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
    while (m_stretches.size() < curve.stretches.size())
        m_stretches.push_back(makeSeries(Qt::SolidLine));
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
    const HistoryPlot::Stretch open = curve.open.value_or(HistoryPlot::Stretch{});
    replaceIfChanged(m_open.line, open.value);
    replaceIfChanged(m_open.band->upperSeries(), open.upper95);
    replaceIfChanged(m_open.band->lowerSeries(), open.lower95);

    // Every change of an axis's range lays the chart out again, so a range is only set when
    // it moves: for most live seconds neither does.
    const bool timeMoved =
        m_timeAxis->min() != double(fromUtcMilliseconds) || m_timeAxis->max() != double(toUtcMilliseconds);
    if (timeMoved)
        m_timeAxis->setRange(double(fromUtcMilliseconds), double(toUtcMilliseconds));
    placeTimeTicks();
    // Some room above what the scale must show; an empty chart keeps a unit scale. Every change
    // of the scale lays out and redraws the whole chart, and the open bin's value settles with
    // each count: within a span, a scale that covers the curve is kept while the curve fills
    // more than half of it, so the live seconds of a bin move it a few times at most rather
    // than back and forth between two nice numbers.
    const double needed = curve.scaleTop > 0.0 ? curve.scaleTop * 1.1 : 1.0;
    if (timeMoved || needed > m_valueAxis->max() || needed <= m_valueAxis->max() * leastFilled) {
        // The nice numbers are worked out on an axis of no chart, so the chart's axis changes
        // once, and only when they differ. They start from the same tick count each time: from
        // the count the last nice numbers left, the same data could give another scale each time.
        m_niceScale.setTickCount(niceTicksAsked);
        m_niceScale.setRange(0.0, needed);
        m_niceScale.applyNiceNumbers();
        if (m_niceScale.min() != m_valueAxis->min() || m_niceScale.max() != m_valueAxis->max()
            || m_niceScale.tickCount() != m_valueAxis->tickCount()) {
            m_valueAxis->setRange(m_niceScale.min(), m_niceScale.max());
            m_valueAxis->setTickCount(m_niceScale.tickCount());
        }
    }
    // The run-start lines are drawn over the chart by this view: they move with the time axis.
    if (timeMoved || m_runStarts != runStartsUtcMilliseconds) {
        m_runStarts = runStartsUtcMilliseconds;
        scene()->update(sceneRect());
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
    // The axis draws its labels as rich text: a date goes under its clock time on a line of its own.
    for (const HistoryPlot::TimeTick &tick : m_timeTicks)
        m_timeAxis->append(QString(tick.label).replace(QLatin1Char('\n'), QLatin1String("<br>")),
                           double(tick.utcMilliseconds));
    // Appending moves the range to the categories; the span stays the axis's range.
    m_timeAxis->setRange(double(from), double(to));
}

QStringList HistoryChartView::timeTickLabels() const
{
    return m_timeAxis->categoriesLabels();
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

void HistoryChartView::showIn(QGraphicsScene *shared, const QPointF &origin)
{
    shared->addItem(chart());
    chart()->setPos(origin);
    setScene(shared);
    // As the view sets it whenever it is resized: its chart's place in the scene.
    setSceneRect(chart()->geometry());
}

QRectF HistoryChartView::scenePlotArea() const
{
    return chart()->mapRectToScene(chart()->plotArea());
}

double HistoryChartView::xOf(std::int64_t utcMilliseconds) const
{
    const double from = m_timeAxis->min();
    const double to = m_timeAxis->max();
    const QRectF area = scenePlotArea();
    return to > from ? area.left() + (double(utcMilliseconds) - from) / (to - from) * area.width() : area.left();
}

std::optional<std::int64_t> HistoryChartView::timeAt(const QPoint &viewportPoint) const
{
    const QPointF scene = mapToScene(viewportPoint);
    const QRectF area = scenePlotArea();
    const double from = m_timeAxis->min();
    const double to = m_timeAxis->max();
    if (!area.contains(scene) || to <= from || area.width() <= 0.0)
        return std::nullopt;
    return std::int64_t(std::llround(from + (scene.x() - area.left()) / area.width() * (to - from)));
}

void HistoryChartView::setHairline(std::optional<std::int64_t> utcMilliseconds)
{
    if (m_hairline == utcMilliseconds)
        return;
    m_hairline = utcMilliseconds;
    viewport()->update();
}

void HistoryChartView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    if (m_timeAxis->max() <= m_timeAxis->min())
        return;
    const QRectF area = scenePlotArea();
    const auto vertical = [&](std::int64_t time, const QPen &pen) {
        const double x = xOf(time);
        if (x < area.left() || x > area.right())
            return;
        painter->setPen(pen);
        painter->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    };
    painter->save();
    for (const std::int64_t start : m_runStarts)
        vertical(start, QPen(runStartColour, 1.0, Qt::DashLine));
    if (m_hairline)
        vertical(*m_hairline, QPen(QColor(0, 0, 0, 110), 1.0));
    painter->restore();
}

void HistoryChartView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && timeAt(event->position().toPoint())) {
        m_dragFromX = event->position().toPoint().x();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void HistoryChartView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    emit pointerMoved(timeAt(point));
    if (m_dragFromX) {
        // The band spans the plot's height, from where the drag began to the pointer, kept
        // inside the plot.
        const QRect area = mapFromScene(scenePlotArea()).boundingRect();
        const int x = std::clamp(point.x(), area.left(), area.right());
        m_dragBand->setGeometry(QRect(QPoint(std::min(*m_dragFromX, x), area.top()),
                                      QPoint(std::max(*m_dragFromX, x), area.bottom())));
        m_dragBand->setVisible(std::abs(x - *m_dragFromX) >= leastDragPixels);
    }
    QChartView::mouseMoveEvent(event);
}

void HistoryChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragFromX) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    const int fromX = *m_dragFromX;
    m_dragFromX.reset();
    m_dragBand->hide();
    event->accept();
    const QRect area = mapFromScene(scenePlotArea()).boundingRect();
    const int toX = std::clamp(event->position().toPoint().x(), area.left(), area.right());
    if (std::abs(toX - fromX) < leastDragPixels)
        return;
    const std::optional<std::int64_t> a = timeAt(QPoint(std::min(fromX, toX), area.center().y()));
    const std::optional<std::int64_t> b = timeAt(QPoint(std::max(fromX, toX), area.center().y()));
    if (a && b && *b > *a)
        emit zoomRequested(*a, *b);
}

void HistoryChartView::leaveEvent(QEvent *event)
{
    emit pointerMoved(std::nullopt);
    QChartView::leaveEvent(event);
}
