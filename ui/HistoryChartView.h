#pragma once

#include "HistoryPlot.h"

#include <QChartView>
#include <QColor>
#include <QList>
#include <QValueAxis>

#include <cstdint>
#include <optional>
#include <vector>

class QAreaSeries;
class QGraphicsScene;
class QRubberBand;
class QCategoryAxis;
class QLineSeries;
class QValueAxis;

// One chart of the history window: a quantity over time as step lines with their 95 % bands,
// one line per contiguous stretch so that a gap stays empty, the open bin (still filling)
// dashed, and a dashed vertical line where each run began. It says which time the pointer is
// over, with a hairline there, and turns a drag across it into a span to zoom into.
class HistoryChartView : public QChartView
{
    Q_OBJECT

public:
    // The run starts' colour and the open bin's dash, which the legend shows too.
    static constexpr QColor runStartColour{0, 120, 0};
    static constexpr Qt::PenStyle openBinStyle = Qt::DashLine;
    // The band's opacity over the line's colour (0–255).
    static constexpr int bandAlpha = 60;
    // The chart's margins, in pixels.
    static constexpr int margin = 4;
    // A drag narrower than this, in pixels, is a click rather than a span.
    static constexpr int leastDragPixels = 8;

    HistoryChartView(const QString &quantity, const QColor &colour, QWidget *parent = nullptr);

    // Horizontal room for one time label, in pixels: it sets how many ticks fit.
    static constexpr int pixelsPerTimeTick = 56;

    // Shows `curve` over [fromUtc, toUtc) with time ticks on whole units of local time.
    // Keeps the series it already has where it can, so following a live second is cheap.
    void draw(const HistoryPlot::Curve &curve, const std::vector<std::int64_t> &runStartsUtcMilliseconds,
              std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds);

    // The value line of each stretch, oldest first.
    QList<QLineSeries *> lines() const;
    // The open bin's line and band; empty when no bin is open.
    QLineSeries *openLine() const { return m_open.line; }
    QAreaSeries *openBand() const { return m_open.band; }
    // The band of each stretch, oldest first, in the order of lines().
    QList<QAreaSeries *> bands() const;
    const std::vector<std::int64_t> &runStarts() const { return m_runStarts; }
    // The time axis's ticks, and their labels as the axis draws them (rich text).
    const std::vector<HistoryPlot::TimeTick> &timeTicks() const { return m_timeTicks; }
    QStringList timeTickLabels() const;

    // Draws the chart in `shared` with its top left corner at `origin`, where another view's
    // chart may be drawn too, clear of it.
    void showIn(QGraphicsScene *shared, const QPointF &origin);
    // The plot area in the scene's coordinates, which are the viewport's but for the scroll to
    // the chart's place.
    QRectF scenePlotArea() const;

    // The time at a point of the viewport, when it lies over the plot area; and the point's x
    // in the scene for a time.
    std::optional<std::int64_t> timeAt(const QPoint &viewportPoint) const;
    double xOf(std::int64_t utcMilliseconds) const;
    // Where the hairline is drawn (the pointer over this chart or over the other one).
    void setHairline(std::optional<std::int64_t> utcMilliseconds);
    std::optional<std::int64_t> hairline() const { return m_hairline; }

signals:
    // The pointer is over the plot at this time, or has left it.
    void pointerMoved(std::optional<std::int64_t> utcMilliseconds);
    // The user dragged across [fromUtc, toUtc) to look at it closer.
    void zoomRequested(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds);

protected:
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct StretchSeries
    {
        QLineSeries *line = nullptr;
        QAreaSeries *band = nullptr;
    };

    StretchSeries makeSeries(Qt::PenStyle style);

    QColor m_colour;
    // Fits the time ticks to the span and to the plot's width.
    void placeTimeTicks();

    QCategoryAxis *m_timeAxis = nullptr;
    std::vector<HistoryPlot::TimeTick> m_timeTicks;
    // What m_timeTicks were placed for.
    std::int64_t m_ticksFromUtcMilliseconds = 0;
    std::int64_t m_ticksToUtcMilliseconds = 0;
    int m_mostTicks = 0;
    QValueAxis *m_valueAxis = nullptr;
    QValueAxis m_niceScale; // the value axis's next range, worked out away from the chart
    std::vector<StretchSeries> m_stretches;
    StretchSeries m_open;
    std::vector<std::int64_t> m_runStarts;
    std::optional<std::int64_t> m_hairline;
    // The drag being made: where it began, and the band that shows it.
    std::optional<int> m_dragFromX;
    QRubberBand *m_dragBand = nullptr;
};
