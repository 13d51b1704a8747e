#pragma once

#include "HistoryPlot.h"

#include <QChartView>
#include <QColor>
#include <QList>
#include <QValueAxis>

#include <cstdint>
#include <vector>

class QAreaSeries;
class QCategoryAxis;
class QLineSeries;
class QValueAxis;

// One chart of the history window: a quantity over time as step lines with their 95 % bands,
// one line per contiguous stretch so that a gap stays empty, and a dashed vertical line where
// each run began.
class HistoryChartView : public QChartView
{
    Q_OBJECT

public:
    HistoryChartView(const QString &quantity, const QColor &colour, QWidget *parent = nullptr);

    // Horizontal room for one time label, in pixels: it sets how many ticks fit.
    static constexpr int pixelsPerTimeTick = 56;

    // Shows `curve` over [fromUtc, toUtc) with time ticks on whole units of local time.
    // Keeps the series it already has where it can, so following a live second is cheap.
    void draw(const HistoryPlot::Curve &curve, const std::vector<std::int64_t> &runStartsUtcMilliseconds,
              std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds);

    // The value line of each stretch, oldest first.
    QList<QLineSeries *> lines() const;
    // The band of each stretch, oldest first, in the order of lines().
    QList<QAreaSeries *> bands() const;
    const std::vector<std::int64_t> &runStarts() const { return m_runStarts; }
    // The time axis's ticks as drawn.
    const std::vector<HistoryPlot::TimeTick> &timeTicks() const { return m_timeTicks; }

protected:
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    struct StretchSeries
    {
        QLineSeries *line = nullptr;
        QAreaSeries *band = nullptr;
    };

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
    std::vector<std::int64_t> m_runStarts;
};
