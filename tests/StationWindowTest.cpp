#include "AlarmDialog.h"
#include "FakeCapture.h"
#include "Form1.h"
#include "FormGeometry.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The window's alarm state line (in the window's Japanese) and its Settings → Alarms… dialog.
class StationWindowTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_directory.isValid()); }

    // `count` seconds with `pulses` pulses in every `every`-th one.
    void seconds(int count, int pulses, int every = 1)
    {
        for (int s = 0; s < count; ++s) {
            const int index = m_returned++;
            m_capture.returnBuffer(std::int16_t(index % FakeCapture::bufferTotal),
                                   secondWithPulses(index % every == 0 ? pulses : 0));
        }
    }

    WorkingDirectory m_directory;
    FakeCapture m_capture;
    int m_returned = 0;
};

TEST_F(StationWindowTest, theStateLineShowsAnAlarmOutsideTheControlsUntilItClears)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    const std::vector<QRect> before = controlGeometries(window);
    QLabel *state = window.stationStateLabel();
    EXPECT_EQ(state->parentWidget(), window.menuBar());
    EXPECT_FALSE(window.clientArea()->isAncestorOf(state));

    window.stationWatch().setSettings({0.5, 3.5, 60});
    window.setAlarmSound(false);
    window.Text7->setText(QStringLiteral("1")); // 1 count per second is 1 µSv/h
    window.cmdRec->click();
    seconds(5, 0);
    EXPECT_EQ(state->text(), QStringLiteral("アラームなし"));
    EXPECT_TRUE(state->styleSheet().isEmpty());

    seconds(30, 20);
    EXPECT_EQ(state->text(), QStringLiteral("アラーム：警報、注意"));
    EXPECT_TRUE(state->styleSheet().contains(QStringLiteral("#d00000")));
    // The details: in Japanese on the window, in English for the record and the console.
    EXPECT_TRUE(state->toolTip().contains(QStringLiteral("警報レベル 3.500 µSv/h を超えています")))
        << qPrintable(state->toolTip());
    EXPECT_FALSE(state->toolTip().contains(QStringLiteral("level"))) << qPrintable(state->toolTip());
    EXPECT_TRUE(window.stationWatch()
                    .detail(StationWatch::Condition::Alert)
                    .startsWith(QStringLiteral("1-minute mean ")));
    EXPECT_TRUE(window.stationWatch()
                    .detail(StationWatch::Condition::Alert)
                    .endsWith(QStringLiteral(" is above the alert level of 3.500 µSv/h")));
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(controlGeometries(window), before);
    EXPECT_EQ(window.clientArea()->y(), window.menuBar()->geometry().bottom() + 1);

    seconds(120, 1, 10);
    EXPECT_EQ(state->text(), QStringLiteral("アラームなし"));

    // A flat input is a tube problem, on orange.
    for (int s = 0; s < 60; ++s)
        m_capture.returnBuffer(std::int16_t(m_returned++ % FakeCapture::bufferTotal),
                               std::vector<std::uint8_t>(FakeCapture::bufferBytes, 128));
    EXPECT_EQ(state->text(), QStringLiteral("GM管：入力が平坦"));
    EXPECT_TRUE(state->styleSheet().contains(QStringLiteral("#ff9900")));

    window.Text7->setText(QStringLiteral("abc"));
    seconds(1, 1);
    EXPECT_EQ(state->text(), QStringLiteral("アラーム無効：感度が使えません"));
}

// Stop clears the line, raised alarm and all: nothing is judged while nothing is measured.
TEST_F(StationWindowTest, stopClearsTheStateLine)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    QLabel *state = window.stationStateLabel();
    window.stationWatch().setSettings({0.5, 3.5, 60});
    window.setAlarmSound(false);
    window.Text7->setText(QStringLiteral("1"));
    window.cmdRec->click();
    seconds(30, 20);
    ASSERT_EQ(state->text(), QStringLiteral("アラーム：警報、注意"));

    window.cmdStop->click();
    ASSERT_TRUE(waitUntil([&] { return !window.cmdStop->isEnabled(); }, 5000));
    EXPECT_EQ(state->text(), QStringLiteral("計測していません"));
    EXPECT_TRUE(state->styleSheet().isEmpty());
    EXPECT_TRUE(state->toolTip().isEmpty());
    // A reading that the component hands over after its end changes nothing.
    seconds(1, 20);
    EXPECT_EQ(state->text(), QStringLiteral("計測していません"));
}

