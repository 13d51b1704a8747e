#include "AlarmDialog.h"
#include "FakeCapture.h"
#include "Form1.h"
#include "HistoryWindow.h"
#include "LinkedChartWindows.h"
#include "SoundCardCapture.h"
#include "Station.h"
#include "TestSupport.h"
#include "TubePresets.h"
#include "WindowMemory.h"
#include "WindowSettings.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The window's settings kept from one launch to the next, in a file of the test's own; each
// "launch" is a station and a window made afresh.
class WindowSettingsTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_directory.isValid()); }

    QString settingsPath() const { return m_directory.filePath(QStringLiteral("config/kovarin/kovarin.conf")); }
    // What a user types: the text, and the edit the window hears of.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setText(text);
        emit field->textEdited(text);
    }
    static QAction *preset(Form1 &window, std::string_view name)
    {
        for (std::size_t i = 0; i < TubePresets::all.size(); ++i) {
            if (TubePresets::all[i].name == name)
                return window.presetActions().at(qsizetype(i));
        }
        return nullptr;
    }
    // Settings → Alarms…, with `levels` and the sound entered and OK pressed.
    static void chooseAlarms(Form1 &window, const StationWatch::Settings &levels, bool sound)
    {
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<AlarmDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->warnLevelBox()->setValue(levels.warnLevel);
            dialog->alertLevelBox()->setValue(levels.alertLevel);
            dialog->windowBox()->setCurrentIndex(dialog->windowBox()->findData(qint64(levels.windowSeconds)));
            dialog->soundBox()->setChecked(sound);
            dialog->accept();
        });
        window.alarmsAction()->trigger();
    }

    WorkingDirectory m_directory;
};

// No file yet: the window starts exactly as it always did, and nothing is written until the
// user changes something.
TEST_F(WindowSettingsTest, aFreshInstallStartsWithTheWindowsOwnDefaults)
{
    FakeCapture capture;
    Station station(capture);
    Form1 window(station);
    const WindowMemory memory(window, settingsPath());
    EXPECT_EQ(window.thresholdField()->text(), QStringLiteral("30"));
    EXPECT_EQ(window.deadBandField()->text(), QStringLiteral("3"));
    EXPECT_EQ(window.sampleStepField()->text(), QStringLiteral("5"));
    EXPECT_EQ(window.sensitivityField()->text(), QString());
    EXPECT_TRUE(window.customPresetAction()->isChecked());
    EXPECT_FALSE(window.deadTimeSeconds());
    EXPECT_FALSE(window.invertAction()->isChecked());
    EXPECT_EQ(window.stationWatch().settings().warnLevel, StationWatch::Settings().warnLevel);
    EXPECT_EQ(window.keptSettings(), WindowSettings());
    EXPECT_FALSE(QFile::exists(settingsPath()));
}

