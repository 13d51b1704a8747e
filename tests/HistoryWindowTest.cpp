#include "PoissonSums.h"
#include "FakeCapture.h"
#include "Form1.h"
#include "HistoryChartView.h"
#include "HistoryLegend.h"
#include "HistoryWindow.h"
#include "KnownRecord.h"
#include "LinkedChartWindows.h"
#include "PreparedTextDelegate.h"
#include "RawRecord.h"
#include "TestSupport.h"
#include "Twips.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimeZone>
#include <QAreaSeries>
#include <QLineSeries>
#include <QValueAxis>
#include <QLocale>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// A whole UTC minute; the known record's first run starts here.
constexpr std::int64_t t0 = 1'699'999'980'000;
constexpr std::int64_t minute = 60'000;
// Where the live tests start run 3: 29 s into minute 9, after the known record's runs.
constexpr std::int64_t run3 = t0 + 9 * minute + 29'000;

// The value line's points of a run of consecutive minute bins from `start`, each at its CPM.
QList<QPointF> minuteSteps(std::int64_t start, std::initializer_list<double> values)
{
    QList<QPointF> points;
    for (const double value : values) {
        points << QPointF(double(start), value) << QPointF(double(start + minute), value);
        start += minute;
    }
    return points;
}

// The value line's points of bins drawn over [from, to), each at its value.
QList<QPointF> drawnSteps(std::initializer_list<std::tuple<std::int64_t, std::int64_t, double>> bins)
{
    QList<QPointF> points;
    for (const auto &[from, to, value] : bins)
        points << QPointF(double(from), value) << QPointF(double(to), value);
    return points;
}

QList<QList<QPointF>> linePoints(const HistoryChartView *chart)
{
    QList<QList<QPointF>> result;
    for (const QLineSeries *line : chart->lines())
        result << line->points();
    return result;
}

// What the chart's scale must cover: the closed bins' upper band edges and the open bin's value
// (its band may run off the top).
double scaleTop(const HistoryChartView *chart)
{
    double highest = 0.0;
    QList<const QLineSeries *> covered{chart->openLine()};
    for (const QAreaSeries *band : chart->bands())
        covered << band->upperSeries();
    for (const QLineSeries *line : covered) {
        for (const QPointF &point : line->points())
            highest = std::max(highest, point.y());
    }
    return highest;
}

// Counts the events of one type that the application delivers to `receiver` while it lives.
class EventCount : public QObject
{
public:
    EventCount(QObject *receiver, QEvent::Type type)
        : m_receiver(receiver)
        , m_type(type)
    {
        qApp->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (receiver == m_receiver && event->type() == m_type)
            ++count;
        return false;
    }

private:
    QObject *m_receiver;
    QEvent::Type m_type;
};

// Each test has its own working directory (the scratch file) and data directory, and a record
// there holding two runs of the sound card:
//   run 1 starts at t0: 120 s of 1 pulse a second (60 CPM), seconds ending t0 + 1 s … t0 + 120 s,
//         so minute 0 holds 59 of them, minute 1 60 and minute 2 one;
//   nothing for three minutes;
//   run 2 starts at t0 + 300.5 s: 60 s of 2 pulses (120 CPM), 59 seconds in minute 5, one in 6.
class HistoryWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        qputenv("XDG_DATA_HOME", m_directory.filePath(QStringLiteral("data")).toUtf8());
        m_record = std::make_unique<KnownRecord>(m_directory.filePath(QStringLiteral("record.sqlite")));
        m_record->start(t0);
        m_record->seconds(120, 1);
        m_record->stop();
        m_record->start(t0 + 300'500);
        m_record->seconds(60, 2);
        m_record->stop();
    }

    // A history window over the record, its clock at `now`, as if opened from the menu.
    std::unique_ptr<HistoryWindow> openWindow(std::int64_t now)
    {
        m_record->now = now;
        auto window = std::make_unique<HistoryWindow>(*m_record->session, m_record->recorder->path(),
                                                      SourceKind::SoundCard);
        window->setWallClock([this] { return m_record->now; });
        window->setSpan(HistoryBins::tenMinutes);
        window->show();
        return window;
    }

    // Exports as File → Export CSV… does, and waits for the slices to be written: whether the
    // file was written in full.
    static bool exportAndWait(HistoryWindow &window, const QString &path, CsvExporter::Rows rows)
    {
        std::optional<bool> written;
        const QMetaObject::Connection connection =
            QObject::connect(&window, &HistoryWindow::exportEnded, [&written](bool ok) { written = ok; });
        if (window.exportCsv(path, rows))
            waitUntil([&written] { return written.has_value(); }, 10'000);
        QObject::disconnect(connection);
        return written.value_or(false);
    }

    WorkingDirectory m_directory;
    std::unique_ptr<KnownRecord> m_record;
};

