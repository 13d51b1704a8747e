#include "PoissonSums.h"
#include "FakeCapture.h"
#include "Form1.h"
#include "Form2.h"
#include "LinkedChartWindows.h"
#include "TestSignals.h"
#include "TestSupport.h"
#include "SensitivityDialog.h"
#include "SessionTexts.h"
#include "SuggestionListener.h"
#include "SuggestionReport.h"
#include "TubePresets.h"
#include "WavePlot.h"

#include <QAbstractSeries>
#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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
        m_station = std::make_unique<Station>(m_capture);
        m_window = std::make_unique<Form1>(*m_station);
        m_window->setChartWindows(&LinkedChartWindows::instance());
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
    // Hands over `seconds` seconds of `samples`, from second `from` on, as the next buffers.
    void hear(const std::vector<std::uint8_t> &samples, int seconds, int from = 0)
    {
        for (int s = from; s < from + seconds; ++s) {
            const auto first = samples.begin() + std::ptrdiff_t(s) * TubeSignal::samplesPerSecond;
            m_capture.returnBuffer(std::int16_t(m_returned++ % FakeCapture::bufferTotal),
                                   std::vector<std::uint8_t>(first, first + TubeSignal::samplesPerSecond));
        }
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
    std::unique_ptr<Station> m_station;
    std::unique_ptr<Form1> m_window;
    std::vector<Reading> m_readings;
    int m_returned = 0;
};

// The series of `view`'s chart named `name`.
template <typename Series>
Series *chartSeries(QChartView *view, const char *name)
{
    for (QAbstractSeries *series : view->chart()->series()) {
        if (series->objectName() == QLatin1String(name))
            return qobject_cast<Series *>(series);
    }
    return nullptr;
}

// Whether a pixel within 2 of (x, y) holds `ink` laid once or more over the white ground:
// a colour on the way from white to the ink's own.
bool inkedLike(const QImage &picture, int x, int y, const QColor &ink)
{
    const int inkLevels[] = {ink.red(), ink.green(), ink.blue()};
    const int strongest = int(std::min_element(std::begin(inkLevels), std::end(inkLevels)) - std::begin(inkLevels));
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor seen = picture.pixelColor(x + dx, y + dy);
            const int seenLevels[] = {seen.red(), seen.green(), seen.blue()};
            const double cover = double(255 - seenLevels[strongest]) / (255 - inkLevels[strongest]);
            if (cover < 0.3)
                continue;
            bool alike = true;
            for (int c = 0; c < 3; ++c)
                alike = alike && std::abs(seenLevels[c] - (cover * inkLevels[c] + (1.0 - cover) * 255)) < 30;
            if (alike)
                return true;
        }
    return false;
}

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

