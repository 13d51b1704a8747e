#include "PoissonSums.h"
#include "FakeCapture.h"
#include "Form1.h"
#include "Form2.h"
#include "TestSignals.h"
#include "TestSupport.h"
#include "SuggestionReport.h"
#include "TubePresets.h"
#include "WavePlot.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The window's tuning aids: presets, dead time, inverted input, suggestion and pulse view.
class TuningTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_window = std::make_unique<Form1>(&m_capture);
        QObject::connect(&m_window->session(), &MeasurementSession::readingReady,
                         [this](const Reading &reading) { m_readings.push_back(reading); });
    }
    void TearDown() override
    {
        delete m_window->testWindow();
        m_window.reset();
    }
    // Lets a pending end of capture through first, so Start is enabled.
    void start(const QString &sensitivity = QStringLiteral("100"))
    {
        QCoreApplication::processEvents();
        m_window->Text7->setText(sensitivity);
        m_window->cmdRec->click();
        QCoreApplication::processEvents();
    }
    QAction *preset(std::string_view name) const
    {
        const QList<QAction *> actions = m_window->presetActions();
        for (std::size_t i = 0; i < TubePresets::all.size(); ++i) {
            if (TubePresets::all[i].name == name)
                return actions.at(qsizetype(i));
        }
        return nullptr;
    }

    WorkingDirectory m_directory;
    FakeCapture m_capture;
    std::unique_ptr<Form1> m_window;
    std::vector<Reading> m_readings;
};