TEST_F(HistoryWindowTest, drawsTheRecordedMinutesWithTheGapLeftEmptyAndMarksEachRun)
{
    const auto window = openWindow(t0 + 9 * minute + 30'000);
    // Ten minute bins, the last one the open minute that holds now.
    EXPECT_EQ(window->binSeconds(), 60);
    EXPECT_EQ(window->plot().fromUtcMilliseconds(), t0);
    EXPECT_EQ(window->plot().toUtcMilliseconds(), t0 + 10 * minute);

    // Two stretches: minutes 0–2 at 60 CPM, minutes 5–6 at 120 CPM; nothing in 3–4 nor after 6.
    // Each bin is drawn over its measured part: run 2's first second began half a second into
    // minute 5, and the minute after each run holds only its last second, ended as the minute
    // began: drawn a second wide.
    const QList<QList<QPointF>> lines = linePoints(window->countRateChart());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], minuteSteps(t0, {60.0, 60.0}) + drawnSteps({{t0 + 2 * minute, t0 + 2 * minute + 1000, 60.0}}));
    EXPECT_EQ(lines[1], drawnSteps({{t0 + 300'500, t0 + 6 * minute, 120.0}, {t0 + 6 * minute, t0 + 6 * minute + 1000, 120.0}}));
    EXPECT_TRUE(window->countRateChart()->openLine()->points().isEmpty()); // nothing measured now
    // Nothing is drawn inside the gap, not even a zero: the first line ends where it began.
    for (const QList<QPointF> &line : lines) {
        for (const QPointF &point : line)
            EXPECT_FALSE(point.x() > double(t0 + 3 * minute) && point.x() < double(t0 + 5 * minute)) << point.x();
    }
    // The band of minute 1: 60 counts in 60 s, up to the exact upper limit of 60 counts.
    ASSERT_EQ(window->countRateChart()->bands().size(), 2);
    const QList<QPointF> upper = window->countRateChart()->bands()[0]->upperSeries()->points();
    ASSERT_EQ(upper.size(), 6);
    EXPECT_NEAR(upper[2].y(), PoissonSums::upper95(60), 1e-6);

    // The dose (sensitivity 100): 1 pulse a second is 0.01 µSv/h, 2 pulses 0.02, with the same gap.
    const QList<QList<QPointF>> dose = linePoints(window->doseChart());
    ASSERT_EQ(dose.size(), 2);
    EXPECT_EQ(dose[0].first(), QPointF(double(t0), 0.01));
    EXPECT_EQ(dose[0].last(), QPointF(double(t0 + 2 * minute + 1000), 0.01));
    EXPECT_EQ(dose[1].first(), QPointF(double(t0 + 300'500), 0.02));

    const std::vector<std::int64_t> runStarts{t0, t0 + 300'500};
    EXPECT_EQ(window->countRateChart()->runStarts(), runStarts);
    EXPECT_EQ(window->doseChart()->runStarts(), runStarts);

    // The time axis: ticks on whole minutes, each labelled with its own clock time.
    const std::vector<HistoryPlot::TimeTick> &ticks = window->countRateChart()->timeTicks();
    ASSERT_GE(ticks.size(), 3u);
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        EXPECT_EQ(ticks[k].utcMilliseconds % minute, 0);
        EXPECT_EQ(ticks[k].label,
                  QDateTime::fromMSecsSinceEpoch(ticks[k].utcMilliseconds).toString(QStringLiteral("HH:mm")));
        if (k > 0) {
            EXPECT_NE(ticks[k].label, ticks[k - 1].label);
        }
    }
}

// Moves the pointer over `chart` at the time `utc`, half way up the plot; or presses, drags
// and releases the left button from one time to another.
QPoint pointAt(const HistoryChartView *chart, std::int64_t utc)
{
    return chart->mapFromScene(QPointF(chart->xOf(utc), chart->scenePlotArea().center().y()));
}
void movePointer(HistoryChartView *chart, std::int64_t utc)
{
    const QPoint point = pointAt(chart, utc);
    QMouseEvent move(QEvent::MouseMove, point, chart->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chart->viewport(), &move);
}
void drag(HistoryChartView *chart, std::int64_t fromUtc, std::int64_t toUtc)
{
    const auto send = [chart](QEvent::Type type, std::int64_t utc, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPoint point = pointAt(chart, utc);
        QMouseEvent event(type, point, chart->viewport()->mapToGlobal(point), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(chart->viewport(), &event);
    };
    send(QEvent::MouseButtonPress, fromUtc, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (fromUtc + toUtc) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, toUtc, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, toUtc, Qt::LeftButton, Qt::NoButton);
}

QString localTime(std::int64_t utc)
{
    return QDateTime::fromMSecsSinceEpoch(utc).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TEST_F(HistoryWindowTest, theLegendNamesEveryMarkAboveTheCharts)
{
    const auto window = openWindow(t0 + 9 * minute + 30'000);
    QStringList texts;
    for (const HistoryLegend::Entry &entry : window->legend()->entries())
        texts << entry.text;
    EXPECT_EQ(texts, (QStringList{"CPM, the mean of each bin", "µSv/h, the mean of each bin", "95 % interval",
                                  "the bin still being filled", "a measurement's Start", "no line: nothing measured"}));
    EXPECT_TRUE(window->legend()->isVisible());
    EXPECT_LT(window->legend()->mapTo(window.get(), QPoint(0, window->legend()->height())).y(),
              window->countRateChart()->mapTo(window.get(), QPoint(0, 0)).y());
    // Its samples in the charts' own colours.
    EXPECT_EQ(window->legend()->entries()[0].colour, window->countRateChart()->lines()[0]->pen().color());
    EXPECT_EQ(window->legend()->entries()[1].colour, window->doseChart()->lines()[0]->pen().color());
    EXPECT_EQ(window->countRateChart()->openLine()->pen().style(), HistoryChartView::openBinStyle);
}

TEST_F(HistoryWindowTest, thePointerReadsTheBinUnderItOnBothCharts)
{
    const auto window = openWindow(t0 + 9 * minute + 30'000);
    QCoreApplication::processEvents();
    const QString idle = window->pointerLabel()->text();
    EXPECT_FALSE(idle.isEmpty());

    // Minute 5: run 2's first 59 seconds, 2 pulses each, from half a second into the minute:
    // 118 counts, 120 CPM between 60/59 s times 97.67 and 141.31 counts, 0.02 µSv/h scaled alike.
    movePointer(window->doseChart(), t0 + 5 * minute + 30'000);
    EXPECT_EQ(window->pointerLabel()->text(),
              localTime(t0 + 300'500) + " to " + QDateTime::fromMSecsSinceEpoch(t0 + 6 * minute).toString("HH:mm:ss")
                  + ": 118 counts in 59 counted s; 120 (99–144) CPM; 0.0200 (0.0166–0.0240) µSv/h (95 % intervals in brackets)");
    // One hairline at that time on both charts, at one x: their plot areas are aligned.
    ASSERT_TRUE(window->countRateChart()->hairline());
    EXPECT_EQ(*window->countRateChart()->hairline(), *window->doseChart()->hairline());
    EXPECT_NEAR(window->countRateChart()->chart()->plotArea().left(), window->doseChart()->chart()->plotArea().left(), 1.0);
    EXPECT_NEAR(window->countRateChart()->chart()->plotArea().right(), window->doseChart()->chart()->plotArea().right(),
                1.0);

    // The gap, then away from the plot.
    movePointer(window->countRateChart(), t0 + 4 * minute + 10'000);
    EXPECT_EQ(window->pointerLabel()->text(),
              localTime(t0 + 4 * minute) + " to " + QDateTime::fromMSecsSinceEpoch(t0 + 5 * minute).toString("HH:mm:ss")
                  + ": nothing measured");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window->countRateChart(), &leave);
    EXPECT_EQ(window->pointerLabel()->text(), idle);
    EXPECT_FALSE(window->doseChart()->hairline());

    // The open bin says so, and follows its new seconds while pointed at.
    m_record->start(t0 + 9 * minute + 30'000);
    m_record->second(3);
    movePointer(window->countRateChart(), t0 + 9 * minute + 30'500);
    EXPECT_TRUE(window->pointerLabel()->text().endsWith(
        ": 3 counts in 1 counted s; 180 (37–526) CPM; 0.030 (0.006–0.088) µSv/h (95 % intervals in brackets) — still filling"))
        << qPrintable(window->pointerLabel()->text());
    m_record->second(3);
    EXPECT_TRUE(window->pointerLabel()->text().contains(": 6 counts in 2 counted s;"))
        << qPrintable(window->pointerLabel()->text());
}

TEST_F(HistoryWindowTest, draggingAcrossAChartZoomsInWithFinerBinsAndZoomOutGoesBack)
{
    const auto window = openWindow(t0 + 9 * minute + 30'000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->zoomOutButton()->isEnabled());
    drag(window->countRateChart(), t0 + 90'000, t0 + 5 * minute + 30'000);
    EXPECT_TRUE(window->isZoomed());
    EXPECT_TRUE(window->zoomOutButton()->isEnabled());
    EXPECT_EQ(window->span(), HistoryBins::tenMinutes);
    // Minutes 1 to 5, both charts.
    EXPECT_EQ(window->plot().fromUtcMilliseconds(), t0 + minute);
    EXPECT_EQ(window->plot().toUtcMilliseconds(), t0 + 6 * minute);
    EXPECT_EQ(window->doseChart()->timeTicks().front().utcMilliseconds, t0 + minute);
    ASSERT_EQ(window->countRateChart()->lines().size(), 2);
    EXPECT_EQ(window->countRateChart()->lines()[0]->points().first(), QPointF(double(t0 + minute), 60.0));

    // A click is no drag; a drag across a week gets the bins of its own length.
    drag(window->countRateChart(), t0 + 2 * minute, t0 + 2 * minute + 1);
    EXPECT_EQ(window->plot().fromUtcMilliseconds(), t0 + minute);
    window->zoomOutButton()->click();
    EXPECT_FALSE(window->isZoomed());
    EXPECT_EQ(window->plot().fromUtcMilliseconds(), t0);
    EXPECT_EQ(window->plot().toUtcMilliseconds(), t0 + 10 * minute);

    window->setSpan(HistoryBins::sevenDays);
    EXPECT_EQ(window->binSeconds(), 3600);
    window->zoomTo(t0 - 30 * minute, t0 + 90 * minute);
    EXPECT_EQ(window->binSeconds(), 60);
    EXPECT_EQ(window->plot().bins().size(), 120u);
    // Choosing a span leaves the zoom; so does a zoom narrower than two minutes widen to two.
    window->setSpan(HistoryBins::oneHour);
    EXPECT_FALSE(window->isZoomed());
    window->zoomTo(t0 + 2 * minute, t0 + 2 * minute + 10'000);
    EXPECT_EQ(window->plot().toUtcMilliseconds() - window->plot().fromUtcMilliseconds(), 3 * minute);
}

TEST_F(HistoryWindowTest, everythingOverTenHoursIsDrawnInFiveMinuteBinsWithDatesAcrossMidnight)
{
    const auto window = openWindow(t0 + 10 * 3600 * 1000);
    window->setSpan(HistoryWindow::everything);
    EXPECT_EQ(window->binSeconds(), 300);
    EXPECT_EQ(window->plot().fromUtcMilliseconds(), HistoryBins::binStart(t0, 300));
    // Run 1 and run 2 in two bins, the first from run 1's start, the second to run 2's last second.
    ASSERT_EQ(window->countRateChart()->lines().size(), 1);
    const QList<QPointF> line = window->countRateChart()->lines()[0]->points();
    EXPECT_EQ(line.first().x(), double(t0));
    EXPECT_EQ(line.last().x(), double(t0 + 360'500));
    // Ten hours from 22:13 UTC cross midnight wherever the clock is behind UTC or ahead of it
    // by less than 12 hours; the axis then dates its first tick and the first of the new day.
    const QDate first = QDateTime::fromMSecsSinceEpoch(window->plot().fromUtcMilliseconds()).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(window->plot().toUtcMilliseconds() - 1).date();
    int dated = 0;
    for (const QString &label : window->countRateChart()->timeTickLabels())
        dated += label.contains(QStringLiteral("<br>")) ? 1 : 0;
    EXPECT_EQ(dated, first == last ? 0 : 2);
}

TEST_F(HistoryWindowTest, switchingSpanOrInputQueriesTheRecordAgain)
{
    const auto window = openWindow(t0 + 9 * minute + 30'000);

    window->setSpan(HistoryBins::oneDay);
    EXPECT_EQ(window->binSeconds(), 300);
    EXPECT_EQ(window->plot().bins().size(), 288u);
    // t0 lies 3 minutes into its five-minute bin, which holds 119 of run 1's seconds; the
    // next holds run 1's last second and run 2 whole; the open bin after them nothing.
    ASSERT_EQ(HistoryBins::binStart(t0, 300), t0 - 3 * minute);
    const std::vector<RecordReader::Bin> &bins = window->plot().bins();
    const auto firstBin = std::find_if(bins.begin(), bins.end(), [](const RecordReader::Bin &bin) {
        return bin.startUtcMilliseconds == t0 - 3 * minute;
    });
    ASSERT_EQ(bins.end() - firstBin, 3);
    EXPECT_EQ(firstBin[0].countedSeconds, 119);
    EXPECT_EQ(firstBin[0].counts, 119);
    EXPECT_EQ(firstBin[1].countedSeconds, 61);
    EXPECT_EQ(firstBin[1].counts, 121);
    EXPECT_EQ(firstBin[2].countedSeconds, 0);
    EXPECT_EQ(window->countRateChart()->lines().size(), 1);

    window->setSpan(HistoryWindow::everything);
    // An hour at least, back to the record's first second; minute bins.
    EXPECT_EQ(window->binSeconds(), 60);
    EXPECT_LE(window->plot().fromUtcMilliseconds(), t0);
    EXPECT_EQ(window->countRateChart()->lines().size(), 2);

    window->setSource(SourceKind::Replay);
    EXPECT_TRUE(window->countRateChart()->lines().isEmpty());
    EXPECT_TRUE(window->countRateChart()->runStarts().empty());
    window->setSource(SourceKind::SoundCard);
    EXPECT_EQ(window->countRateChart()->lines().size(), 2);
}

TEST_F(HistoryWindowTest, followsTheLiveMeasurementAndCountsNoSecondTwice)
{
    const auto window = openWindow(run3);
    // Run 3 starts in minute 9 and delivers 3 pulses a second.
    m_record->start(run3);
    EXPECT_EQ(window->countRateChart()->runStarts().back(), run3);
    m_record->second(3);
    ASSERT_EQ(window->plot().bins().back().countedSeconds, 1);
    // The open bin, dashed apart from the closed ones, from the run's start to its last second.
    EXPECT_EQ(window->countRateChart()->openLine()->points(), drawnSteps({{run3, run3 + 1000, 180.0}}));
    EXPECT_EQ(window->countRateChart()->lines().size(), 2);
    m_record->second(6);
    EXPECT_EQ(window->plot().bins().back().countedSeconds, 2);
    EXPECT_EQ(window->plot().bins().back().counts, 9);
    EXPECT_EQ(window->countRateChart()->openLine()->points(), drawnSteps({{run3, run3 + 2000, 270.0}}));

    // The statistics of this run: N = 9 over 2 s, whose limits are 4.115 to 17.085 counts.
    QTableWidget *statistics = window->statistics();
    EXPECT_EQ(statistics->item(4, 0)->text(), QStringLiteral("270 (123–513)"));
    EXPECT_EQ(statistics->item(4, 1)->text(), QStringLiteral("0.045 (0.021–0.085)"));
    EXPECT_EQ(statistics->item(4, 2)->text(), QStringLiteral("9"));

    // Once the recorder has committed these seconds, the window asks the record again: the
    // open bin still holds them once.
    m_record->commit();
    window->refresh();
    EXPECT_EQ(window->plot().bins().back().countedSeconds, 2);
    EXPECT_EQ(window->plot().bins().back().counts, 9);
    EXPECT_EQ(window->countRateChart()->runStarts().size(), 3u);

    // A second in the next minute closes the bin: the span moves on by one minute.
    m_record->seconds(28, 0);
    m_record->second(1);
    EXPECT_EQ(window->plot().toUtcMilliseconds(), t0 + 11 * minute);
    EXPECT_EQ(window->plot().bins().back().countedSeconds, 1);
    EXPECT_EQ(window->plot().bins()[8].counts, 9);
    EXPECT_EQ(window->plot().bins()[8].countedSeconds, 30);
    // Minute 9 is closed, a step of its own at 9 counts in 30 s; the open minute after it steps
    // up from it, over the one second it holds.
    EXPECT_EQ(linePoints(window->countRateChart()).back(), drawnSteps({{run3, t0 + 10 * minute, 18.0}}));
    EXPECT_EQ(window->countRateChart()->openLine()->points(),
              (QList<QPointF>{QPointF(double(t0 + 10 * minute), 18.0)}
               + drawnSteps({{t0 + 10 * minute, t0 + 10 * minute + 1000, 60.0}})));

    // Stopped, the last bin is no longer open: it joins the stretch before it.
    m_record->stop();
    EXPECT_TRUE(window->countRateChart()->openLine()->points().isEmpty());
    EXPECT_EQ(linePoints(window->countRateChart()).back().last(), QPointF(double(t0 + 10 * minute + 1000), 60.0));
}

TEST_F(HistoryWindowTest, theValueScaleFollowsTheLiveSecondsToNiceNumbers)
{
    // Each live second sets the scale only when it has to move, so it must still move then: up
    // to cover the closed bins' bands and the open bin's value, on a step of 1, 2 or 5 × 10ⁿ,
    // and back down.
    const auto window = openWindow(run3);
    const auto *axis = qobject_cast<QValueAxis *>(window->countRateChart()->chart()->axes(Qt::Vertical).first());
    ASSERT_NE(axis, nullptr);
    const auto covered = [&] { return scaleTop(window->countRateChart()); };
    const auto expectNiceCover = [&](const char *when) {
        EXPECT_EQ(axis->min(), 0.0) << when;
        EXPECT_GE(axis->max(), covered() * 1.1) << when;
        const double step = axis->max() / (axis->tickCount() - 1);
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9)
            << when << ": a step of " << step;
        EXPECT_LT(axis->max(), covered() * 1.1 * 2.5) << when;
    };
    m_record->start(run3);
    m_record->second(3);
    expectNiceCover("after a quiet second");
    m_record->second(300);
    expectNiceCover("after a burst");
    const double burstTop = axis->max();
    // The next minute's bin opens quiet, and the burst's minute scrolls on: the scale follows
    // the span, not the largest it ever was.
    m_record->seconds(30, 0);
    m_record->second(1);
    window->setSpan(60);
    expectNiceCover("a minute on, over the quiet minute alone");
    EXPECT_LT(axis->max(), burstTop);
}

TEST_F(HistoryWindowTest, aLiveSecondRedrawsTheOpenBinAndLeavesTheClosedBinsAsTheyWere)
{
    const auto window = openWindow(run3);
    m_record->start(run3);
    m_record->second(3);
    HistoryChartView *chart = window->countRateChart();
    const QList<QList<QPointF>> closedBefore = linePoints(chart);
    ASSERT_FALSE(closedBefore.isEmpty());
    // Any new points given to a closed bin's line or band would redraw it.
    int closedReplaced = 0;
    for (QLineSeries *line : chart->lines())
        QObject::connect(line, &QXYSeries::pointsReplaced, [&closedReplaced] { ++closedReplaced; });
    for (QAreaSeries *band : chart->bands()) {
        for (QLineSeries *edge : {band->upperSeries(), band->lowerSeries()})
            QObject::connect(edge, &QXYSeries::pointsReplaced, [&closedReplaced] { ++closedReplaced; });
    }
    m_record->second(0);
    EXPECT_EQ(chart->openLine()->points(), drawnSteps({{run3, run3 + 2000, 90.0}}));
    m_record->second(6);
    EXPECT_EQ(chart->openLine()->points(), drawnSteps({{run3, run3 + 3000, 180.0}}));
    EXPECT_EQ(closedReplaced, 0);
    EXPECT_EQ(linePoints(chart), closedBefore);
}

TEST_F(HistoryWindowTest, aMinimisedWindowKeepsTheLiveSecondsAndDrawsThemWhenBroughtBack)
{
    const auto window = openWindow(run3);
    m_record->start(run3);
    m_record->second(3);
    HistoryChartView *chart = window->countRateChart();
    ASSERT_EQ(chart->openLine()->points(), drawnSteps({{run3, run3 + 1000, 180.0}}));
    window->setWindowState(Qt::WindowMinimized);
    m_record->second(6);
    EXPECT_EQ(chart->openLine()->points(), drawnSteps({{run3, run3 + 1000, 180.0}}));
    EXPECT_EQ(window->plot().bins().back().counts, 9);
    window->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(chart->openLine()->points(), drawnSteps({{run3, run3 + 2000, 270.0}}));
    m_record->second(0);
    EXPECT_EQ(chart->openLine()->points(), drawnSteps({{run3, run3 + 3000, 180.0}}));
}

TEST_F(HistoryWindowTest, aLiveSecondKeepsTheValueScaleWhileTheCurveFillsMoreThanHalfOfIt)
{
    // After a burst of 30 pulses, the open bin's rate comes down second by second at 3 pulses a
    // second: the scale stays while the curve, with its room above, reaches past half of it,
    // and only then comes down, to nice numbers again; it goes up at once for a burst.
    const auto window = openWindow(run3);
    auto *axis = qobject_cast<QValueAxis *>(window->countRateChart()->chart()->axes(Qt::Vertical).first());
    ASSERT_NE(axis, nullptr);
    int rangeChanges = 0;
    QObject::connect(axis, &QValueAxis::rangeChanged, [&rangeChanges] { ++rangeChanges; });
    const auto needed = [&] { return scaleTop(window->countRateChart()) * 1.1; };
    m_record->start(run3);
    m_record->second(30);
    int kept = 0;
    int lowered = 0;
    for (int second = 2; second <= 30; ++second) {
        const double before = axis->max();
        rangeChanges = 0;
        m_record->second(3);
        const double now = needed();
        EXPECT_GE(axis->max(), now) << "second " << second;
        if (now > before / 2) {
            EXPECT_EQ(rangeChanges, 0) << "second " << second;
            EXPECT_EQ(axis->max(), before) << "second " << second;
            ++kept;
        } else {
            EXPECT_LT(axis->max(), before) << "second " << second;
            EXPECT_GT(now, axis->max() / 2) << "second " << second;
            ++lowered;
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(lowered, 0);
    const double quietTop = axis->max();
    m_record->second(300);
    EXPECT_GT(axis->max(), quietTop);
    EXPECT_GE(axis->max(), needed());
}

TEST_F(HistoryWindowTest, aNewBinsWideBandLeavesTheScaleToTheClosedBins)
{
    // Minutes of 30 counts, until the fixture's runs have scrolled out of the span, then a new
    // minute's first quiet seconds: the open bin's band reaches far above the closed bins' (no
    // count in 2 s allows up to 111 CPM), and runs off the top of a scale that stays where the
    // closed bins put it.
    const auto window = openWindow(run3);
    HistoryChartView *chart = window->countRateChart();
    auto *axis = qobject_cast<QValueAxis *>(chart->chart()->axes(Qt::Vertical).first());
    ASSERT_NE(axis, nullptr);
    m_record->start(run3);
    for (int second = 0; second < 31 + 7 * 60; ++second)
        m_record->second(second % 2);
    // The first second of minute 17 moves the span on, and the scale with it.
    m_record->second(0);
    ASSERT_EQ(window->plot().fromUtcMilliseconds(), t0 + 8 * minute);
    ASSERT_EQ(window->plot().bins()[8].counts, 30);
    int rangeChanges = 0;
    QObject::connect(axis, &QValueAxis::rangeChanged, [&rangeChanges] { ++rangeChanges; });
    const double top = axis->max();
    EXPECT_GE(top, scaleTop(chart) * 1.1);
    m_record->second(0);
    EXPECT_GT(chart->openBand()->upperSeries()->points().last().y(), top);
    m_record->seconds(8, 0);
    EXPECT_EQ(rangeChanges, 0);
    EXPECT_EQ(axis->max(), top);
}

TEST_F(HistoryWindowTest, aSecondThatMovesTheScalePaintsEachChartOnce)
{
    // After a burst the open bin's rate comes down second by second at a pulse a second, and the
    // scales come down in steps, the value labels narrowing with them: each chart is still
    // painted once a second, as it ends up, never first as it was half laid out. (A second whose
    // statistics widen their table resizes the charts beside it, which lays them out once more.)
    const auto window = openWindow(run3);
    const auto valueAxis = [](HistoryChartView *chart) {
        return qobject_cast<QValueAxis *>(chart->chart()->axes(Qt::Vertical).first());
    };
    m_record->start(run3);
    m_record->second(300);
    QCoreApplication::processEvents();
    int rescaled = 0;
    for (int second = 2; second <= 30; ++second) {
        const double countRateTop = valueAxis(window->countRateChart())->max();
        const double doseTop = valueAxis(window->doseChart())->max();
        const EventCount countRatePaints(window->countRateChart()->viewport(), QEvent::Paint);
        const EventCount dosePaints(window->doseChart()->viewport(), QEvent::Paint);
        const int chartsWidth = window->countRateChart()->width();
        m_record->second(1);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        if (window->countRateChart()->width() != chartsWidth)
            continue;
        EXPECT_EQ(countRatePaints.count, 1) << "second " << second;
        EXPECT_EQ(dosePaints.count, 1) << "second " << second;
        if (valueAxis(window->countRateChart())->max() != countRateTop || valueAxis(window->doseChart())->max() != doseTop)
            ++rescaled;
    }
    EXPECT_GT(rescaled, 2);
}

TEST_F(HistoryWindowTest, statisticsShowADashWithoutSensitivityOrData)
{
    const auto window = openWindow(run3);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(window->statistics()->item(row, 0)->text(), QStringLiteral("—"));
    m_record->inputs.fields.sensitivity = "0";
    m_record->start(run3);
    m_record->second(4);
    // 4 counts in 1 s: 1.0899 to 10.2416 counts.
    EXPECT_EQ(window->statistics()->item(0, 0)->text(), QStringLiteral("240 (65–614)"));
    EXPECT_EQ(window->statistics()->item(0, 1)->text(), QStringLiteral("—"));
    EXPECT_EQ(window->statistics()->item(0, 2)->text(), QStringLiteral("4"));
    // A CPM without a dose: the dose chart has nothing in the open bin.
    EXPECT_EQ(window->countRateChart()->openLine()->points().size(), 2);
    EXPECT_TRUE(window->doseChart()->openLine()->points().isEmpty());
}

TEST_F(HistoryWindowTest, theStatisticsColumnsWidenToTheirTextsAndDoNotNarrowAgain)
{
    const auto window = openWindow(run3);
    QTableWidget *statistics = window->statistics();
    QHeaderView *header = statistics->horizontalHeader();
    const auto expectTextsFit = [&](const char *when) {
        for (int column = 0; column < statistics->columnCount(); ++column) {
            for (int row = 0; row < statistics->rowCount(); ++row) {
                EXPECT_GE(header->sectionSize(column),
                          statistics->sizeHintForIndex(statistics->model()->index(row, column)).width())
                    << when << ": row " << row << ", column " << column;
            }
        }
    };
    // The table is laid out as wide as its columns: none is cut off at its edge.
    const auto expectColumnsShown = [&](const char *when) {
        EXPECT_TRUE(waitUntil([&] { return statistics->viewport()->width() >= header->length(); }, 5000))
            << when << ": " << statistics->viewport()->width() << " px shown of " << header->length();
    };
    expectTextsFit("before Start");
    const int dashWidth = header->sectionSize(0);
    m_record->start(run3);
    m_record->second(3);
    expectTextsFit("after a second");
    // "180 (37–526)" is wider than a dash.
    EXPECT_GT(header->sectionSize(0), dashWidth);
    m_record->second(300);
    expectTextsFit("after a burst");
    expectColumnsShown("after a burst");
    QList<int> widths;
    for (int column = 0; column < statistics->columnCount(); ++column)
        widths << header->sectionSize(column);
    const QString burst = statistics->item(4, 0)->text();
    // A new run's quiet second shows shorter figures, in columns as wide as they were.
    m_record->stop();
    m_record->start(t0 + 9 * minute + 40'000);
    m_record->second(0);
    EXPECT_LT(statistics->item(4, 0)->text().size(), burst.size());
    for (int column = 0; column < statistics->columnCount(); ++column)
        EXPECT_EQ(header->sectionSize(column), widths[column]) << "column " << column;
    // Another burst, longer still: its counts widen their column again.
    m_record->seconds(3, 400);
    expectTextsFit("after a longer burst");
    EXPECT_GT(header->sectionSize(2), widths[2]);
    expectColumnsShown("after a longer burst");
}

TEST_F(HistoryWindowTest, aLiveSecondSignalsOnlyTheStatisticsCellsItChanges)
{
    const auto window = openWindow(run3);
    QTableWidget *statistics = window->statistics();
    m_record->start(run3);
    m_record->second(30);
    const auto texts = [statistics] {
        QStringList all;
        for (int row = 0; row < statistics->rowCount(); ++row) {
            for (int column = 0; column < statistics->columnCount(); ++column)
                all << statistics->item(row, column)->text();
        }
        return all;
    };
    QList<QPair<int, int>> signalled;
    bool wholeCellsOnly = true;
    QObject::connect(statistics->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                         wholeCellsOnly = wholeCellsOnly && topLeft == bottomRight;
                         signalled << qMakePair(topLeft.row(), topLeft.column());
                     });
    // A second without a pulse changes the rates of every row but none of the counts; a pulse
    // changes the counts too.
    for (const int pulses : {0, 1}) {
        const QStringList before = texts();
        signalled.clear();
        m_record->second(pulses);
        const QStringList after = texts();
        QList<QPair<int, int>> changed;
        for (int cell = 0; cell < after.size(); ++cell) {
            if (after[cell] != before[cell])
                changed << qMakePair(cell / statistics->columnCount(), cell % statistics->columnCount());
        }
        EXPECT_TRUE(wholeCellsOnly) << pulses << " pulses";
        std::sort(signalled.begin(), signalled.end());
        EXPECT_EQ(signalled, changed) << pulses << " pulses";
        const bool countsChanged = std::any_of(changed.begin(), changed.end(), [](const auto &cell) {
            return cell.second == 2;
        });
        EXPECT_EQ(countsChanged, pulses > 0) << pulses << " pulses";
    }
}

TEST_F(HistoryWindowTest, aLiveSecondThatWidensNoColumnLaysTheWindowOutNoMore)
{
    // After a burst has widened the statistics' columns, quieter seconds change their texts but
    // no width: the window around the table is not laid out again for them.
    const auto window = openWindow(run3);
    QHeaderView *header = window->statistics()->horizontalHeader();
    m_record->start(run3);
    m_record->second(300);
    m_record->seconds(10, 1);
    // What the widening laid out, and the charts' resizing after it, is done.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    QList<int> widths;
    for (int column = 0; column < header->count(); ++column)
        widths << header->sectionSize(column);
    const EventCount layouts(window.get(), QEvent::LayoutRequest);
    for (int second = 0; second < 10; ++second) {
        m_record->second(1);
        QCoreApplication::processEvents();
    }
    for (int column = 0; column < header->count(); ++column)
        ASSERT_EQ(header->sectionSize(column), widths[column]) << "column " << column;
    EXPECT_EQ(layouts.count, 0);
}

TEST_F(HistoryWindowTest, aLiveSecondPaintsTheWindowInOnePass)
{
    // A second changes the statistics and both charts' open bin: all of it is painted in one
    // pass over the window, each chart's change and the cells' together.
    const auto window = openWindow(run3);
    m_record->start(run3);
    m_record->seconds(10, 1);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    for (int second = 0; second < 5; ++second) {
        const EventCount passes(window.get(), QEvent::UpdateRequest);
        const EventCount countRatePaints(window->countRateChart()->viewport(), QEvent::Paint);
        const EventCount dosePaints(window->doseChart()->viewport(), QEvent::Paint);
        const EventCount cellPaints(window->statistics()->viewport(), QEvent::Paint);
        m_record->second(1);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(passes.count, 1) << "second " << second;
        EXPECT_EQ(countRatePaints.count, 1) << "second " << second;
        EXPECT_EQ(dosePaints.count, 1) << "second " << second;
        EXPECT_EQ(cellPaints.count, 1) << "second " << second;
    }
}

TEST(PreparedTextDelegateTest, paintsCellsAsTheStylesOwnDelegateDoes)
{
    // The statistics' figures, right-aligned as the window shows them, and text of other
    // alignments and lengths; one table painted by each delegate, pixel for pixel.
    const QStringList texts = {QStringLiteral("270 (123–513)"), QStringLiteral("—"), QStringLiteral("0.045 (0.021–0.085)"),
                               QStringLiteral("9"), QStringLiteral("1,234,567"), QString()};
    const auto paint = [&](QAbstractItemDelegate *delegate, int pointSize) {
        const Qt::Alignment alignments[] = {Qt::AlignRight | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignTop,
                                            Qt::AlignHCenter | Qt::AlignBottom};
        QTableWidget table(int(texts.size()), 3);
        QFont font = table.font();
        font.setPointSize(pointSize);
        table.setFont(font);
        for (int row = 0; row < texts.size(); ++row) {
            for (int column = 0; column < 3; ++column) {
                auto *item = new QTableWidgetItem(texts[row]);
                item->setTextAlignment(alignments[column]);
                table.setItem(row, column, item);
            }
        }
        if (delegate)
            table.setItemDelegate(delegate);
        table.resizeColumnsToContents();
        // Room to align in, an odd number of pixels of it.
        for (int column : {0, 2})
            table.horizontalHeader()->resizeSection(column, table.horizontalHeader()->sectionSize(column) + 17);
        table.verticalHeader()->resizeSection(1, 41);
        table.resize(560, 300);
        return table.grab().toImage();
    };
    // The same delegate in another font lays its texts out again.
    PreparedTextDelegate prepared;
    for (const int pointSize : {9, 14}) {
        const QImage styled = paint(nullptr, pointSize);
        ASSERT_FALSE(styled.isNull());
        EXPECT_EQ(paint(&prepared, pointSize), styled) << pointSize << " pt";
    }
}

TEST_F(HistoryWindowTest, exportsTheSpanOnViewAndShowsAFailurePlainly)
{
    const auto window = openWindow(t0 + 9 * minute + 30'000);
    ASSERT_NE(window->exportAction(), nullptr);
    EXPECT_EQ(window->exportAction()->text(), QStringLiteral("&Export CSV…"));

    // The minutes on view that hold something: 0, 1, 2, 5 and 6; then only minute 6 once the
    // span is the last ten minutes of a later time.
    const struct
    {
        std::int64_t now;
        int rows;
    } cases[] = {{t0 + 9 * minute + 30'000, 5}, {t0 + 15 * minute + 30'000, 1}};
    for (const auto &c : cases) {
        m_record->now = c.now;
        window->refresh();
        const QString path = m_directory.filePath(QStringLiteral("minutes.csv"));
        ASSERT_TRUE(exportAndWait(*window, path, CsvExporter::Rows::Minutes));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines[0].contains(CsvExporter::minutesHeader));
        EXPECT_EQ(lines.size(), c.rows + 2) << c.now; // the header, the rows, and "" after the last line end
    }

    // Seconds of another input: that input has none, so nothing is written, and the window
    // says what the record holds instead.
    window->setSource(SourceKind::Simulation);
    const QString empty = m_directory.filePath(QStringLiteral("seconds.csv"));
    EXPECT_FALSE(exportAndWait(*window, empty, CsvExporter::Rows::Seconds));
    EXPECT_FALSE(QFile::exists(empty));
    EXPECT_EQ(QDir(m_directory.filePath(QString())).entryList({QStringLiteral("seconds*")}, QDir::Files),
              QStringList());
    auto *nothing = window->findChild<QMessageBox *>(QStringLiteral("exportFailure"));
    ASSERT_NE(nothing, nullptr);
    EXPECT_TRUE(nothing->text().contains(QStringLiteral("no seconds of simulation runs"))) << nothing->text().toStdString();
    EXPECT_TRUE(nothing->text().contains(QStringLiteral("it holds 2 sound-card runs"))) << nothing->text().toStdString();
    delete nothing;

    // A folder that is not there: nothing written, and the window says why.
    const QString nowhere = m_directory.filePath(QStringLiteral("missing/out.csv"));
    EXPECT_FALSE(window->exportCsv(nowhere, CsvExporter::Rows::Seconds));
    EXPECT_FALSE(QFile::exists(nowhere));
    auto *box = window->findChild<QMessageBox *>(QStringLiteral("exportFailure"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains(QStringLiteral("out.csv"))) << box->text().toStdString();
    EXPECT_GT(box->text().split(QLatin1Char('\n')).value(1).size(), 0) << "no reason given";
    delete box;

    // The record itself as the output: refused, and the record left as it was.
    QFile record(m_record->recorder->path());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray before = record.readAll();
    record.close();
    EXPECT_FALSE(window->exportCsv(m_record->recorder->path(), CsvExporter::Rows::Seconds));
    EXPECT_FALSE(window->isExporting());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), before);
    box = window->findChild<QMessageBox *>(QStringLiteral("exportFailure"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("is the record itself"))) << box->text().toStdString();
}

TEST_F(HistoryWindowTest, exportsTheSecondsTheRecorderHasNotCommittedYet)
{
    // A third run whose last 5 seconds are still in the recorder's batch when the export begins.
    m_record->start(t0 + 8 * minute);
    m_record->seconds(25, 3);
    const auto window = openWindow(m_record->now);
    window->setRecorder(m_record->recorder.get());
    const QString path = m_directory.filePath(QStringLiteral("seconds.csv"));
    ASSERT_TRUE(exportAndWait(*window, path, CsvExporter::Rows::Seconds));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast(); // "" after the last line end
    // The span on view (minutes -1 to 8) holds every second: the 120 of run 1, the 60 of
    // run 2 and the 25 of run 3, the last of them the one that ended now.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.size(), 1 + 120 + 60 + 25);
    EXPECT_TRUE(lines.last().startsWith(QDateTime::fromMSecsSinceEpoch(m_record->now, QTimeZone::utc())
                                            .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
                                            .toLatin1()))
        << lines.last().toStdString();
    m_record->stop();
}

TEST_F(HistoryWindowTest, aCancelledExportLeavesNoFileAndTheWindowGoesOn)
{
    const auto window = openWindow(t0 + 9 * minute + 30'000);
    const QString path = m_directory.filePath(QStringLiteral("cancelled.csv"));
    const QDir folder(m_directory.filePath(QString()));
    ASSERT_TRUE(window->exportCsv(path, CsvExporter::Rows::Seconds));
    ASSERT_TRUE(window->isExporting());
    EXPECT_FALSE(window->exportAction()->isEnabled());
    // Being written, not yet under its name.
    EXPECT_FALSE(QFile::exists(path));
    const QPointer<QProgressDialog> progress = window->exportProgress();
    ASSERT_NE(progress, nullptr);
    auto *cancel = progress->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_FALSE(window->isExporting());
    EXPECT_EQ(folder.entryList({QStringLiteral("cancelled*")}, QDir::Files), QStringList());
    EXPECT_TRUE(window->exportAction()->isEnabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(progress.isNull());
    EXPECT_EQ(window->findChild<QMessageBox *>(QStringLiteral("exportFailure")), nullptr) << "a cancel is no failure";
    // A later export of the same file goes through.
    EXPECT_TRUE(exportAndWait(*window, path, CsvExporter::Rows::Seconds));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(HistoryWindowTest, aRecordThatCannotBeQueriedIsSaidSoNotDrawnAsEmpty)
{
    const auto window = openWindow(t0 + 9 * minute + 30'000);
    ASSERT_FALSE(window->countRateChart()->lines().isEmpty());
    RawRecord(m_record->recorder->path()).rows(QStringLiteral("DROP TABLE minutes"));
    window->refresh();
    const auto *status = window->findChild<QLabel *>(QStringLiteral("recordStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains(QLatin1String("cannot be read"))) << status->text().toStdString();
    EXPECT_TRUE(window->countRateChart()->lines().isEmpty());
}

TEST_F(HistoryWindowTest, withoutAUsableRecordItShowsWhatItSeesLive)
{
    QFile foreign(m_directory.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("not a record\n");
    foreign.close();
    const struct
    {
        QString path;
        const char *status;
    } cases[] = {{QString(), "Not recording"},
                 {foreign.fileName(), "cannot be read"},
                 {m_directory.filePath(QStringLiteral("later.sqlite")), "nothing recorded yet"}};
    for (const auto &c : cases) {
        m_record->now = run3;
        HistoryWindow window(*m_record->session, c.path, SourceKind::SoundCard);
        window.setWallClock([this] { return m_record->now; });
        window.setSpan(HistoryBins::tenMinutes);
        window.show();
        const auto *status = window.findChild<QLabel *>(QStringLiteral("recordStatus"));
        ASSERT_NE(status, nullptr);
        EXPECT_TRUE(status->text().contains(QLatin1String(c.status))) << status->text().toStdString();
        // The recorded runs are not there; the live seconds are.
        EXPECT_TRUE(window.countRateChart()->lines().isEmpty());
        m_record->start(m_record->now);
        m_record->seconds(2, 3);
        EXPECT_EQ(window.countRateChart()->openLine()->points(),
                  drawnSteps({{run3, t0 + 9 * minute + 31'000, 180.0}}));
        EXPECT_EQ(window.countRateChart()->runStarts(), std::vector<std::int64_t>{run3});
        m_record->stop();
    }
    QFile unchanged(foreign.fileName());
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    EXPECT_EQ(unchanged.readAll(), QByteArray("not a record\n"));
}

TEST_F(HistoryWindowTest, opensFromTheViewMenuOnceAndLeavesTheClientAreaAsItWas)
{
    Station station(m_record->capture);
    Form1 window(station);
    window.setChartWindows(&LinkedChartWindows::instance());
    window.setHistoryRecord(m_record->recorder->path(), SourceKind::SoundCard);
    window.show();
    const QSize clientSize = window.clientArea()->size();
    const QRect startGeometry = window.cmdRec->geometry();
    const QSize windowSize = window.size();

    QAction *history = nullptr;
    for (QAction *action : window.viewMenu()->actions()) {
        if (action->objectName() == QStringLiteral("historyAction"))
            history = action;
    }
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->text(), QStringLiteral("&History…"));
    EXPECT_EQ(window.historyWindow(), nullptr);
    history->trigger();
    HistoryWindow *opened = window.historyWindow();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_TRUE(opened->isWindow());
    EXPECT_EQ(opened->source(), SourceKind::SoundCard);
    opened->close();
    history->trigger();
    EXPECT_EQ(window.historyWindow(), opened);
    EXPECT_TRUE(opened->isVisible());

    EXPECT_EQ(window.clientArea()->size(), clientSize);
    EXPECT_EQ(window.clientArea()->size(),
              QSize(Twips::toPixels(6600, window.logicalDpiX()), Twips::toPixels(3135, window.logicalDpiY())));
    EXPECT_EQ(window.cmdRec->geometry(), startGeometry);
    EXPECT_EQ(window.size(), windowSize);

    // Closing the measurement window closes the history with it.
    window.close();
    EXPECT_FALSE(opened->isVisible());
}

// Chart windows that cannot be had (the program's module missing or broken).
class RefusedChartWindows : public ChartWindows
{
public:
    HistoryWindow *openHistory(MeasurementSession &, const HistoryStart &, QWidget *, QString *why) override
    {
        *why = QStringLiteral("no charts here");
        return nullptr;
    }
    std::int64_t historySpan(const HistoryWindow &) override { return 0; }
    void setHistorySpan(HistoryWindow &, std::int64_t) override {}
    SuggestionDialog *openSuggestion(MeasurementSession &, std::function<void(const ThresholdSuggestion::Settings &)>,
                                     QWidget *, QString *why) override
    {
        *why = QStringLiteral("no charts here");
        return nullptr;
    }
};

// The history and the suggestion refused: each says so in a box with the reason, without
// blocking, and opens nothing, the measurement window staying; a window with no chart windows
// at all refuses the same way.
TEST_F(HistoryWindowTest, chartsThatCannotBeHadAreSaidAndOpenNothing)
{
    RefusedChartWindows refused;
    for (ChartWindows *charts : {static_cast<ChartWindows *>(&refused), static_cast<ChartWindows *>(nullptr)}) {
        Station station(m_record->capture);
        Form1 window(station);
        window.setChartWindows(charts);
        window.show();
        EXPECT_EQ(window.showHistory(), nullptr);
        EXPECT_EQ(window.historyWindow(), nullptr);
        window.suggestAction()->trigger();
        EXPECT_EQ(window.suggestionDialog(), nullptr);
        const QList<QMessageBox *> boxes = window.findChildren<QMessageBox *>(QStringLiteral("chartsMissingBox"));
        ASSERT_EQ(boxes.size(), 2);
        for (const QMessageBox *box : boxes) {
            EXPECT_TRUE(box->isVisible());
            EXPECT_EQ(box->informativeText(), charts ? QStringLiteral("no charts here") : QString());
        }
        EXPECT_TRUE(window.isVisible());
        window.close();
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Numbers as the tests spell them, whatever the machine's locale.
    QLocale::setDefault(QLocale::c());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