TEST_F(TuningTest, theDeadTimeCorrectedRateAndDoseShowInThePanelNeverInTheCpmField)
{
    m_window->setDeadTimeSeconds(1e-3);
    start();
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
    // 100 cps with τ = 1 ms: n = 100 / 0.9; the ends of m's exact 81.36–121.63 corrected alike,
    // to 88.57–138.47 cps; as a dose at 100 cps per µSv/h.
    const StationPanel *panel = m_window->stationPanel();
    EXPECT_EQ(panel->deadTimeCell(StationPanel::CountRate)->text(), QStringLiteral("6,667"));
    EXPECT_EQ(panel->deadTimeCell(StationPanel::CountRateInterval)->text(), QStringLiteral("5,314～8,308"));
    EXPECT_EQ(panel->deadTimeCell(StationPanel::Dose)->text(), QStringLiteral("1.11"));
    EXPECT_EQ(panel->deadTimeCell(StationPanel::DoseInterval)->text(), QStringLiteral("0.89～1.38"));
    EXPECT_EQ(panel->deadTimeCell(StationPanel::Counts)->text(), QStringLiteral("τ 1,000 µs"));
    EXPECT_TRUE(m_window->Text6->toolTip().contains(QStringLiteral("不感時間の補正後：6,667 CPM（95 %：5,314～8,308）")))
        << qPrintable(m_window->Text6->toolTip());

    // 400 pulses a second more: a mean of 250 cps, m·τ = 0.25 … then past the guard.
    m_window->setDeadTimeSeconds(4e-3);
    m_capture.returnBuffer(1, secondWithPulses(400));
    EXPECT_EQ(m_window->Text6->text(), QStringLiteral("15000"));
    EXPECT_EQ(panel->deadTimeCell(StationPanel::CountRate)->text(), QStringLiteral("飽和"));
    EXPECT_EQ(panel->deadTimeCell(StationPanel::Dose)->text(), QStringLiteral("飽和"));
    EXPECT_EQ(panel->deadTimeCell(StationPanel::CountRateInterval)->text(), QStringLiteral("—"));

    m_window->setDeadTimeSeconds(std::nullopt);
    m_capture.returnBuffer(2, secondWithPulses(1));
    EXPECT_EQ(panel->deadTimeCell(StationPanel::CountRate)->text(), QStringLiteral("—"));
    EXPECT_FALSE(m_window->Text6->toolTip().contains(QStringLiteral("不感時間")));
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

TEST_F(TuningTest, theSuggestionListensForThirtyPulsesShowsWhyAndAcceptSetsEverythingOnlyThen)
{
    m_window->suggestAction()->trigger();
    SuggestionDialog *dialog = m_window->suggestionDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->acceptButton()->isEnabled());

    // Two positive pulses a second: past the shortest listening, on until the thirtieth.
    TubeSignal signal;
    signal.positive = true;
    signal.pulsesPerSecond = 2;
    signal.seconds = 20;
    start();
    hear(signal.samples(), 14);
    EXPECT_FALSE(dialog->result());
    EXPECT_FALSE(dialog->acceptButton()->isEnabled());
    EXPECT_TRUE(dialog->progressLabel()->text().startsWith(
        SuggestionDialog::tr("Listening: %1 s heard, pulses seen: %2.").arg(14).arg(28)))
        << qPrintable(dialog->progressLabel()->text());
    hear(signal.samples(), 1, 14);
    ASSERT_TRUE(dialog->result());
    const ThresholdSuggestion::Result &result = *dialog->result();
    EXPECT_EQ(result.samplesAnalysed, 15u * TubeSignal::samplesPerSecond);
    EXPECT_EQ(result.pulsesSeen, ThresholdSuggestion::pulsesWanted);
    EXPECT_EQ(result.verdict, ThresholdSuggestion::Verdict::Confident);
    ASSERT_TRUE(result.settings && result.plateau);
    const ThresholdSuggestion::Settings settings = *result.settings;
    EXPECT_TRUE(settings.invert);

    // Why: the report, the direction in words, the curve with its plateau and levels, the depths.
    EXPECT_EQ(dialog->reportLabel()->text(), SuggestionReport::lines(result, false).join(QLatin1Char('\n')));
    EXPECT_EQ(dialog->polarityLabel()->text(), SuggestionDialog::tr("The pulses go up: the input is to be inverted."));
    EXPECT_TRUE(dialog->verdictNoteLabel()->text().isEmpty());
    EXPECT_TRUE(dialog->curveView()->isVisible());
    EXPECT_TRUE(dialog->depthView()->isVisible());
    const std::int64_t top = SuggestionDialog::countAxisTop(result);
    EXPECT_GT(top, *std::max_element(result.plateau->counts.begin(), result.plateau->counts.end()));
    auto *curve = chartSeries<QLineSeries>(dialog->curveView(), "curve");
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->count(), ThresholdSweep::levels);
    bool cutOff = false;
    for (int threshold = 0; threshold < ThresholdSweep::levels; ++threshold) {
        ASSERT_EQ(curve->at(threshold), QPointF(threshold, double(std::min(result.curve[std::size_t(threshold)], top))));
        cutOff = cutOff || result.curve[std::size_t(threshold)] > top;
    }
    EXPECT_TRUE(cutOff); // the noise near the baseline counts thousands
    auto *plateau = chartSeries<QAreaSeries>(dialog->curveView(), "plateau");
    ASSERT_NE(plateau, nullptr);
    EXPECT_EQ(plateau->upperSeries()->at(0).x(), result.plateau->low - 0.5);
    EXPECT_EQ(plateau->upperSeries()->at(1).x(), result.plateau->high + 0.5);
    for (const auto &[name, level] : {std::pair{"threshold", int(settings.threshold)},
                                      std::pair{"lowerLevel", settings.threshold - settings.deadBand},
                                      std::pair{"upperLevel", settings.threshold + settings.deadBand}}) {
        auto *line = chartSeries<QLineSeries>(dialog->curveView(), name);
        ASSERT_NE(line, nullptr) << name;
        EXPECT_EQ(line->at(0).x(), level) << name;
    }
    auto *depths = chartSeries<QAreaSeries>(dialog->depthView(), "depths");
    ASSERT_NE(depths, nullptr);
    double shown = 0.0;
    for (int k = 0; k < depths->upperSeries()->count(); k += 2)
        shown += depths->upperSeries()->at(k).y();
    EXPECT_EQ(shown, double(result.pulsesSeen));

    // Nothing behind the user's back; Accept sets the three fields and the inversion at once.
    EXPECT_TRUE(dialog->acceptButton()->isEnabled());
    EXPECT_EQ(m_window->Text3->text(), QStringLiteral("30"));
    EXPECT_EQ(m_window->Text4->text(), QStringLiteral("3"));
    EXPECT_EQ(m_window->Text5->text(), QStringLiteral("5"));
    EXPECT_FALSE(m_window->invertAction()->isChecked());
    dialog->acceptButton()->click();
    EXPECT_EQ(m_window->Text3->text(), QString::number(settings.threshold));
    EXPECT_EQ(m_window->Text4->text(), QString::number(settings.deadBand));
    EXPECT_EQ(m_window->Text5->text(), QString::number(settings.sampleStep));
    EXPECT_TRUE(m_window->invertAction()->isChecked());
    // Counted with them, the next pulses count.
    hear(signal.samples(), 1, 16);
    EXPECT_EQ(m_readings.back().report.bufferPulses, 2);
}