TEST_F(TuningTest, aPresetFillsTheSensitivityAndDeadTimeAndCustomLeavesThem)
{
    const QList<QAction *> actions = m_window->presetActions();
    ASSERT_EQ(actions.size(), qsizetype(TubePresets::all.size() + 1)); // and "custom"
    EXPECT_TRUE(actions.back()->isChecked());
    EXPECT_TRUE(actions.front()->text().contains(QStringLiteral("SBM-20")));
    EXPECT_TRUE(actions.front()->toolTip().contains(QStringLiteral("Co-60"))) << qPrintable(actions.front()->toolTip());
    // The data sheet's figures in the window's Japanese: no Latin letters but the tube's
    // name, the isotope and the units.
    for (const auto &[name, expected] : {std::pair{"LND 712", "不感時間 90 µs、固有バックグラウンド 10 CPM"},
                                          std::pair{"M4011", "不感時間の記載なし、バックグラウンドの記載なし"}}) {
        QString tip = preset(name)->toolTip();
        EXPECT_TRUE(tip.contains(QString::fromUtf8(expected))) << qPrintable(tip);
        tip.remove(QString::fromUtf8(name));
        tip.remove(QRegularExpression(QStringLiteral("Co-60|cps/mR/h|µs|CPM")));
        EXPECT_FALSE(tip.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << qPrintable(tip);
    }

    preset("LND 712")->trigger();
    EXPECT_EQ(m_window->Text7->text(), QStringLiteral("1.8"));
    EXPECT_EQ(m_window->deadTimeSeconds(), 90e-6);
    EXPECT_TRUE(m_window->deadTimeAction()->text().contains(QStringLiteral("90"))) << qPrintable(m_window->deadTimeAction()->text());
    EXPECT_TRUE(preset("LND 712")->isChecked());

    // The dead time reaches the session with the second's reading.
    m_window->cmdRec->click();
    m_capture.returnBuffer(0, secondWithPulses(2));
    ASSERT_EQ(m_readings.size(), 1u);
    EXPECT_EQ(m_readings[0].deadTimeSeconds, 90e-6);
    EXPECT_EQ(m_readings[0].report.sensitivity, 1.8f);

    // A tube whose data sheet gives no dead time leaves none.
    preset("J305")->trigger();
    EXPECT_EQ(m_window->Text7->text(), QStringLiteral("4.4"));
    EXPECT_FALSE(m_window->deadTimeSeconds());

    // Typing a sensitivity makes the tube a custom one; choosing custom changes nothing.
    m_window->Text7->setText(QStringLiteral("3"));
    emit m_window->Text7->textEdited(QStringLiteral("3"));
    EXPECT_TRUE(actions.back()->isChecked());
    m_window->setDeadTimeSeconds(120e-6);
    actions.back()->trigger();
    EXPECT_EQ(m_window->Text7->text(), QStringLiteral("3"));
    EXPECT_EQ(m_window->deadTimeSeconds(), 120e-6);
}

TEST_F(TuningTest, theDeadTimeCorrectedRateShowsBesideTheCpmNeverInIt)
{
    m_window->setDeadTimeSeconds(1e-3);
    start();
    EXPECT_FALSE(m_window->deadTimeLabel->isVisible());
    m_window->show();
    m_capture.returnBuffer(0, secondWithPulses(100));
    EXPECT_EQ(m_window->Text6->text(), QStringLiteral("6000")); // measured, uncorrected
    // The averages with their intervals sit beside it, in its tool tip: the limits of 100 counts,
    // per minute.
    const QLocale locale = QLocale::system();
    EXPECT_TRUE(m_window->Text6->toolTip().contains(
        Form1::tr("%1: %2 CPM (95 %: %3–%4; %5 counts in %6 s)")
            .arg(Form1::tr("1 min"), locale.toString(6000.0, 'f', 1),
                 locale.toString(PoissonSums::lower95(100) * 60.0, 'f', 1),
                 locale.toString(PoissonSums::upper95(100) * 60.0, 'f', 1), locale.toString(100), locale.toString(1))))
        << qPrintable(m_window->Text6->toolTip());
    EXPECT_TRUE(m_window->deadTimeLabel->isVisible());
    // 100 cps with τ = 1 ms: 100 / 0.9, with its interval.
    const Reading &first = m_readings.back();
    ASSERT_TRUE(first.deadTimeCorrected && first.deadTimeCorrected->upper95);
    EXPECT_EQ(m_window->deadTimeLabel->text(),
              Form1::tr("Corrected %1 cps").arg(locale.toString(100.0 / 0.9, 'g', 4)) + QLatin1Char('\n')
                  + Form1::tr("95 %: %1–%2")
                        .arg(locale.toString(first.deadTimeCorrected->lower95, 'g', 4),
                             locale.toString(*first.deadTimeCorrected->upper95, 'g', 4)));
    // τ in microseconds in the tool tip.
    EXPECT_TRUE(m_window->deadTimeLabel->toolTip().contains(locale.toString(1000.0, 'g', 4)))
        << qPrintable(m_window->deadTimeLabel->toolTip());

    // 400 pulses a second more: a mean of 250 cps, m·τ = 0.25 … then past the guard.
    m_window->setDeadTimeSeconds(4e-3);
    m_capture.returnBuffer(1, secondWithPulses(400));
    EXPECT_EQ(m_window->Text6->text(), QStringLiteral("15000"));
    EXPECT_EQ(m_window->deadTimeLabel->text(), Form1::tr("Corrected: saturated"));

    m_window->setDeadTimeSeconds(std::nullopt);
    EXPECT_FALSE(m_window->deadTimeLabel->isVisible());
    m_capture.returnBuffer(2, secondWithPulses(1));
    EXPECT_FALSE(m_window->deadTimeLabel->isVisible());
}

TEST_F(TuningTest, theDeadTimeIsTypedInMicrosecondsAndANonsenseOneIsRefused)
{
    const auto answer = [this](const QString &text) {
        QTimer::singleShot(0, [text] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->setTextValue(text);
            dialog->accept();
        });
        m_window->deadTimeAction()->trigger();
        runEventsFor(100);
    };
    m_window->show();
    answer(QStringLiteral("190"));
    ASSERT_TRUE(m_window->deadTimeSeconds());
    EXPECT_NEAR(*m_window->deadTimeSeconds(), 190e-6, 1e-12);

    answer(QStringLiteral("abc"));
    EXPECT_NEAR(*m_window->deadTimeSeconds(), 190e-6, 1e-12);
    auto *refusal = m_window->findChild<QMessageBox *>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->text().contains(QStringLiteral("abc")));
    refusal->close();

    answer(QString());
    EXPECT_FALSE(m_window->deadTimeSeconds());
}

TEST_F(TuningTest, theDeadTimeDialogOffersTheDeadTimeAsItReadsItBack)
{
    m_window->show();
    // A long dead time, whose figure a locale would write with a group separator.
    m_window->setDeadTimeSeconds(1.5e-3);
    QString offered;
    QTimer::singleShot(0, [&offered] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        offered = dialog->textValue();
        dialog->accept();
    });
    m_window->deadTimeAction()->trigger();
    runEventsFor(100);
    EXPECT_EQ(offered, QStringLiteral("1500"));
    const QMessageBox *refusal = m_window->findChild<QMessageBox *>();
    EXPECT_EQ(refusal, nullptr) << qPrintable(refusal->text());
    ASSERT_TRUE(m_window->deadTimeSeconds());
    EXPECT_NEAR(*m_window->deadTimeSeconds(), 1.5e-3, 1e-9);
}

