#include "ClickPlayer.h"
#include "FakeCapture.h"
#include "Form1.h"
#include "FormGeometry.h"
#include "Station.h"
#include "StationPanel.h"
#include "TestSupport.h"
#include "Twips.h"
#include "WindowMemory.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// View → Details (the station panel under the client area) and View → Click, in the window's
// Japanese. Each test starts as a fresh install, with a settings file of its own.
class StationPanelTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_directory.isValid()); }

    QString settingsPath() const { return m_directory.filePath(QStringLiteral("config/kovarin/kovarin.conf")); }

    // `count` seconds with `pulses` pulses each.
    void seconds(int count, int pulses)
    {
        for (int s = 0; s < count; ++s)
            m_capture.returnBuffer(std::int16_t(m_returned++ % FakeCapture::bufferTotal), secondWithPulses(pulses));
    }

    WorkingDirectory m_directory;
    FakeCapture m_capture;
    Station m_station{m_capture};
    int m_returned = 0;
};

TEST_F(StationPanelTest, theDetailsAreOffOnAFreshInstallThenAsLastChosen)
{
    std::vector<QRect> controls;
    int clientBottom = 0;
    {
        Form1 window(m_station);
        const WindowMemory memory(window, settingsPath());
        window.show();
        EXPECT_FALSE(window.detailsAction()->isChecked());
        EXPECT_FALSE(window.stationPanel()->isVisible());
        // Exactly the measurement window: the menu bar and the client area, nothing below.
        clientBottom = window.clientArea()->geometry().bottom() + 1;
        EXPECT_EQ(window.height(), clientBottom);
        EXPECT_EQ(window.clientArea()->height(), Twips::toPixels(3135, window.logicalDpiY()));
        controls = controlGeometries(window);

        window.detailsAction()->trigger();
        EXPECT_TRUE(window.stationPanel()->isVisible());
        // Grown downwards by the panel; the client area and its controls have not moved.
        EXPECT_EQ(window.stationPanel()->y(), clientBottom);
        EXPECT_EQ(window.stationPanel()->width(), window.clientArea()->width());
        EXPECT_EQ(window.height(), clientBottom + window.stationPanel()->height());
        EXPECT_GT(window.stationPanel()->height(), 0);
        EXPECT_EQ(controlGeometries(window), controls);
    }
    {
        Form1 window(m_station);
        const WindowMemory memory(window, settingsPath());
        window.show();
        EXPECT_TRUE(window.detailsAction()->isChecked());
        EXPECT_TRUE(window.stationPanel()->isVisible());
        EXPECT_EQ(controlGeometries(window), controls);
        window.detailsAction()->trigger();
        EXPECT_FALSE(window.stationPanel()->isVisible());
        EXPECT_EQ(window.height(), clientBottom);
    }
    Form1 window(m_station);
    const WindowMemory memory(window, settingsPath());
    EXPECT_FALSE(window.detailsAction()->isChecked());
}

// Whether any two of `widgets` overlap, with the pairs that do.
std::string overlaps(const QList<QWidget *> &widgets, const QList<QWidget *> &givenTogether = {})
{
    std::string found;
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        for (qsizetype j = i + 1; j < widgets.size(); ++j) {
            const QWidget *a = widgets[i];
            const QWidget *b = widgets[j];
            // Part of the window as it was given, with its own geometry: two of its labels reach
            // 15 twips into the fields beside them. Everything else keeps clear of all of it.
            if (givenTogether.contains(a) && givenTogether.contains(b))
                continue;
            if (a->isVisible() && b->isVisible() && a->geometry().intersects(b->geometry()))
                found += a->objectName().toStdString() + " and " + b->objectName().toStdString() + "; ";
        }
    }
    return found;
}

std::string outside(const QWidget *parent)
{
    std::string found;
    for (const QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !parent->rect().contains(child->geometry()))
            found += child->objectName().toStdString() + "; ";
    }
    return found;
}