// What the user chose is there at the next launch: the four fields, the preset and its dead
// time, the inversion, the alarms and their sound, the history's span, the window's place.
TEST_F(WindowSettingsTest, keepsWhatTheUserChoseForTheNextLaunch)
{
    {
        FakeCapture capture;
        Station station(capture);
        Form1 window(station);
        window.setChartWindows(&LinkedChartWindows::instance());
        const WindowMemory memory(window, settingsPath());
        window.show();
        preset(window, "LND 712")->trigger();
        type(window.thresholdField(), QStringLiteral("40"));
        type(window.deadBandField(), QStringLiteral("-2"));
        type(window.sampleStepField(), QStringLiteral("2"));
        window.invertAction()->trigger();
        chooseAlarms(window, {1.0, 5.0, 900}, false);
        window.showHistory()->setSpan(HistoryBins::sevenDays);
        window.move(window.pos() + QPoint(40, 30));
        QCoreApplication::processEvents();
        window.close();
    }
    ASSERT_TRUE(QFile::exists(settingsPath()));
    FakeCapture capture;
    Station station(capture);
    Form1 window(station);
    window.setChartWindows(&LinkedChartWindows::instance());
    const WindowMemory memory(window, settingsPath());
    EXPECT_EQ(window.thresholdField()->text(), QStringLiteral("40"));
    EXPECT_EQ(window.deadBandField()->text(), QStringLiteral("-2"));
    EXPECT_EQ(window.sampleStepField()->text(), QStringLiteral("2"));
    EXPECT_EQ(window.sensitivityField()->text(), QStringLiteral("1.8"));
    EXPECT_TRUE(preset(window, "LND 712")->isChecked());
    ASSERT_TRUE(window.deadTimeSeconds());
    EXPECT_DOUBLE_EQ(*window.deadTimeSeconds(), 90e-6);
    EXPECT_TRUE(window.invertAction()->isChecked());
    EXPECT_EQ(window.stationWatch().settings().warnLevel, 1.0);
    EXPECT_EQ(window.stationWatch().settings().alertLevel, 5.0);
    EXPECT_EQ(window.stationWatch().settings().windowSeconds, 900);
    EXPECT_FALSE(window.alarmSound());
    EXPECT_EQ(window.showHistory()->span(), HistoryBins::sevenDays);
    EXPECT_TRUE(WindowSettings::read(settingsPath()).places.contains(QStringLiteral("Form1")));
    // The session counts with what was kept.
    const MeasurementSession::Inputs inputs = window.session().currentInputs();
    EXPECT_EQ(inputs.fields.threshold, "40");
    EXPECT_TRUE(inputs.invertInput);
}

// An option given on the command line wins over what was kept, and what was kept stays kept
// for a launch without it, unless the user changes it in the window.
TEST_F(WindowSettingsTest, theCommandLineWinsOverWhatIsKeptWithoutForgettingIt)
{
    WindowSettings kept;
    kept.device = QStringLiteral("usb-card");
    kept.alarms = {1.0, 5.0, 3600};
    kept.alarmSound = false;
    ASSERT_TRUE(kept.write(settingsPath()).isEmpty());

    SoundCardCapture given(QStringLiteral("from-the-command-line"));
    StationSettings settings;
    settings.alarms = {0.7, 2.0, 60};
    Station station(given, settings);
    Form1 window(station);
    const WindowMemory memory(window, settingsPath(), {true, true, false});
    EXPECT_EQ(given.deviceText(), QStringLiteral("from-the-command-line"));
    EXPECT_EQ(window.stationWatch().settings().warnLevel, 0.7);
    EXPECT_FALSE(window.alarmSound()); // not given: as kept
    type(window.thresholdField(), QStringLiteral("35"));
    const WindowSettings written = WindowSettings::read(settingsPath());
    EXPECT_EQ(written.threshold, QStringLiteral("35"));
    EXPECT_EQ(written.device, QStringLiteral("usb-card"));
    EXPECT_EQ(written.alarms.warnLevel, 1.0);

    // Without the command line's device, the kept one is measured from.
    SoundCardCapture plain{QString()};
    Station plainStation(plain);
    Form1 plainWindow(plainStation);
    const WindowMemory plainMemory(plainWindow, settingsPath());
    EXPECT_EQ(plain.deviceText(), QStringLiteral("usb-card"));
}

// Settings → Reset to defaults, once confirmed, goes back to what a fresh install starts with,
// in the window and in the file.
TEST_F(WindowSettingsTest, resetToDefaultsReturnsToAFreshInstall)
{
    FakeCapture capture;
    Station station(capture);
    Form1 window(station);
    const WindowMemory memory(window, settingsPath());
    window.show();
    preset(window, "SBM-20")->trigger();
    type(window.thresholdField(), QStringLiteral("45"));
    window.invertAction()->trigger();
    chooseAlarms(window, {2.0, 8.0, 60}, true);
    window.close();
    ASSERT_NE(WindowSettings::read(settingsPath()), WindowSettings());

    window.show();
    QTimer::singleShot(0, [] {
        auto *question = qApp->findChild<QMessageBox *>(QStringLiteral("resetSettingsQuestion"));
        if (!question)
            for (QWidget *top : QApplication::topLevelWidgets())
                if (!question)
                    question = top->findChild<QMessageBox *>(QStringLiteral("resetSettingsQuestion"));
        ASSERT_NE(question, nullptr);
        question->button(QMessageBox::Yes)->click();
    });
    window.resetSettingsAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return window.thresholdField()->text() == QStringLiteral("30"); }, 2000));
    EXPECT_EQ(window.keptSettings(), WindowSettings());
    EXPECT_TRUE(window.customPresetAction()->isChecked());
    EXPECT_EQ(window.stationWatch().settings().alertLevel, StationWatch::Settings().alertLevel);
    WindowSettings written = WindowSettings::read(settingsPath());
    written.places.clear(); // the window was shown again since
    EXPECT_EQ(written, WindowSettings());
}

