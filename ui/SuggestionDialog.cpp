#include "SuggestionDialog.h"

#include "MeasurementSession.h"
#include "PulseGallery.h"
#include "SuggestionListener.h"
#include "SuggestionReport.h"
#include "WavePlot.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

const QColor plateauColour{120, 200, 120, 110};
const QColor curveColour{0, 0, 0};
const QColor thresholdColour{90, 90, 90};

// An axis of levels 0–255 with a tick every 32 levels.
QValueAxis *levelAxis(const QString &title)
{
    auto *axis = new QValueAxis();
    axis->setTitleText(title);
    axis->setRange(0, 255);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(32);
    axis->setLabelFormat(QStringLiteral("%i"));
    return axis;
}

QChartView *chartView(QWidget *parent)
{
    auto *chart = new QChart();
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto *view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

// A vertical line at `x` from 0 to `top`, in `colour`, named for tests and the legend.
QLineSeries *verticalLine(const char *name, const QString &legend, double x, double top, const QPen &pen)
{
    auto *line = new QLineSeries();
    line->setObjectName(QString::fromLatin1(name));
    line->setName(legend);
    line->setPen(pen);
    line->append(x, 0.0);
    line->append(x, top);
    return line;
}

} // namespace

SuggestionDialog::SuggestionDialog(MeasurementSession &session, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("suggestionDialog"));
    setWindowTitle(tr("Suggested detector settings"));
    m_listener = new SuggestionListener(session, this);

    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setWordWrap(true);
    m_report = new QLabel(this);
    m_report->setObjectName(QStringLiteral("report"));
    m_report->setTextFormat(Qt::PlainText);
    m_report->setWordWrap(true);
    m_report->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_polarity = new QLabel(this);
    m_polarity->setObjectName(QStringLiteral("polarity"));
    QFont bold = m_polarity->font();
    bold.setBold(true);
    m_polarity->setFont(bold);
    m_curveView = chartView(this);
    m_curveView->setObjectName(QStringLiteral("curveView"));
    m_curveView->setMinimumSize(520, 320);
    m_depthView = chartView(this);
    m_depthView->setObjectName(QStringLiteral("depthView"));
    m_depthView->setMinimumSize(320, 320);
    m_depthView->chart()->legend()->hide();
    m_verdictNote = new QLabel(this);
    m_verdictNote->setObjectName(QStringLiteral("verdictNote"));
    m_verdictNote->setWordWrap(true);
    {
        QPalette palette = m_verdictNote->palette();
        palette.setColor(QPalette::WindowText, QColor(176, 72, 0));
        m_verdictNote->setPalette(palette);
    }

    auto *buttons = new QDialogButtonBox(this);
    m_accept = buttons->addButton(tr("Accept"), QDialogButtonBox::AcceptRole);
    m_listenAgain = buttons->addButton(tr("Listen again"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);

    auto *charts = new QHBoxLayout();
    charts->addWidget(m_curveView, 3);
    charts->addWidget(m_depthView, 2);
    auto *bottom = new QHBoxLayout();
    bottom->addWidget(m_verdictNote, 1);
    bottom->addWidget(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_progress);
    layout->addWidget(m_report);
    layout->addWidget(m_polarity);
    layout->addLayout(charts, 1);
    layout->addLayout(bottom);

    connect(m_accept, &QPushButton::clicked, this, [this] {
        if (result() && result()->settings)
            emit settingsAccepted(*result()->settings);
        accept();
    });
    connect(m_listenAgain, &QPushButton::clicked, this, &SuggestionDialog::listen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_listener, &SuggestionListener::progressed, this, &SuggestionDialog::showProgress);
    connect(m_listener, &SuggestionListener::finished, this, &SuggestionDialog::showResult);
    // A measurement that ends (a replay at its end, Stop) after the shortest listening is
    // judged on what was heard; a shorter one waits for the next Start, which starts over.
    connect(&session, &MeasurementSession::capturingChanged, this, [this](bool capturing) {
        if (!capturing && m_listener->isListening() && m_listener->secondsHeard() >= SuggestionListener::minimumSeconds)
            m_listener->finishNow();
    });
    listen();
}