// Run again by ctest at 200 %, as a device pixel ratio (QT_SCALE_FACTOR=2) and as a font DPI
// (QT_FONT_DPI=192), where the twips give twice the pixels and the panel's texts twice the size.
TEST_F(StationPanelTest, nothingOverlapsWithThePanelShownAndEveryLineInUse)
{
    Form1 window(m_station);
    window.stationWatch().setSettings({0.5, 3.5, 60});
    window.setAlarmSound(false);
    window.setDeadTimeSeconds(190e-6);
    window.setHistoryRecord(QStringLiteral("/var/lib/a/record/path/that/is/long/enough/to/fill/its/line/record.sqlite"),
                            CaptureComponent::SourceKind::SoundCard);
    window.detailsAction()->trigger();
    window.show();
    window.Text7->setText(QStringLiteral("1"));
    window.cmdRec->click();
    // Alarms raised, sound lost on the foot line, the longest figures in every cell.
    seconds(30, 400);
    emit m_capture.samplesDropped(22050);
    seconds(1, 400);
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.stationWatch().isActive(StationWatch::Condition::Alert));
    ASSERT_TRUE(window.soundLostLabel->isVisible());

    const QList<QWidget *> top = window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(overlaps(top), "");
    EXPECT_EQ(outside(&window), "");
    const QList<QWidget *> given{window.Label1, window.Label2, window.Label3, window.Label4, window.Label5,
                                 window.Label6, window.Label7, window.Label8, window.Label9, window.Text1,
                                 window.Text2,  window.Text3,  window.Text4,  window.Text5,  window.Text6,
                                 window.Text7,  window.Text8,  window.cmdRec, window.cmdStop, window.Check1};
    EXPECT_EQ(overlaps(window.clientArea()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly), given), "");
    EXPECT_EQ(outside(window.clientArea()), "");
    StationPanel *panel = window.stationPanel();
    EXPECT_EQ(overlaps(panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)), "");
    EXPECT_EQ(outside(panel), "");
    // Each value fits its cell whole; only the free-text lines may end in "…".
    const auto fits = [](const QLabel *cell) {
        return cell->fontMetrics().horizontalAdvance(cell->text()) <= cell->contentsRect().width();
    };
    for (const StationPanel::Column column : StationPanel::columns) {
        for (int row = 0; row < StationPanel::averageRows; ++row)
            EXPECT_TRUE(fits(panel->averageCell(row, column))) << qPrintable(panel->averageCell(row, column)->text());
        EXPECT_TRUE(fits(panel->deadTimeCell(column))) << qPrintable(panel->deadTimeCell(column)->text());
    }
}

TEST_F(StationPanelTest, thePanelSaysTheAveragesAlarmsHealthAndRecordInWords)
{
    Form1 window(m_station);
    window.stationWatch().setSettings({0.5, 3.5, 60});
    window.setAlarmSound(false);
    window.detailsAction()->trigger();
    window.show();
    StationPanel *panel = window.stationPanel();
    EXPECT_EQ(panel->averageCell(0, StationPanel::CountRate)->text(), QStringLiteral("—"));
    EXPECT_EQ(panel->recordLine()->text(), QStringLiteral("記録していません"));

    // 1 count per second is 1 µSv/h: 6 pulses a second for 10 s are 360 CPM, 60 counts.
    window.Text7->setText(QStringLiteral("1"));
    window.cmdRec->click();
    seconds(10, 6);
    for (int row = 0; row < StationPanel::averageRows; ++row) {
        EXPECT_EQ(panel->averageCell(row, StationPanel::CountRate)->text(), QStringLiteral("360")) << row;
        EXPECT_EQ(panel->averageCell(row, StationPanel::CountRateInterval)->text(), QStringLiteral("275～463")) << row;
        EXPECT_EQ(panel->averageCell(row, StationPanel::Dose)->text(), QStringLiteral("6.0")) << row;
        EXPECT_EQ(panel->averageCell(row, StationPanel::DoseInterval)->text(), QStringLiteral("4.6～7.7")) << row;
        EXPECT_EQ(panel->averageCell(row, StationPanel::Counts)->text(), QStringLiteral("60")) << row;
        EXPECT_EQ(panel->averageCell(row, StationPanel::Counts)->toolTip(), QStringLiteral("10 秒で 60 カウント")) << row;
    }
    EXPECT_EQ(panel->deadTimeCell(StationPanel::Counts)->text(), QStringLiteral("不感時間なし"));
    // Confirmed after 10 s above both levels: the alert first, in white on red.
    seconds(5, 6);
    const QString alarms = panel->alarmLine()->text();
    EXPECT_TRUE(alarms.startsWith(QStringLiteral("警報：1 分平均 "))) << qPrintable(alarms);
    EXPECT_TRUE(alarms.contains(QStringLiteral("が警報レベル 3.500 µSv/h を超えています／注意：1 分平均 ")))
        << qPrintable(alarms);
    EXPECT_EQ(panel->alarmLine()->toolTip(), alarms);
    EXPECT_TRUE(panel->alarmLine()->autoFillBackground());
    EXPECT_EQ(panel->healthLine()->text(), QStringLiteral("異常なし"));

    // A flat input is a tube problem, said with what was seen.
    for (int s = 0; s < 60; ++s)
        m_capture.returnBuffer(std::int16_t(m_returned++ % FakeCapture::bufferTotal),
                               std::vector<std::uint8_t>(FakeCapture::bufferBytes, 128));
    EXPECT_TRUE(panel->healthLine()->text().startsWith(QStringLiteral("入力が平坦：直近 60 秒のサンプルがすべて")))
        << qPrintable(panel->healthLine()->text());
    EXPECT_TRUE(panel->healthLine()->autoFillBackground());

    window.Text7->setText(QStringLiteral("abc"));
    seconds(1, 1);
    EXPECT_EQ(panel->alarmLine()->text(), QStringLiteral("無効：感度が使えません"));
    EXPECT_EQ(panel->averageCell(0, StationPanel::Dose)->text(), QStringLiteral("—"));
    // Stopped, nothing is judged: neither line says what it last saw.
    window.cmdStop->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->alarmLine()->text(), QStringLiteral("計測していません"));
    EXPECT_EQ(panel->healthLine()->text(), QStringLiteral("計測していません"));
    EXPECT_FALSE(panel->healthLine()->autoFillBackground());

    // The record: where it is written, and what stopped it until it is written again.
    window.setHistoryRecord(QStringLiteral("/data/record.sqlite"), CaptureComponent::SourceKind::SoundCard);
    EXPECT_EQ(panel->recordLine()->text(), QStringLiteral("計測中に記録します：/data/record.sqlite"));
    window.showRecordProblem(QStringLiteral("the disk is full"));
    EXPECT_EQ(panel->recordLine()->text(), QStringLiteral("the disk is full（/data/record.sqlite）"));
    EXPECT_TRUE(panel->recordLine()->autoFillBackground());
    window.showRecordResumed(QStringLiteral("written again"));
    EXPECT_FALSE(panel->recordLine()->autoFillBackground());
}

