#include "CalibrationDialog.h"
#include "CustomTubes.h"
#include "FakeCapture.h"
#include "FiguresWindow.h"
#include "Form1.h"
#include "Station.h"
#include "RecordFigures.h"
#include "WindowSettings.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The window's figures and calibration, with the window's settings in a folder of the test's
// own rather than the user's.
class FiguresWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        ASSERT_TRUE(m_config.isValid());
        m_previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        open();
    }
    void TearDown() override
    {
        m_window.reset();
        m_station.reset();
        qputenv("XDG_CONFIG_HOME", m_previousConfig);
    }
    // A station on the fake input (with `settings`) and its window, as at a start.
    void open(const StationSettings &settings = {})
    {
        m_window.reset();
        m_station = std::make_unique<Station>(m_capture, settings);
        m_window = std::make_unique<Form1>(*m_station);
    }
    void start()
    {
        QCoreApplication::processEvents();
        m_window->Text7->setText(QStringLiteral("100"));
        m_window->cmdRec->click();
        QCoreApplication::processEvents();
    }
    void seconds(int count, int pulses)
    {
        for (int s = 0; s < count; ++s)
            m_capture.returnBuffer(std::int16_t(m_returned++ % FakeCapture::bufferTotal), secondWithPulses(pulses));
    }

    WorkingDirectory m_directory;
    QTemporaryDir m_config;
    QByteArray m_previousConfig;
    FakeCapture m_capture;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<Form1> m_window;
    int m_returned = 0;
};

TEST_F(FiguresWindowTest, aCheckSourceCalibrationIsKeptAsATubeAndTakenIntoUse)
{
    start();
    CalibrationDialog *dialog = m_window->showCalibration();
    dialog->sourceDoseBox()->setValue(2.5);
    dialog->sourceUncertaintyBox()->setValue(5.0);
    dialog->sourceDistanceBox()->setValue(10.0);
    dialog->tubeDistanceBox()->setValue(10.0);
    dialog->distanceUncertaintyBox()->setValue(0.0);
    dialog->backgroundButton()->setChecked(true);
    seconds(600, 1);
    dialog->sourceButton()->setChecked(true);
    EXPECT_FALSE(dialog->backgroundButton()->isChecked()); // one counting at a time
    seconds(300, 12);
    // Worked by hand: 11 cps net over 2.5 µSv/h is 4.4 cps per µSv/h; counting
    // √(12/300 + 1/600)/11 = 1.856 %, with the source's 5 %: 5.333 %; the ±5 % wanted is reached.
    ASSERT_TRUE(dialog->result());
    EXPECT_NEAR(dialog->result()->countsPerSecondPerMicrosievertPerHour, 4.4, 1e-9);
    EXPECT_NEAR(dialog->result()->countingRelativeUncertainty, 0.0185567, 1e-6);
    EXPECT_NEAR(dialog->result()->relativeUncertainty, 0.0533325, 1e-6);
    EXPECT_TRUE(dialog->sourceLabel()->text().contains(CalibrationDialog::tr("±%1 % reached").arg(QStringLiteral("5.0"))))
        << qPrintable(dialog->sourceLabel()->text());

    ASSERT_TRUE(dialog->saveAs(QStringLiteral("Attic SBM-20")));
    const QList<CustomTubes::Tube> kept = CustomTubes::load();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].name, QStringLiteral("Attic SBM-20"));
    EXPECT_NEAR(kept[0].sensitivity, 4.4, 1e-9);
    EXPECT_EQ(kept[0].isotope, QStringLiteral("Cs-137"));
    EXPECT_TRUE(QFile::exists(m_config.filePath(QStringLiteral("kovarin/kovarin.conf"))));
    // The window's own saving, and a reset to defaults, keep the tubes.
    ASSERT_TRUE(WindowSettings().write(CustomTubes::settingsPath()).isEmpty());
    EXPECT_EQ(CustomTubes::load().size(), 1);
    // Offered in the preset menu, and in use: its sensitivity typed in, its uncertainty known.
    EXPECT_EQ(m_window->Text7->text(), QStringLiteral("4.4"));
    EXPECT_NEAR(m_window->sensitivityUncertainty(), 0.0533325, 1e-6);
    // A new window (the next start) offers it again.
    open();
    bool offered = false;
    for (QAction *action : m_window->presetActions())
        offered = offered || action->text().startsWith(QStringLiteral("Attic SBM-20"));
    EXPECT_TRUE(offered);
}