const std::optional<ThresholdSuggestion::Result> &SuggestionDialog::result() const
{
    return m_listener->result();
}

void SuggestionDialog::listen()
{
    m_accept->setEnabled(false);
    m_listenAgain->setEnabled(false);
    for (QWidget *shown : {static_cast<QWidget *>(m_report), static_cast<QWidget *>(m_polarity),
                           static_cast<QWidget *>(m_curveView), static_cast<QWidget *>(m_depthView),
                           static_cast<QWidget *>(m_verdictNote)})
        shown->hide();
    m_progress->show();
    m_listener->listen();
    adjustSize();
}

void SuggestionDialog::showProgress(qint64 secondsHeard, std::size_t pulsesSeen)
{
    const QString rule = tr("It listens for at least %1 s, then until %2 pulses are seen, for at most %3 s.")
                             .arg(SuggestionListener::minimumSeconds)
                             .arg(ThresholdSuggestion::pulsesWanted)
                             .arg(SuggestionListener::maximumSeconds);
    m_progress->setText(secondsHeard == 0
                            ? tr("Waiting for the measurement's next second; press Start if it is not running.")
                                  + QLatin1Char(' ') + rule
                            : tr("Listening: %1 s heard, pulses seen: %2.").arg(secondsHeard).arg(pulsesSeen)
                                  + QLatin1Char(' ') + rule);
}

void SuggestionDialog::showResult(const ThresholdSuggestion::Result &result)
{
    const bool inverted = m_listener->inverted();
    m_report->setText(SuggestionReport::lines(result, inverted).join(QLatin1Char('\n')));
    // The direction in the raw input, which is what the inversion is about.
    m_polarity->setText(result.pulsesSeen == 0              ? tr("No pulses seen, so no direction either.")
                            : result.pulsesGoUp != inverted ? tr("The pulses go up: the input is to be inverted.")
                                                            : tr("The pulses go down: the input is counted as it is."));
    if (result.verdict == ThresholdSuggestion::Verdict::Confident)
        m_verdictNote->clear();
    else if (result.settings)
        m_verdictNote->setText(tr("Not confident (%1): these settings can still be applied, knowingly.")
                                   .arg(SuggestionReport::verdict(result.verdict)));
    else
        m_verdictNote->setText(tr("Not confident (%1): there are no settings to apply.")
                                   .arg(SuggestionReport::verdict(result.verdict)));
    drawCurve(result);
    drawDepths(result);
    m_progress->hide();
    for (QWidget *shown : {static_cast<QWidget *>(m_report), static_cast<QWidget *>(m_polarity),
                           static_cast<QWidget *>(m_curveView), static_cast<QWidget *>(m_depthView),
                           static_cast<QWidget *>(m_verdictNote)})
        shown->show();
    m_accept->setEnabled(result.settings.has_value());
    m_listenAgain->setEnabled(true);
    adjustSize();
}

std::int64_t SuggestionDialog::countAxisTop(const ThresholdSuggestion::Result &result)
{
    std::int64_t steady = std::int64_t(result.pulsesSeen);
    if (result.plateau && !result.plateau->counts.empty())
        steady = *std::max_element(result.plateau->counts.begin(), result.plateau->counts.end());
    return std::max<std::int64_t>(10, 3 * steady);
}