// A network service's trouble is told in the window's Japanese, with the service's own
// English words (the system's among them) on a line apart, in one box that shows the latest.
TEST_F(StationWindowTest, aNetworkServiceInTroubleIsToldInOneBox)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    window.showStationNotice(QStringLiteral("MQTT: connected to the broker at 127.0.0.1:1883."), RetryBackoff::Notice::Info);
    EXPECT_EQ(window.stationNoticeBox(), nullptr);

    const QString refused = QStringLiteral("MQTT: cannot reach the broker at 127.0.0.1:1883 (Connection refused); trying "
                                           "again in the background.");
    window.showStationNotice(refused, RetryBackoff::Notice::Problem);
    QMessageBox *box = window.stationNoticeBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    const QStringList paragraphs = box->text().split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 2) << qPrintable(box->text());
    EXPECT_EQ(paragraphs[0], QStringLiteral("観測局のネットワーク機能に問題があります。計測は続き、この機能は自動で再試行されます。"));
    EXPECT_EQ(paragraphs[1], refused);

    window.showStationNotice(QStringLiteral("MQTT: connected to the broker at 127.0.0.1:1883 again."),
                             RetryBackoff::Notice::Resumed);
    EXPECT_EQ(window.stationNoticeBox(), box);
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("観測局のネットワーク機能が再び動いています。\n\nMQTT: connected")))
        << qPrintable(box->text());
}

// Pulses that the start-up settings step over: the state line names the problem, and its tool
// tip points at the suggestion in Japanese.
TEST_F(StationWindowTest, theStateLineSaysWhenTheSettingsMissPulses)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    window.setAlarmSound(false);
    window.Text7->setText(QStringLiteral("1"));
    window.cmdRec->click();
    std::vector<std::uint8_t> dips(FakeCapture::bufferBytes, 128);
    for (std::size_t k = 0; k < 20; ++k)
        dips[3 + 1000 * k] = 0; // between the samples that step 5 visits
    m_capture.returnBuffer(0, dips);
    QLabel *state = window.stationStateLabel();
    EXPECT_EQ(state->text(), QStringLiteral("GM管：パルス取りこぼし"));
    EXPECT_TRUE(state->toolTip().contains(QStringLiteral("直近 1 秒間の鋭いパルス 20 個のうち、検出器が数えたのは 0 個")))
        << qPrintable(state->toolTip());
    EXPECT_TRUE(state->toolTip().contains(QStringLiteral("「設定 → 検出設定の提案…」"))) << qPrintable(state->toolTip());
}

TEST_F(StationWindowTest, theAlarmsDialogRefusesAnAlertBelowTheWarnLevelAndAppliesTheRest)
{
    Station station(m_capture);
    Form1 window(station);
    window.show();
    QString refusal;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<AlarmDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_DOUBLE_EQ(dialog->warnLevelBox()->value(), 0.5);
        EXPECT_DOUBLE_EQ(dialog->alertLevelBox()->value(), 3.5);
        EXPECT_EQ(dialog->windowBox()->currentData().toLongLong(), 300);
        // Qt's own button texts are in the window's Japanese too.
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
        dialog->warnLevelBox()->setValue(2.0);
        dialog->alertLevelBox()->setValue(1.0);
        dialog->accept();
        refusal = dialog->problemLabel()->text();
        EXPECT_TRUE(dialog->isVisible());
        dialog->alertLevelBox()->setValue(10.0);
        dialog->windowBox()->setCurrentIndex(dialog->windowBox()->findData(qint64(900)));
        dialog->soundBox()->setChecked(false);
        dialog->accept();
    });
    window.alarmsAction()->trigger();
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_DOUBLE_EQ(window.stationWatch().settings().warnLevel, 2.0);
    EXPECT_DOUBLE_EQ(window.stationWatch().settings().alertLevel, 10.0);
    EXPECT_EQ(window.stationWatch().settings().windowSeconds, 900);
    EXPECT_FALSE(window.alarmSound());
    EXPECT_TRUE(window.settingsMenu()->actions().contains(window.alarmsAction()));
}

TEST_F(StationWindowTest, theAlarmsDialogKeepsALevelItCannotShowExactlyUnlessItIsChanged)
{
    // Levels from the command line, finer and higher than the boxes show.
    const StationWatch::Settings given{0.1234, 250000.0, 300};
    AlarmDialog dialog(given, true);
    dialog.soundBox()->setChecked(false);
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible()) << qPrintable(dialog.problemLabel()->text());
    EXPECT_EQ(dialog.settings().warnLevel, given.warnLevel);
    EXPECT_EQ(dialog.settings().alertLevel, given.alertLevel);
    // A level changed in its box is taken as shown.
    dialog.warnLevelBox()->setValue(0.2);
    EXPECT_EQ(dialog.settings().warnLevel, 0.2);
    EXPECT_EQ(dialog.settings().alertLevel, given.alertLevel);
}

TEST_F(StationWindowTest, theAlarmsDialogReadsALevelTypedInFullWidthDigits)
{
    AlarmDialog dialog({0.5, 3.5, 300}, true);
    dialog.show();
    QLineEdit *warn = dialog.warnLevelBox()->findChild<QLineEdit *>();
    ASSERT_NE(warn, nullptr);
    warn->selectAll();
    // As a Japanese input method commits it: read as its ASCII form, not dropped.
    QInputMethodEvent fullWidth;
    fullWidth.setCommitString(QStringLiteral("０．７５"));
    QApplication::sendEvent(warn, &fullWidth);
    EXPECT_TRUE(dialog.problemLabel()->text().isEmpty()) << qPrintable(dialog.problemLabel()->text());
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_DOUBLE_EQ(dialog.settings().warnLevel, 0.75);
}

} // namespace
