#include "HistoryLegend.h"

#include "HistoryChartView.h"

#include <QPainter>
#include <QPen>

HistoryLegend::HistoryLegend(const QColor &countRateColour, const QColor &doseColour, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("historyLegend"));
    m_entries = {
        {Sample::Line, countRateColour, tr("CPM, the mean of each bin")},
        {Sample::Line, doseColour, tr("µSv/h, the mean of each bin")},
        {Sample::Band, countRateColour, tr("95 % interval")},
        {Sample::OpenBin, countRateColour, tr("the bin still being filled")},
        {Sample::RunStart, HistoryChartView::runStartColour, tr("a measurement's Start")},
        {Sample::Gap, countRateColour, tr("no line: nothing measured")},
    };
    setToolTip(tr("Drag across a chart to zoom into that stretch of time; the pointer's bin is described above "
                  "the charts."));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize HistoryLegend::sizeHint() const
{
    int width = 0;
    for (const Entry &entry : m_entries)
        width += sampleWidth + gapAfterSample + fontMetrics().horizontalAdvance(entry.text) + gapAfterEntry;
    return {width, fontMetrics().height() + 4};
}

QSize HistoryLegend::minimumSizeHint() const
{
    return {0, fontMetrics().height() + 4};
}

void HistoryLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int middle = height() / 2;
    int x = 0;
    for (const Entry &entry : m_entries) {
        const QRect sample(x, 2, sampleWidth, height() - 4);
        switch (entry.sample) {
        case Sample::Line:
            painter.setPen(QPen(entry.colour, 1.5));
            painter.drawLine(sample.left(), middle, sample.right(), middle);
            break;
        case Sample::Band: {
            QColor band = entry.colour;
            band.setAlpha(HistoryChartView::bandAlpha);
            painter.fillRect(sample, band);
            painter.setPen(QPen(entry.colour, 1.5));
            painter.drawLine(sample.left(), middle, sample.right(), middle);
            break;
        }
        case Sample::OpenBin:
            painter.setPen(QPen(entry.colour, 1.5, HistoryChartView::openBinStyle));
            painter.drawLine(sample.left(), middle, sample.right(), middle);
            break;
        case Sample::RunStart:
            painter.setPen(QPen(entry.colour, 1.0, Qt::DashLine));
            painter.drawLine(sample.center().x(), sample.top(), sample.center().x(), sample.bottom());
            break;
        case Sample::Gap:
            // A line that stops and starts again at another level, with nothing in between.
            painter.setPen(QPen(entry.colour, 1.5));
            painter.drawLine(sample.left(), middle + 3, sample.left() + 6, middle + 3);
            painter.drawLine(sample.right() - 6, middle - 3, sample.right(), middle - 3);
            break;
        }
        x += sampleWidth + gapAfterSample;
        painter.setPen(palette().color(QPalette::WindowText));
        const int textWidth = fontMetrics().horizontalAdvance(entry.text);
        painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, entry.text);
        x += textWidth + gapAfterEntry;
    }
}