void SuggestionDialog::drawCurve(const ThresholdSuggestion::Result &result)
{
    QChart *chart = m_curveView->chart();
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes())
        chart->removeAxis(axis);
    chart->setTitle(tr("Pulses the detector counts at each threshold"));

    const std::int64_t top = countAxisTop(result);
    auto *curve = new QLineSeries();
    curve->setObjectName(QStringLiteral("curve"));
    curve->setName(tr("Count"));
    curve->setPen(QPen(curveColour, 1.5));
    bool clipped = false;
    for (int threshold = 0; threshold < ThresholdSweep::levels; ++threshold) {
        const std::int64_t count = result.curve[std::size_t(threshold)];
        clipped = clipped || count > top;
        curve->append(threshold, double(std::min(count, top)));
    }

    QList<QAbstractSeries *> series;
    if (result.plateau) {
        // The steady stretch as a band over its whole width, under the curve.
        auto *upper = new QLineSeries();
        auto *lower = new QLineSeries();
        upper->append(result.plateau->low - 0.5, double(top));
        upper->append(result.plateau->high + 0.5, double(top));
        lower->append(result.plateau->low - 0.5, 0.0);
        lower->append(result.plateau->high + 0.5, 0.0);
        auto *plateau = new QAreaSeries(upper, lower);
        upper->setParent(plateau);
        lower->setParent(plateau);
        plateau->setObjectName(QStringLiteral("plateau"));
        plateau->setName(tr("Steady %1–%2").arg(result.plateau->low).arg(result.plateau->high));
        plateau->setBrush(plateauColour);
        plateau->setPen(Qt::NoPen);
        series << plateau;
    }
    series << curve;
    if (result.settings) {
        const ThresholdSuggestion::Settings &settings = *result.settings;
        const int lowerLevel = settings.threshold - settings.deadBand;
        const int upperLevel = settings.threshold + settings.deadBand;
        series << verticalLine("threshold", tr("Threshold %1").arg(settings.threshold), settings.threshold, double(top),
                               QPen(thresholdColour, 1.0, Qt::DashLine));
        series << verticalLine("lowerLevel", tr("Lower level %1").arg(lowerLevel), lowerLevel,
                               double(top), QPen(WavePlot::lowerLevelColour, 1.5));
        series << verticalLine("upperLevel", tr("Upper level %1").arg(upperLevel), upperLevel,
                               double(top), QPen(WavePlot::upperLevelColour, 1.5));
    }

    QValueAxis *thresholds = levelAxis(tr("Threshold (levels 0–255)"));
    auto *counts = new QValueAxis();
    counts->setTitleText(clipped ? tr("Count (cut off at %1)").arg(top) : tr("Count"));
    counts->setRange(0.0, double(top));
    counts->setLabelFormat(QStringLiteral("%i"));
    chart->addAxis(thresholds, Qt::AlignBottom);
    chart->addAxis(counts, Qt::AlignLeft);
    for (QAbstractSeries *added : series) {
        chart->addSeries(added);
        added->attachAxis(thresholds);
        added->attachAxis(counts);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
}

void SuggestionDialog::drawDepths(const ThresholdSuggestion::Result &result)
{
    QChart *chart = m_depthView->chart();
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes())
        chart->removeAxis(axis);
    chart->setTitle(tr("Depths of the %1 pulses seen").arg(result.pulsesSeen));

    // Bars of the pulse view's width, drawn as steps of one area.
    constexpr int binLevels = PulseGallery::depthBinLevels;
    std::array<std::size_t, 256 / binLevels> bins{};
    for (std::size_t depth = 0; depth < result.depths.size(); ++depth)
        bins[depth / binLevels] += result.depths[depth];
    auto *upper = new QLineSeries();
    auto *lower = new QLineSeries();
    std::size_t most = 0;
    for (std::size_t bin = 0; bin < bins.size(); ++bin) {
        const double from = double(bin * binLevels);
        const double to = from + binLevels;
        upper->append(from, double(bins[bin]));
        upper->append(to, double(bins[bin]));
        most = std::max(most, bins[bin]);
    }
    lower->append(0.0, 0.0);
    lower->append(256.0, 0.0);
    auto *depths = new QAreaSeries(upper, lower);
    upper->setParent(depths);
    lower->setParent(depths);
    depths->setObjectName(QStringLiteral("depths"));
    depths->setBrush(QColor(60, 60, 60));
    depths->setPen(Qt::NoPen);

    QValueAxis *levels = levelAxis(tr("Depth past the baseline (levels)"));
    auto *pulses = new QValueAxis();
    pulses->setTitleText(tr("Pulses (%1 levels a bar)").arg(binLevels));
    pulses->setRange(0.0, double(std::max<std::size_t>(most, 1)) * 1.1);
    pulses->setLabelFormat(QStringLiteral("%i"));
    pulses->applyNiceNumbers();
    chart->addAxis(levels, Qt::AlignBottom);
    chart->addAxis(pulses, Qt::AlignLeft);
    chart->addSeries(depths);
    depths->attachAxis(levels);
    depths->attachAxis(pulses);
}