TEST_F(TuningTest, aSuggestionFromFewPulsesSaysItIsNotConfidentBesideAccept)
{
    m_window->suggestAction()->trigger();
    SuggestionDialog *dialog = m_window->suggestionDialog();
    ASSERT_NE(dialog, nullptr);
    // A replay of 12 s with a pulse a second ends before 30 pulses: what was heard is judged.
    TubeSignal signal;
    signal.pulsesPerSecond = 1;
    signal.seconds = 12;
    start();
    hear(signal.samples(), signal.seconds);
    EXPECT_FALSE(dialog->result());
    m_window->cmdStop->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog->result());
    EXPECT_EQ(dialog->result()->verdict, ThresholdSuggestion::Verdict::TooFewPulses);
    EXPECT_EQ(dialog->verdictNoteLabel()->text(),
              SuggestionDialog::tr("Not confident (%1): these settings can still be applied, knowingly.")
                  .arg(SuggestionReport::verdict(ThresholdSuggestion::Verdict::TooFewPulses)));
    EXPECT_TRUE(dialog->reportLabel()->text().contains(
        SuggestionReport::remedy(ThresholdSuggestion::Verdict::TooFewPulses)));
    EXPECT_EQ(dialog->polarityLabel()->text(), SuggestionDialog::tr("The pulses go down: the input is counted as it is."));
    // Knowingly applied, it is applied as a confident one is.
    ASSERT_TRUE(dialog->acceptButton()->isEnabled());
    const ThresholdSuggestion::Settings settings = *dialog->result()->settings;
    m_window->invertAction()->setChecked(true);
    dialog->acceptButton()->click();
    EXPECT_EQ(m_window->Text3->text(), QString::number(settings.threshold));
    EXPECT_FALSE(m_window->invertAction()->isChecked());
}