TEST_F(TuningTest, aDeadTimeTypedOverAPresetMakesTheTubeACustomOne)
{
    m_window->show();
    const auto answer = [this](const std::optional<QString> &text) {
        QTimer::singleShot(0, [text] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (text)
                dialog->setTextValue(*text);
            dialog->accept();
        });
        m_window->deadTimeAction()->trigger();
        runEventsFor(100);
    };
    QAction *custom = m_window->presetActions().back();
    preset("LND 712")->trigger();
    // OK on the dead time as offered changes nothing.
    answer(std::nullopt);
    EXPECT_TRUE(preset("LND 712")->isChecked());
    EXPECT_EQ(m_window->deadTimeSeconds(), 90e-6);
    for (const QString &typed : {QStringLiteral("120"), QString()}) {
        preset("LND 712")->trigger();
        answer(typed);
        EXPECT_TRUE(custom->isChecked()) << qPrintable(typed);
        EXPECT_EQ(m_window->Text7->text(), QStringLiteral("1.8"));
    }
    EXPECT_FALSE(m_window->deadTimeSeconds());
}

TEST_F(TuningTest, anInvertedInputCountsPositivePulsesAndTheTestPlotSaysSo)
{
    EXPECT_TRUE(m_window->invertAction()->isCheckable());
    EXPECT_FALSE(m_window->invertAction()->isChecked());
    std::vector<std::uint8_t> positive = secondWithPulses(4);
    for (std::uint8_t &sample : positive)
        sample = std::uint8_t(255 - sample);

    m_window->invertAction()->setChecked(true);
    m_window->Check1->setChecked(true);
    start();
    m_capture.returnBuffer(0, positive);
    EXPECT_EQ(m_window->Text2->text(), QStringLiteral("4"));
    Form2 *plot = m_window->testWindow();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->windowTitle(), QStringLiteral("Form2"));
    const QString invertedNote = QCoreApplication::translate("WavePlot", WavePlot::detectorViewNote(true));
    EXPECT_EQ(plot->note(), invertedNote);
    // The plot itself is the detector's view, pixel for pixel as without a note.
    const QImage expected = WavePlot::render(secondWithPulses(4), 30, 3, plot->logicalDpiY(), WavePlot::surfaceColour,
                                             WavePlot::inkColour);
    EXPECT_EQ(plot->drawing(), expected);
    // The note lies in the strip below level 255, where no sample can be drawn.
    const QImage painted = plot->grab().toImage();
    const int strip = WavePlot::toPixel(256 * WavePlot::twipsPerLevel, plot->logicalDpiY());
    int inked = 0;
    for (int y = strip; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            inked += painted.pixelColor(x, y) != WavePlot::surfaceColour;
    EXPECT_GT(inked, 0);
    for (int y = 0; y < strip; ++y)
        for (int x = 0; x < expected.width(); x += 7)
            ASSERT_EQ(painted.pixelColor(x, y), expected.pixelColor(x, y)) << x << "," << y;

    // Unticked, the same sound has no dips, and the next plot's note says nothing of inverting.
    m_window->invertAction()->setChecked(false);
    start();
    m_capture.returnBuffer(1, positive);
    EXPECT_EQ(m_window->Text2->text(), QStringLiteral("0"));
    EXPECT_EQ(plot->note(), QCoreApplication::translate("WavePlot", WavePlot::detectorViewNote(false)));
    EXPECT_NE(plot->note(), invertedNote);
}