// The file is shared with what others keep there (the calibrated tubes, the figures window's
// dates): writing the window's settings leaves those as they were.
TEST_F(WindowSettingsTest, writingKeepsWhatOthersKeepInTheSameFile)
{
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    {
        QSettings file(settingsPath(), QSettings::IniFormat);
        file.setValue(QStringLiteral("figures/doseSinceUtcMilliseconds"), qint64(1'700'000'000'000));
    }
    WindowSettings kept;
    kept.deadTimeSeconds = 90e-6;
    ASSERT_TRUE(kept.write(settingsPath()).isEmpty());
    kept.deadTimeSeconds.reset();
    ASSERT_TRUE(kept.write(settingsPath()).isEmpty());
    EXPECT_EQ(WindowSettings::read(settingsPath()), kept);
    const QSettings file(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("figures/doseSinceUtcMilliseconds")).toLongLong(), 1'700'000'000'000);
}

// A file edited by hand, or left by another version: what cannot be used is read as its
// default, and the rest as kept.
TEST_F(WindowSettingsTest, keptValuesThatCannotBeUsedAreReadAsTheirDefaults)
{
    {
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        QSettings file(settingsPath(), QSettings::IniFormat);
        file.setValue(QStringLiteral("fields/threshold"), QStringLiteral("44"));
        file.setValue(QStringLiteral("tube/preset"), QStringLiteral("no such tube"));
        file.setValue(QStringLiteral("tube/deadTimeSeconds"), 1.0);
        file.setValue(QStringLiteral("alarms/warnLevel"), 5.0);
        file.setValue(QStringLiteral("alarms/alertLevel"), 1.0);
        file.setValue(QStringLiteral("history/span"), 12345);
    }
    const WindowSettings read = WindowSettings::read(settingsPath());
    WindowSettings expected;
    expected.threshold = QStringLiteral("44");
    expected.preset = QStringLiteral("no such tube");
    EXPECT_EQ(read, expected);
    // A tube the window does not have is Custom there.
    FakeCapture capture;
    Station station(capture);
    Form1 window(station);
    const WindowMemory memory(window, settingsPath());
    EXPECT_TRUE(window.customPresetAction()->isChecked());
    EXPECT_EQ(window.thresholdField()->text(), QStringLiteral("44"));
}

// The simulated tube starts with a preset's sensitivity, so that Start just works; the sound
// card waits for the user's own.
TEST_F(WindowSettingsTest, aSimulatedTubeStartsWithAPresetSoStartJustWorks)
{
    FakeCapture capture;
    capture.kind = SourceKind::Simulation;
    Station station(capture);
    Form1 window(station);
    window.startSimulationWithAPreset();
    EXPECT_EQ(window.sensitivityField()->text(), QStringLiteral("2.2"));
    EXPECT_TRUE(window.presetActions().front()->isChecked());
    window.startButton()->click();
    EXPECT_TRUE(capture.calls.contains(QStringLiteral("StartCapture")));

    FakeCapture soundCard;
    Station cardStation(soundCard);
    Form1 cardWindow(cardStation);
    cardWindow.startSimulationWithAPreset();
    EXPECT_TRUE(cardWindow.sensitivityField()->text().isEmpty());
}

} // namespace