TEST_F(TuningTest, theSuggestionHearsOnlySoundTheDetectorSawAsItDoesNow)
{
    m_window->suggestAction()->trigger();
    SuggestionDialog *dialog = m_window->suggestionDialog();
    ASSERT_NE(dialog, nullptr);
    TubeSignal signal;
    signal.seconds = SuggestionListener::minimumSeconds;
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
    hear(SuggestionListener::minimumSeconds - 1);
    EXPECT_FALSE(dialog->result());
    hear(1);
    ASSERT_TRUE(dialog->result());
    EXPECT_EQ(dialog->result()->verdict, ThresholdSuggestion::Verdict::Confident);

    // So does inverting the input while listening: the seconds before were the other way up.
    dialog->listenAgainButton()->click();
    hear(3);
    m_window->invertAction()->setChecked(true);
    hear(SuggestionListener::minimumSeconds - 1);
    EXPECT_FALSE(dialog->result());
    hear(1);
    ASSERT_TRUE(dialog->result());
    // Heard the other way up, the pulses go up: the suggestion turns them back itself.
    EXPECT_EQ(dialog->result()->verdict, ThresholdSuggestion::Verdict::Confident);
    EXPECT_TRUE(dialog->result()->pulsesGoUp);
    ASSERT_TRUE(dialog->result()->settings);
    EXPECT_FALSE(dialog->result()->settings->invert);
}

TEST_F(TuningTest, autoSettingsStartListenApplyAndMeasureAgainWhenConfident)
{
    m_window->show();
    // Without a sensitivity, the usual message, and nothing listens.
    QString said;
    QTimer::singleShot(0, [&said] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        said = box->text();
        box->accept();
    });
    m_window->autoSettingsAction()->trigger();
    EXPECT_EQ(said, QString::fromUtf8(SessionTexts::emptySensitivityMessage));
    EXPECT_FALSE(m_capture.calls.contains(QStringLiteral("StartCapture")));
    EXPECT_TRUE(m_window->autoSettingsAction()->isEnabled());

    // With one, it starts the measurement itself and listens to it.
    m_window->Text7->setText(QStringLiteral("100"));
    m_window->autoSettingsAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_capture.calls.count(QStringLiteral("StartCapture")), 1);
    EXPECT_FALSE(m_window->autoSettingsAction()->isEnabled());
    TubeSignal signal;
    signal.positive = true;
    signal.seconds = 12;
    const std::vector<std::uint8_t> samples = signal.samples();
    hear(samples, 9);
    EXPECT_TRUE(m_window->tuningLabel->isVisible());
    EXPECT_EQ(m_window->tuningLabel->text(), Form1::tr("Auto settings: listening, %1 s heard, pulses seen: %2").arg(9).arg(90));
    EXPECT_EQ(m_window->Text3->text(), QStringLiteral("30"));
    hear(samples, 1, 9);

    // Confident: the fields and the inversion are set, and the measurement stops and starts again.
    ASSERT_FALSE(m_readings.empty());
    const QStringList before = m_capture.calls;
    EXPECT_TRUE(waitUntil([this] { return m_window->cmdStop->isEnabled() && m_capture.capturing; }, 2000));
    const QStringList after = m_capture.calls.mid(before.lastIndexOf(QStringLiteral("StopCapture")));
    ASSERT_TRUE(after.startsWith(QStringLiteral("StopCapture"))) << qPrintable(m_capture.calls.join(QLatin1Char(' ')));
    EXPECT_TRUE(after.contains(QStringLiteral("StartCapture"))) << qPrintable(after.join(QLatin1Char(' ')));
    EXPECT_TRUE(m_window->invertAction()->isChecked());
    const QString threshold = m_window->Text3->text();
    EXPECT_NE(threshold, QStringLiteral("30"));
    ThresholdSuggestion::Settings chosen;
    chosen.threshold = std::int16_t(threshold.toInt());
    chosen.deadBand = std::int16_t(m_window->Text4->text().toInt());
    chosen.sampleStep = std::int16_t(m_window->Text5->text().toInt());
    chosen.invert = true;
    EXPECT_EQ(m_window->tuningLabel->text(), Form1::tr("Auto settings: %1").arg(SuggestionReport::settingsText(chosen)));
    // The tool tip has the whole line, with how sure it was.
    const QString detail = m_window->tuningLabel->toolTip();
    EXPECT_TRUE(detail.contains(SuggestionReport::settingsText(chosen))) << qPrintable(detail);
    EXPECT_TRUE(detail.contains(SuggestionReport::verdict(ThresholdSuggestion::Verdict::Confident))) << qPrintable(detail);
    EXPECT_TRUE(m_window->autoSettingsAction()->isEnabled());

    // The new run counts with them, from its first second.
    m_readings.clear();
    hear(samples, 1, 10);
    ASSERT_EQ(m_readings.size(), 1u);
    EXPECT_EQ(m_readings[0].report.elapsedSeconds, 1);
    EXPECT_EQ(m_readings[0].report.threshold, chosen.threshold);
    EXPECT_TRUE(m_readings[0].invertInput);
    EXPECT_EQ(m_readings[0].report.bufferPulses, signal.pulsesPerSecond);
    // A Start by hand makes the line old news.
    m_window->cmdStop->click();
    EXPECT_TRUE(waitUntil([this] { return m_window->cmdRec->isEnabled(); }, 2000));
    m_window->cmdRec->click();
    EXPECT_FALSE(m_window->tuningLabel->isVisible());
}