TEST_F(TuningTest, theSuggestionListensToTheMeasurementAndChangesNothingUntilAccepted)
{
    m_window->suggestAction()->trigger();
    SuggestionDialog *dialog = m_window->suggestionDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->acceptButton()->isEnabled());

    TubeSignal signal;
    signal.seconds = SuggestionDialog::secondsToListen;
    const std::vector<std::uint8_t> samples = signal.samples();
    start();
    for (int s = 0; s < signal.seconds; ++s) {
        const auto first = samples.begin() + std::ptrdiff_t(s) * TubeSignal::samplesPerSecond;
        m_capture.returnBuffer(std::int16_t(s % 4), std::vector<std::uint8_t>(first, first + TubeSignal::samplesPerSecond));
        if (s + 1 < signal.seconds) {
            EXPECT_FALSE(dialog->acceptButton()->isEnabled()) << s;
        }
    }
    ASSERT_TRUE(dialog->result());
    ASSERT_TRUE(dialog->result()->settings);
    EXPECT_EQ(dialog->result()->verdict, ThresholdSuggestion::Verdict::Confident);
    EXPECT_TRUE(dialog->reportLabel()->text().contains(SuggestionReport::verdict(ThresholdSuggestion::Verdict::Confident)))
        << qPrintable(dialog->reportLabel()->text());
    EXPECT_TRUE(dialog->acceptButton()->isEnabled());
    // Nothing behind the user's back.
    EXPECT_EQ(m_window->Text3->text(), QStringLiteral("30"));
    EXPECT_EQ(m_window->Text4->text(), QStringLiteral("3"));
    EXPECT_EQ(m_window->Text5->text(), QStringLiteral("5"));

    const ThresholdSuggestion::Settings settings = *dialog->result()->settings;
    dialog->acceptButton()->click();
    EXPECT_EQ(m_window->Text3->text(), QString::number(settings.threshold));
    EXPECT_EQ(m_window->Text4->text(), QString::number(settings.deadBand));
    EXPECT_EQ(m_window->Text5->text(), QString::number(settings.sampleStep));
}

TEST_F(TuningTest, theSuggestionHearsOnlySoundTheDetectorSawAsItDoesNow)
{
    m_window->suggestAction()->trigger();
    SuggestionDialog *dialog = m_window->suggestionDialog();
    ASSERT_NE(dialog, nullptr);
    TubeSignal signal;
    signal.seconds = SuggestionDialog::secondsToListen;
    const std::vector<std::uint8_t> samples = signal.samples();
    int returned = 0;
    const auto hear = [&](int seconds) {
        for (int s = 0; s < seconds; ++s, ++returned) {
            const auto first = samples.begin() + std::ptrdiff_t(returned % signal.seconds) * TubeSignal::samplesPerSecond;
            m_capture.returnBuffer(std::int16_t(returned % FakeCapture::bufferTotal),
                                   std::vector<std::uint8_t>(first, first + TubeSignal::samplesPerSecond));
        }
    };
    start();
    hear(4);
    // Another measurement (perhaps of another input) starts the listening over.
    m_window->cmdStop->click();
    QCoreApplication::processEvents();
    start();
    hear(SuggestionDialog::secondsToListen - 1);
    EXPECT_FALSE(dialog->result());
    hear(1);
    ASSERT_TRUE(dialog->result());
    EXPECT_EQ(dialog->result()->verdict, ThresholdSuggestion::Verdict::Confident);

    // So does inverting the input while listening: the seconds before were the other way up.
    dialog->listenAgainButton()->click();
    hear(3);
    m_window->invertAction()->setChecked(true);
    hear(SuggestionDialog::secondsToListen - 1);
    EXPECT_FALSE(dialog->result());
    hear(1);
    ASSERT_TRUE(dialog->result());
    // Heard the other way up, the pulses go up: the suggestion turns them back itself.
    EXPECT_EQ(dialog->result()->verdict, ThresholdSuggestion::Verdict::Confident);
    EXPECT_TRUE(dialog->result()->pulsesGoUp);
    ASSERT_TRUE(dialog->result()->settings);
    EXPECT_FALSE(dialog->result()->settings->invert);
}

TEST_F(TuningTest, thePulseViewFollowsTheLiveSoundWithBothLevelsAndTheNoiseBand)
{
    m_window->pulseViewAction()->trigger();
    PulseView *view = m_window->pulseView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    start();
    m_capture.returnBuffer(0, secondWithPulses(3));
    m_capture.returnBuffer(1, secondWithPulses(3));
    EXPECT_EQ(view->gallery().pulsesSeen(), 6u);
    EXPECT_EQ(view->gallery().pulses().size(), 6u);

    const QImage picture = view->grab().toImage();
    const QRect overlay = view->overlayArea();
    const int middle = overlay.center().x();
    EXPECT_EQ(picture.pixelColor(middle, view->rowOfLevel(27)), QColor(255, 0, 0)); // lower level
    EXPECT_EQ(picture.pixelColor(middle, view->rowOfLevel(33)), QColor(0, 0, 255)); // upper level
    bool shaded = false;
    for (int y = overlay.top(); y <= overlay.bottom(); ++y)
        shaded = shaded || picture.pixelColor(overlay.left() + 3, y) == PulseView::noiseBandColour;
    EXPECT_TRUE(shaded);

    // A new measurement starts a new picture.
    m_window->cmdStop->click();
    QCoreApplication::processEvents();
    start();
    EXPECT_EQ(view->gallery().pulsesSeen(), 0u);
}

} // namespace