TEST_F(FiguresWindowTest, netRatesAndAPrecisionThatStopsTheMeasurement)
{
    // A background of 30 CPM over 7 days; the tube counts 60 CPM.
    m_window->session().setBackground(NetRate::Counting{302'400, 604'800.0});
    FiguresWindow *figures = m_window->showFigures();
    figures->precisionBox()->setCurrentIndex(figures->precisionBox()->findData(0.2));
    QStringList said;
    QObject::connect(figures, &FiguresWindow::precisionReached, [&said](const QString &message) { said << message; });
    start();
    seconds(60, 1);
    // The minute: 30 ± 7.75 CPM net, y* 9.01, y# 20.72: above.
    EXPECT_EQ(figures->netTable()->item(0, 1)->text(), QStringLiteral("9.01"));
    EXPECT_EQ(figures->netTable()->item(0, 2)->text(), QStringLiteral("20.72"));
    EXPECT_EQ(figures->netTable()->item(0, 3)->text(), FiguresWindow::tr("above background"));
    EXPECT_TRUE(figures->backgroundLabel()->text().contains(QStringLiteral("30.00")));
    EXPECT_FALSE(m_capture.calls.contains(QStringLiteral("StopCapture")));
    // ±20 % takes 102 counts: the 102nd second stops the measurement, and says so once.
    seconds(41, 1);
    EXPECT_FALSE(m_capture.calls.contains(QStringLiteral("StopCapture")));
    seconds(1, 1);
    EXPECT_TRUE(m_capture.calls.contains(QStringLiteral("StopCapture")));
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(figures->precisionLabel()->text(), said[0]);
    EXPECT_TRUE(said[0].contains(QStringLiteral("102"))) << qPrintable(said[0]);
    seconds(1, 1);
    EXPECT_EQ(said.size(), 1);
    // No record: no dose received, and no start date to move.
    EXPECT_EQ(figures->doseTable()->item(0, 0)->text(), FiguresWindow::tr("—"));
    EXPECT_FALSE(figures->startDateButton()->isEnabled());
}

TEST_F(FiguresWindowTest, theStartDateAndTheBackgroundSpanAreKeptForTheNextStart)
{
    StationSettings settings;
    settings.recordFile = m_directory.filePath(QStringLiteral("record.sqlite"));
    open(settings);
    ASSERT_TRUE(m_station->figures());
    FiguresWindow *window = m_window->showFigures();
    EXPECT_TRUE(window->startDateButton()->isEnabled());
    window->setStartDate(1'700'000'000'000);
    window->setBackgroundSpan(std::pair<std::int64_t, std::int64_t>{1'690'000'000'000, 1'690'604'800'000});
    EXPECT_EQ(m_station->figures()->settings().doseSinceUtcMilliseconds, 1'700'000'000'000);
    EXPECT_EQ(m_station->figures()->settings().backgroundFromUtcMilliseconds, 1'690'000'000'000);
    // The window's own saving keeps them beside its settings.
    ASSERT_TRUE(WindowSettings().write(CustomTubes::settingsPath()).isEmpty());

    // The next start: the kept ones are applied, unless the command line gave its own.
    open(settings);
    EXPECT_EQ(m_station->figures()->settings().doseSinceUtcMilliseconds, 1'700'000'000'000);
    EXPECT_EQ(m_station->figures()->settings().backgroundToUtcMilliseconds, 1'690'604'800'000);
    settings.figures.doseSinceUtcMilliseconds = 1'600'000'000'000;
    open(settings);
    EXPECT_EQ(m_station->figures()->settings().doseSinceUtcMilliseconds, 1'600'000'000'000);

    // Back to the last days.
    m_window->showFigures()->setBackgroundSpan(std::nullopt);
    EXPECT_FALSE(FiguresWindow::savedBackgroundSpan());
    EXPECT_FALSE(m_station->figures()->settings().backgroundFromUtcMilliseconds);
}

} // namespace