TEST_F(TuningTest, autoSettingsLeaveTheSettingsAndTheMeasurementAloneWhenNotConfident)
{
    m_window->show();
    start();
    m_window->Text3->setText(QStringLiteral("40"));
    m_window->autoSettingsAction()->trigger();
    // Three minutes of noise without a pulse.
    TubeSignal silence;
    silence.pulsesPerSecond = 0;
    silence.seconds = int(SuggestionListener::maximumSeconds);
    const int starts = m_capture.calls.count(QStringLiteral("StartCapture"));
    hear(silence.samples(), silence.seconds);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_window->autoSettingsAction()->isEnabled());
    EXPECT_EQ(m_window->Text3->text(), QStringLiteral("40"));
    EXPECT_EQ(m_window->Text4->text(), QStringLiteral("3"));
    EXPECT_EQ(m_window->Text5->text(), QStringLiteral("5"));
    EXPECT_FALSE(m_window->invertAction()->isChecked());
    EXPECT_FALSE(m_capture.calls.contains(QStringLiteral("StopCapture")));
    EXPECT_EQ(m_capture.calls.count(QStringLiteral("StartCapture")), starts);
    EXPECT_EQ(m_window->Text1->text(), QString::number(silence.seconds)); // the same run goes on
    EXPECT_EQ(m_window->tuningLabel->text(),
              Form1::tr("Auto settings: not confident (%1); the settings stay as they are")
                  .arg(SuggestionReport::verdict(ThresholdSuggestion::Verdict::NoPulses)));
    EXPECT_TRUE(m_window->tuningLabel->toolTip().contains(SuggestionReport::remedy(ThresholdSuggestion::Verdict::NoPulses)))
        << qPrintable(m_window->tuningLabel->toolTip());

    // Stopped while it listens, it stops listening and says so; the next second changes nothing.
    m_window->autoSettingsAction()->trigger();
    hear(silence.samples(), 3);
    m_window->cmdStop->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window->tuningLabel->text(),
              Form1::tr("Auto settings stopped: the measurement ended; the settings stay as they are"));
    EXPECT_TRUE(m_window->autoSettingsAction()->isEnabled());
}