TEST_F(StationPanelTest, theClickIsOffUntilChosenThenPlaysEveryCountedPulseOrSaysWhyNot)
{
    auto window = std::make_unique<Form1>(m_station);
    auto memory = std::make_unique<WindowMemory>(*window, settingsPath());
    window->detailsAction()->trigger();
    window->show();
    StationPanel *panel = window->stationPanel();
    EXPECT_FALSE(window->clickAction()->isChecked());
    EXPECT_EQ(window->clickPlayer(), nullptr);
    EXPECT_EQ(panel->clickLine()->text(), QStringLiteral("オフ"));

    window->clickAction()->trigger();
    ClickPlayer *player = window->clickPlayer();
    ASSERT_NE(player, nullptr);
    window->Text7->setText(QStringLiteral("100"));
    window->cmdRec->click();
    seconds(3, 7);
    seconds(2, 0);
    // No sound server here (main() points at none): every click is accounted for as left out,
    // and the panel says the output cannot be used.
    EXPECT_EQ(player->clicksWritten() + player->clicksLeftOut(), 21);
    EXPECT_TRUE(waitUntil([&] { return panel->clickLine()->autoFillBackground(); }, 5000));
    EXPECT_TRUE(panel->clickLine()->text().startsWith(QStringLiteral("オン。ただし音声出力が使えません（")))
        << qPrintable(panel->clickLine()->text());

    // Kept for the next launch, and turned off there.
    const auto launch = [&](WindowSettings::CommandLineParts commandLine) {
        memory.reset();
        window = std::make_unique<Form1>(m_station);
        memory = std::make_unique<WindowMemory>(*window, settingsPath(), commandLine);
    };
    launch({});
    EXPECT_TRUE(window->clickAction()->isChecked());
    EXPECT_NE(window->clickPlayer(), nullptr);
    window->clickAction()->trigger();
    EXPECT_EQ(window->clickPlayer(), nullptr);
    EXPECT_EQ(window->stationPanel()->clickLine()->text(), QStringLiteral("オフ"));
    // --click turns it on for one launch without changing what is kept.
    WindowSettings::CommandLineParts clicking;
    clicking.click = true;
    launch(clicking);
    EXPECT_TRUE(window->clickAction()->isChecked());
    EXPECT_NE(window->clickPlayer(), nullptr);
    window->detailsAction()->trigger(); // another change, written with the click as kept
    launch({});
    EXPECT_FALSE(window->clickAction()->isChecked());
}

} // namespace
