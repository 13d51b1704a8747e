#include "BareHistoryWindow.h"

#include "HistoryWindow.h"
#include "MeasurementSession.h"
#include "Reading.h"

#include <QAreaSeries>
#include <QChartView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineSeries>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

// Closed bins drawn behind the open one, and the fixed top of each chart's scale: the rate's in
// counts per minute, the dose's in µSv/h (the simulated tube's 30 CPM at 100 cps per µSv/h).
constexpr int closedBins = 60;
constexpr double rateTop = 80.0;
constexpr double doseTop = 0.015;

// The band's opacity over the line's colour (0–255), as the history window draws it.
constexpr int bandAlpha = 60;

// The closed bins' step line about `level`, each bin a little off it (by up to `spread`), as a
// curve of counted bins has a step at every bin.
QLineSeries *stepLine(double level, double spread)
{
    auto *line = new QLineSeries();
    for (int bin = 0; bin < closedBins; ++bin) {
        const double atBin = level + spread * ((bin % 3) - 1);
        line->append(bin, atBin);
        line->append(bin + 1, atBin);
    }
    return line;
}

// A line across the open bin, after the closed ones; each second moves it.
QLineSeries *openBinLine()
{
    auto *line = new QLineSeries();
    line->append(closedBins, 0.0);
    line->append(closedBins + 1.0, 0.0);
    return line;
}

void addBanded(QChart *chart, QLineSeries *value, QLineSeries *upper, QLineSeries *lower, Qt::PenStyle style)
{
    const QColor colour(32, 159, 223);
    auto *band = new QAreaSeries(upper, lower);
    QColor bandColour = colour;
    bandColour.setAlpha(bandAlpha);
    band->setBrush(bandColour);
    band->setPen(Qt::NoPen);
    value->setPen(QPen(colour, 1.5, style));
    chart->addSeries(band);
    chart->addSeries(value);
}

// A chart as cheap to redraw as Qt Charts makes one: no legend, no antialiasing, a square
// background of one colour, one-pixel grid lines.
QChart *addChart(QVBoxLayout *charts, double top)
{
    auto *chart = new QChart();
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    const double level = top / 2.0;
    addBanded(chart, stepLine(level, 0.0), stepLine(level * 1.3, level * 0.03), stepLine(level * 0.7, level * 0.03),
              Qt::SolidLine);
    charts->addWidget(new QChartView(chart));
    return chart;
}

void addAxes(QChart *chart, double top)
{
    auto *time = new QValueAxis(chart);
    time->setRange(0.0, closedBins + 1.0);
    auto *value = new QValueAxis(chart);
    value->setRange(0.0, top);
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(value, Qt::AlignLeft);
    for (QValueAxis *axis : {time, value}) {
        QPen pen = axis->gridLinePen();
        pen.setWidth(0);
        axis->setGridLinePen(pen);
    }
    for (QAbstractSeries *series : chart->series()) {
        series->attachAxis(time);
        series->attachAxis(value);
    }
}

} // namespace

BareHistoryWindow::BareHistoryWindow(const MeasurementSession &session)
{
    setWindowTitle(QStringLiteral("BareHistoryWindow"));
    auto *layout = new QHBoxLayout(this);
    m_table = new QTableWidget(int(HistoryWindow::statisticsRows), 3);
    m_table->setWordWrap(false);
    for (int row = 0; row < m_table->rowCount(); ++row)
        for (int column = 0; column < m_table->columnCount(); ++column)
            m_table->setItem(row, column, new QTableWidgetItem());
    // Wide enough for the texts from the start, so that no second resizes a column.
    for (auto [column, width] : {std::pair{0, 130}, std::pair{1, 210}, std::pair{2, 50}})
        m_table->setColumnWidth(column, width);
    m_table->setFixedWidth(m_table->horizontalHeader()->length() + m_table->verticalHeader()->sizeHint().width()
                           + 2 * m_table->frameWidth());
    layout->addWidget(m_table);
    auto *charts = new QVBoxLayout();
    layout->addLayout(charts, 1);
    for (auto [open, top] : {std::pair{&m_openRate, rateTop}, std::pair{&m_openDose, doseTop}}) {
        QChart *chart = addChart(charts, top);
        *open = {openBinLine(), openBinLine(), openBinLine()};
        addBanded(chart, open->value, open->upper, open->lower, Qt::DashLine);
        addAxes(chart, top);
    }
    resize(1100, 640);
    connect(&session, &MeasurementSession::readingReady, this, &BareHistoryWindow::follow);
}

void BareHistoryWindow::follow(const Reading &reading)
{
    // The history window's texts; only a cell whose text changes is written, and so redrawn.
    const HistoryWindow::StatisticsTexts texts = HistoryWindow::statisticsTexts(reading);
    for (std::size_t row = 0; row < texts.size(); ++row) {
        for (std::size_t column = 0; column < texts[row].size(); ++column) {
            QTableWidgetItem *item = m_table->item(int(row), int(column));
            if (item->text() != texts[row][column])
                item->setText(texts[row][column]);
        }
    }
    const double sensitivity = reading.doseSensitivity().value_or(1.0);
    const RateAverages::Average &lastMinute = reading.averages.windows[0];
    const auto level = [](QLineSeries *line, double value) {
        line->replace(QList<QPointF>{{double(closedBins), value}, {closedBins + 1.0, value}});
    };
    for (auto [open, scale] : {std::pair{&m_openRate, 60.0}, std::pair{&m_openDose, 1.0 / sensitivity}}) {
        level(open->value, lastMinute.countsPerSecond * scale);
        level(open->upper, lastMinute.upper95() * scale);
        level(open->lower, lastMinute.lower95() * scale);
    }
}