TEST_F(TuningTest, thePulseViewFollowsTheLiveSoundWithBothLevelsAndTheNoiseBand)
{
    m_window->pulseViewAction()->trigger();
    PulseView *view = m_window->pulseView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->countsText(), PulseView::tr("Since this view opened: %1 pulses, %2 of them counted").arg(0).arg(0));
    TubeSignal signal;
    signal.pulsesPerSecond = 3;
    signal.seconds = 2;
    start();
    hear(signal.samples(), 2);
    EXPECT_EQ(view->gallery().pulsesSeen(), 6u);
    EXPECT_EQ(view->gallery().pulses().size(), 6u);
    EXPECT_EQ(view->countsText(), PulseView::tr("Since Start: %1 pulses, %2 of them counted").arg(6).arg(6));
    EXPECT_TRUE(view->adviceText().isEmpty()) << qPrintable(view->adviceText());

    const QImage picture = view->grab().toImage();
    const QRect overlay = view->overlayArea();
    const int middle = overlay.center().x();
    EXPECT_EQ(picture.pixelColor(middle, view->rowOfLevel(27)), QColor(255, 0, 0)); // lower level
    EXPECT_EQ(picture.pixelColor(middle, view->rowOfLevel(33)), QColor(0, 0, 255)); // upper level
    bool shaded = false;
    for (int y = overlay.top(); y <= overlay.bottom(); ++y)
        shaded = shaded || picture.pixelColor(overlay.left() + 3, y) == PulseView::noiseBandColour;
    EXPECT_TRUE(shaded);

    // Turning the input over starts the picture over, and so does a new measurement.
    m_window->invertAction()->setChecked(true);
    hear(signal.samples(), 1);
    EXPECT_EQ(view->gallery().pulsesSeen(), 3u);
    EXPECT_EQ(view->countsText(),
              PulseView::tr("Since the input was turned over: %1 pulses, %2 of them counted").arg(3).arg(0));
    EXPECT_EQ(view->gallery().direction(), PulseCensus::Direction::Up);
    EXPECT_TRUE(view->adviceText().contains(PulseView::tr(
        "The pulses go up as the detector sees them, and it counts dips: turn Settings → Invert input over.")));
    m_window->cmdStop->click();
    QCoreApplication::processEvents();
    start();
    EXPECT_EQ(view->gallery().pulsesSeen(), 0u);
}

TEST_F(TuningTest, thePulseViewShowsAndMarksThePulsesTheSettingsMiss)
{
    m_window->pulseViewAction()->trigger();
    PulseView *view = m_window->pulseView();
    ASSERT_NE(view, nullptr);
    // Dips that reach only 45: the start-up levels 27 and 33 lie below every one of them.
    TubeSignal signal;
    signal.floor = 45;
    signal.seconds = 4;
    const std::vector<std::uint8_t> samples = signal.samples();
    start();
    hear(samples, 3);
    EXPECT_EQ(m_window->Text2->text(), QStringLiteral("0"));
    EXPECT_EQ(view->gallery().pulsesSeen(), 30u);
    EXPECT_EQ(view->gallery().pulsesCounted(), 0u);
    EXPECT_EQ(view->countsText(), PulseView::tr("Since Start: %1 pulses, %2 of them counted").arg(30).arg(0));
    EXPECT_EQ(view->adviceText(),
              PulseView::tr("%1 of these %2 pulses were not counted: see Settings → Suggest detector settings…")
                  .arg(30)
                  .arg(30));
    // In the missed pulses' orange, at their floor.
    const QImage missed = view->grab().toImage();
    EXPECT_TRUE(inkedLike(missed, view->columnOfSample(PulseGallery::samplesBefore + 3), view->rowOfLevel(45),
                          PulseView::missedColour));

    // A threshold that reaches them: from the next second on they are counted, in dark ink.
    m_window->Text3->setText(QStringLiteral("60"));
    hear(samples, 1, 3);
    EXPECT_EQ(view->gallery().pulsesSeen(), 40u);
    EXPECT_EQ(view->gallery().pulsesCounted(), 10u);
    EXPECT_EQ(m_window->Text2->text(), QStringLiteral("10"));
    EXPECT_EQ(view->adviceText(),
              PulseView::tr("%1 of these %2 pulses were not counted: see Settings → Suggest detector settings…")
                  .arg(30)
                  .arg(40));
}

