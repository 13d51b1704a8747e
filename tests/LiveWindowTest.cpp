// The measurement window on a real sound input, run by tests/e2e/pulse_faults.sh against its
// private sound server; KOVARIN_PULSE_CONTROL names the script that breaks and mends it.
// The window gets a lost input back by itself, as the program sets it up to.

#include "Form1.h"
#include "SoundCardCapture.h"
#include "TestSupport.h"
#include "WindowLanguage.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString controlScript()
{
    return qEnvironmentVariable("KOVARIN_PULSE_CONTROL");
}

void control(const QString &command)
{
    ASSERT_EQ(QProcess::execute(controlScript(), {command}), 0) << qPrintable(command);
}

int recordingStreams()
{
    QProcess count;
    count.start(controlScript(), {QStringLiteral("count-streams")});
    count.waitForFinished(10000);
    return count.readAllStandardOutput().trimmed().toInt();
}

// A window measuring the private server's default input, with the signal written into it.
class LiveWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(controlScript().isEmpty()) << "run through pulse_faults.sh";
        m_capture.setRecovering(true);
        m_station = std::make_unique<Station>(m_capture);
        m_window = std::make_unique<Form1>(*m_station);
        m_window->show();
        m_window->Text7->setText(QStringLiteral("100"));
        QObject::connect(&m_window->session(), &MeasurementSession::inputInterrupted, [this] { ++m_interruptions; });
        m_window->cmdRec->click();
        ASSERT_TRUE(waitUntil([this] { return capturing(); }, 10000));
        startWriter();
        ASSERT_TRUE(waitUntil([this] { return elapsed() >= 2; }, 15000));
    }
    void TearDown() override
    {
        m_window->cmdStop->click();
        EXPECT_TRUE(waitUntil([this] { return m_window->cmdRec->isEnabled(); }, 10000));
        stopWriter();
        m_window.reset();
        EXPECT_TRUE(waitUntil([] { return recordingStreams() == 0; }, 5000)) << "a stream was left behind";
    }

    bool capturing() const { return !m_window->cmdRec->isEnabled() && m_window->cmdStop->isEnabled(); }
    int elapsed() const { return m_window->Text1->text().toInt(); }
    QString redLine() const { return m_window->soundLostLabel->isVisible() ? m_window->soundLostLabel->text() : QString(); }
    bool interrupted() const { return redLine() == QStringLiteral("入力が途切れました。再接続しています"); }

    void startWriter() { m_writer.start(controlScript(), {QStringLiteral("write")}); }
    void stopWriter()
    {
        m_writer.kill();
        m_writer.waitForFinished(5000);
    }
    // The measurement goes on: seconds come again, and the gap is reported on the red line.
    void expectMeasuringAgainAfter(int secondsBefore)
    {
        EXPECT_TRUE(waitUntil([&] { return elapsed() >= secondsBefore + 3; }, 60000)) << "elapsed " << elapsed();
        EXPECT_TRUE(capturing());
        EXPECT_TRUE(waitUntil([&] { return redLine().startsWith(QStringLiteral("音声の欠落：")); }, 15000))
            << qPrintable(redLine());
        EXPECT_EQ(recordingStreams(), 1);
    }

    SoundCardCapture m_capture;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<Form1> m_window;
    QProcess m_writer;
    int m_interruptions = 0;
};

TEST_F(LiveWindow, theServerKilledAndStartedAgainIsRecoveredWithTheGapReported)
{
    stopWriter();
    control(QStringLiteral("kill-server"));
    ASSERT_TRUE(waitUntil([this] { return interrupted(); }, 15000)) << qPrintable(redLine());
    EXPECT_TRUE(capturing()) << "the measurement goes on while the input is tried again";
    const int secondsBefore = elapsed();
    runEventsFor(8000); // several attempts, each bounded, with a growing wait between them
    EXPECT_EQ(elapsed(), secondsBefore);
    EXPECT_LE(m_interruptions, 2) << "one message for each change, not one per attempt";
    EXPECT_TRUE(m_window->findChildren<QMessageBox *>().isEmpty()) << "no box for a station to dismiss";

    control(QStringLiteral("start-server"));
    startWriter();
    expectMeasuringAgainAfter(secondsBefore);
}

TEST_F(LiveWindow, aSilentInputIsTriedAgainWithoutLeavingStreamsBehind)
{
    stopWriter();
    ASSERT_TRUE(waitUntil([this] { return interrupted(); }, 15000)) << qPrintable(redLine());
    const int secondsBefore = elapsed();
    // Each attempt opens a stream that stays silent and is closed again.
    for (int check = 0; check < 6; ++check) {
        runEventsFor(3000);
        EXPECT_LE(recordingStreams(), 1) << "check " << check;
    }
    EXPECT_EQ(m_interruptions, 1) << "the same reason is said once";
    startWriter();
    expectMeasuringAgainAfter(secondsBefore);
}

TEST_F(LiveWindow, aRecordingMovedToAnotherInputIsNotMeasuredAndTheChosenInputIsTakenBack)
{
    control(QStringLiteral("load-other-source"));
    control(QStringLiteral("unload-first-source"));
    ASSERT_TRUE(waitUntil([this] { return interrupted(); }, 15000)) << qPrintable(redLine());
    EXPECT_TRUE(m_window->soundLostLabel->toolTip().contains(QStringLiteral("移しました")))
        << qPrintable(m_window->soundLostLabel->toolTip());
    stopWriter();
    const int secondsBefore = elapsed();
    runEventsFor(4000);
    EXPECT_EQ(elapsed(), secondsBefore) << "the other input is not measured";
    EXPECT_EQ(recordingStreams(), 0);

    control(QStringLiteral("load-source"));
    startWriter();
    expectMeasuringAgainAfter(secondsBefore);
}

TEST_F(LiveWindow, theInputMenuListsTheServersInputsAndChoosesOne)
{
    emit m_window->soundInputMenu->aboutToShow();
    // The server is asked without waiting; the menu says so until it answers.
    ASSERT_EQ(m_window->soundInputMenu->actions().size(), 1);
    EXPECT_FALSE(m_window->soundInputMenu->actions().first()->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return m_window->soundInputMenu->actions().size() >= 2; }, 10000));
    const QList<QAction *> entries = m_window->soundInputMenu->actions();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.first()->text(), QStringLiteral("サウンドサーバーの既定の入力"));
    EXPECT_TRUE(entries.first()->isChecked());
    QAction *fifo = nullptr;
    for (QAction *entry : entries) {
        if (entry->text().contains(QStringLiteral("FIFO")))
            fifo = entry;
    }
    ASSERT_NE(fifo, nullptr);
    fifo->trigger();
    EXPECT_EQ(m_capture.deviceText(), QStringLiteral("kovarin_e2e_geiger"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // As the program does: the window is in Japanese whatever the locale.
    if (!WindowLanguage::install(app))
        return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