TEST_F(TuningTest, thePulseViewDrawsAOneSamplePulseTheSamplingStepSkips)
{
    m_window->pulseViewAction()->trigger();
    PulseView *view = m_window->pulseView();
    ASSERT_NE(view, nullptr);
    // Step 5 visits samples 1, 6, 11, …: a spike at 10,003 is never looked at.
    std::vector<std::uint8_t> spike(FakeCapture::bufferBytes, 128);
    spike[10003] = 0;
    start();
    m_capture.returnBuffer(0, spike);
    ASSERT_EQ(view->gallery().pulsesSeen(), 1u);
    EXPECT_FALSE(view->gallery().pulses().front().counted());
    const QImage picture = view->grab().toImage();
    EXPECT_TRUE(inkedLike(picture, view->columnOfSample(PulseGallery::samplesBefore), view->rowOfLevel(0),
                          PulseView::missedColour));
    // Its neighbours lie on the baseline: the spike is one column wide.
    for (const int beside : {-2, 2})
        EXPECT_FALSE(inkedLike(picture, view->columnOfSample(PulseGallery::samplesBefore + beside),
                               view->rowOfLevel(20), PulseView::missedColour))
            << beside;
}

struct SensitivityCase
{
    const char *name;
    const char *figure;
    SensitivityDialog::Unit unit;
    const char *field; // what Text7 gets; nullptr: the figure is refused
};

class SensitivityUnits : public TuningTest, public testing::WithParamInterface<SensitivityCase>
{
};

// Settings → Sensitivity… takes the figure in the unit it is printed in, shows what the field
// gets before OK, and fills it in; a figure that is no number above 0 is refused.
TEST_P(SensitivityUnits, convertToTheFieldsUnit)
{
    const SensitivityCase &c = GetParam();
    preset("J305")->trigger();
    m_window->sensitivityAction()->trigger();
    const QPointer<SensitivityDialog> dialog = m_window->findChild<SensitivityDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->figureField()->text(), QStringLiteral("4.4")); // the field's as it is
    dialog->unitBox()->setCurrentIndex(dialog->unitBox()->findData(int(c.unit)));
    dialog->figureField()->setText(QString::fromUtf8(c.figure));
    QPushButton *ok = dialog->buttons()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(ok->isEnabled(), c.field != nullptr);
    if (c.field) {
        EXPECT_TRUE(dialog->resultLabel()->text().contains(QLatin1String(c.field)))
            << qPrintable(dialog->resultLabel()->text());
    }
    ok->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window->Text7->text(), c.field ? QString::fromUtf8(c.field) : QStringLiteral("4.4"));
    // A figure of one's own leaves the preset; a refused one leaves all as it was.
    EXPECT_EQ(preset("J305")->isChecked(), c.field == nullptr);
    // OK closed it; a refused figure leaves it open.
    EXPECT_EQ(dialog.isNull(), c.field != nullptr);
    delete dialog.data();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SensitivityUnits,
    testing::Values(
        SensitivityCase{"countsPerMinute", "108", SensitivityDialog::Unit::CountsPerMinutePerMicrosievertHour, "1.8"},
        SensitivityCase{"dataSheet", "18", SensitivityDialog::Unit::CountsPerSecondPerMilliroentgenHour, "1.8"},
        SensitivityCase{"fieldUnit", "2.2", SensitivityDialog::Unit::CountsPerSecondPerMicrosievertHour, "2.2"},
        SensitivityCase{"fullWidthDigits", "１５１", SensitivityDialog::Unit::CountsPerMinutePerMicrosievertHour,
                        "2.516667"},
        SensitivityCase{"zero", "0", SensitivityDialog::Unit::CountsPerMinutePerMicrosievertHour, nullptr},
        SensitivityCase{"negative", "-108", SensitivityDialog::Unit::CountsPerMinutePerMicrosievertHour, nullptr},
        SensitivityCase{"noNumber", "abc", SensitivityDialog::Unit::CountsPerSecondPerMilliroentgenHour, nullptr}),
    [](const testing::TestParamInfo<SensitivityCase> &info) { return std::string(info.param.name); });

} // namespace
