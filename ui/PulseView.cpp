/*
 * Collects the detector's pulses from a running session and paints them as an overlay of traces
 * with two histograms below. A reading leaves its sampling step and orientation in members, the
 * samples that follow go into the gallery with that step, and a start or a change of orientation
 * empties the gallery. The drawing methods only read the gallery; they share one painter and leave
 * their pen behind. overlayArea() works from the window's size on each call, and rowOfLevel() and
 * columnOfSample() build on it, so a resize needs no bookkeeping.
 */
#include "PulseView.h"

#include "MeasurementSession.h"
#include "WavePlot.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int margin = 8;
constexpr int lineHeight = 18;
// The lines of text above the overlay: the counts, the advice, the legend.
constexpr int textLines = 3;
// Room left of a plot for its level or count labels, and below it for tick labels and a title.
constexpr int axisLabelWidth = 36;
constexpr int tickLabelHeight = 15;
constexpr int tickLength = 4;
const QColor barColour{60, 60, 60};
const QColor gridColour{225, 225, 225};
constexpr double millisecondsPerSample = 1000.0 / SoundFormat::samplesPerSecond;

// A label centred under column `x`, below the plot whose bottom edge is `bottom`.
void drawTickBelow(QPainter &painter, int x, int bottom, const QString &label)
{
    painter.drawLine(x, bottom, x, bottom + tickLength);
    painter.drawText(QRect(x - 40, bottom + tickLength, 80, tickLabelHeight), Qt::AlignHCenter | Qt::AlignTop, label);
}

// A label right-aligned left of row `y`, beside the plot whose left edge is `left`.
void drawTickLeft(QPainter &painter, int left, int y, const QString &label)
{
    painter.drawLine(left - tickLength, y, left, y);
    // The box ends 2 pixels short of the tick: beside a plot at 44 it covers 8 to 37, and the tick
    // starts at 40. Its 15 rows run from 7 above `y` to 7 below.
    painter.drawText(QRect(left - axisLabelWidth, y - tickLabelHeight / 2, axisLabelWidth - tickLength - 2,
                           tickLabelHeight),
                     Qt::AlignRight | Qt::AlignVCenter, label);
}

// Bars of `counts` filling `area` from below, scaled to the largest, with the count axis
// labelled at its foot (0) and its top (the largest count).
void drawBars(QPainter &painter, const QRect &area, const std::size_t *counts, std::size_t bins)
{
    // `bins` must be at least 1, since the maximum of an empty range cannot be dereferenced.
    const std::size_t largest = *std::max_element(counts, counts + bins);
    painter.setPen(Qt::gray);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    drawTickLeft(painter, area.left(), area.bottom(), QStringLiteral("0"));
    // With no pulses yet the frame and its 0 stand alone; going on would divide by zero below.
    if (largest == 0)
        return;
    drawTickLeft(painter, area.left(), area.top() + 1, QLocale::system().toString(qulonglong(largest)));
    for (std::size_t bin = 0; bin < bins; ++bin) {
        // Multiplying before dividing spreads the spare pixels and makes each bar's right edge the
        // next one's left: 10 bins in 342 pixels would start at 0, 34, 68, 102, 136, 171 and so
        // on.
        const int left = area.left() + int(bin * std::size_t(area.width()) / bins);
        const int right = area.left() + int((bin + 1) * std::size_t(area.width()) / bins);
        // Two rows go to the frame. In an area 174 high, 3 of a largest 8 gives 64.5, rounded to
        // 65, and the largest itself fills the 172 rows between the frame lines.
        const int height = int(double(counts[bin]) / double(largest) * (area.height() - 2) + 0.5);
        painter.fillRect(QRect(left + 1, area.bottom() - height, std::max(1, right - left - 1), height), barColour);
    }
}

// A swatch for the legend: a filled square, or a line when `line` is set.
int drawSwatch(QPainter &painter, int x, const QRect &row, const QColor &colour, bool line, const QString &text)
{
    const int middle = row.center().y();
    if (line) {
        painter.setPen(QPen(colour, 2));
        painter.drawLine(x, middle, x + 14, middle);
    } else {
        painter.fillRect(QRect(x, middle - 5, 14, 10), colour);
    }
    // The line swatch left its own colour in the pen.
    painter.setPen(Qt::black);
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    painter.drawText(QRect(x + 18, row.top(), textWidth + 2, row.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    return x + 18 + textWidth + 14;
}

} // namespace

PulseView::PulseView(MeasurementSession &session, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("pulseView"));
    setWindowTitle(tr("Pulse view"));
    resize(780, 600);
    // The reading comes just before its second's samples: the step the detector used, and
    // which way up it saw the sound. Turned over, the pulses so far are the other way up.
    connect(&session, &MeasurementSession::readingReady, this, [this](const Reading &reading) {
        m_sampleStep = reading.report.sampleStep;
        // The first reading has nothing to differ from, so it clears nothing. The comparison has
        // to come before the new value is stored, or a change would never show.
        if (m_inverted && *m_inverted != reading.invertInput)
            startOver(Since::InversionChanged);
        m_inverted = reading.invertInput;
    });
    connect(&session, &MeasurementSession::secondSamples, this,
            [this](std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand) {
                // m_sampleStep belongs to this second only because the reading came first; in the
                // other order the samples would be paired with the step of the second before.
                m_gallery.addSecond(samples, PulseGallery::Detector{threshold, deadBand, m_sampleStep});
                update();
            });
    connect(&session, &MeasurementSession::measurementStarted, this, [this] { startOver(Since::Started); });
}

void PulseView::startOver(Since since)
{
    // Counts and their starting point change together, so countsText() names the start its numbers
    // run from.
    m_gallery.clear();
    m_since = since;
    update();
}

// In a window of 780 by 600 the top is 8 + 54 + 4 = 66, `below` is 102 and the height (600 − 66 −
// 102) · 3 / 5 = 259, with the left edge at 44 and a width of 728. The histograms share what is
// left.
QRect PulseView::overlayArea() const
{
    const int top = margin + textLines * lineHeight + 4;
    const int left = margin + axisLabelWidth;
    // Below the overlay: its tick labels and axis title, then the histograms with theirs.
    const int below = 2 * tickLabelHeight + tickLength + margin + lineHeight + 2 * tickLabelHeight + tickLength + margin;
    const int height = (this->height() - top - below) * 3 / 5;
    // A very low window would give a tiny or negative height; the minimum of 32 keeps the row
    // arithmetic meaningful.
    return QRect(left, top, width() - left - margin, std::max(height, 32));
}

// Level 0 falls on the area's first row and 255 on its last, rounded to the nearest row between:
// with 259 rows from 66, level 128 is 130 rows down, at 196. Levels outside 0–255 land outside the
// area, so drawOverlay() clamps or skips them first.
int PulseView::rowOfLevel(int level) const
{
    const QRect area = overlayArea();
    return area.top() + int(double(level) / 255.0 * (area.height() - 1) + 0.5);
}

// Takes whole samples only; the millisecond ticks fall between samples, so drawOverlay() repeats
// this formula with a fraction.
int PulseView::columnOfSample(int sample) const
{
    const QRect area = overlayArea();
    return area.left() + int(double(sample) / (PulseGallery::traceLength - 1) * (area.width() - 1) + 0.5);
}

QString PulseView::countsText() const
{
    const qulonglong pulses = m_gallery.pulsesSeen();
    const qulonglong counted = m_gallery.pulsesCounted();
    QString text;
    switch (m_since) {
    case Since::Opened:
        text = tr("Since this view opened: %1 pulses, %2 of them counted").arg(pulses).arg(counted);
        break;
    case Since::Started:
        text = tr("Since Start: %1 pulses, %2 of them counted").arg(pulses).arg(counted);
        break;
    case Since::InversionChanged:
        text = tr("Since the input was turned over: %1 pulses, %2 of them counted").arg(pulses).arg(counted);
        break;
    }
    if (m_gallery.pulsesCountedTwice() > 0)
        text += tr("; counted more than once: %1").arg(qulonglong(m_gallery.pulsesCountedTwice()));
    if (m_gallery.countsElsewhere() > 0)
        text += tr("; counted where no pulse was: %1").arg(qulonglong(m_gallery.countsElsewhere()));
    return text;
}

QString PulseView::adviceText() const
{
    // Unsigned, so this relies on the counted pulses not exceeding those seen: 120 seen and 117
    // counted leave 3.
    const std::size_t missed = m_gallery.pulsesSeen() - m_gallery.pulsesCounted();
    QStringList advice;
    if (m_gallery.pulsesSeen() > 0 && m_gallery.direction() == PulseCensus::Direction::Up)
        advice << tr("The pulses go up as the detector sees them, and it counts dips: turn Settings → Invert input "
                     "over.");
    if (missed > 0)
        advice << tr("%1 of these %2 pulses were not counted: see Settings → Suggest detector settings…")
                      .arg(qulonglong(missed))
                      .arg(qulonglong(m_gallery.pulsesSeen()));
    return advice.join(QLatin1Char(' '));
}

void PulseView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int textWidth = width() - 2 * margin;
    painter.setPen(Qt::black);
    painter.drawText(QRect(margin, margin, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, countsText());
    painter.setPen(missedColour.darker(130));
    painter.drawText(QRect(margin, margin + lineHeight, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     adviceText());
    drawLegend(painter, QRect(margin, margin + 2 * lineHeight, textWidth, lineHeight));

    const QRect overlay = overlayArea();
    drawOverlay(painter, overlay);

    // Has to match `below` in overlayArea(): tick, tick labels and axis title under the overlay, a
    // margin, then the histograms' heading. At 600 high the overlay ends at row 324, and the
    // histograms start at 384 and are 174 high.
    const int top = overlay.bottom() + 2 * tickLabelHeight + tickLength + margin + lineHeight;
    // Three margins: left, between and right. At 780 wide each half is 378, of which 36 hold the
    // count labels and 342 the bars.
    const int halfWidth = (width() - 3 * margin) / 2;
    const int bottom = height() - margin - 2 * tickLabelHeight - tickLength;
    const QRect depths(margin + axisLabelWidth, top, halfWidth - axisLabelWidth, bottom - top);
    const QRect intervals(2 * margin + halfWidth + axisLabelWidth, top, halfWidth - axisLabelWidth, bottom - top);
    // drawOverlay() leaves the colour of its last line in the pen.
    painter.setPen(Qt::black);
    painter.drawText(QRect(margin, top - lineHeight, halfWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Pulses by depth past their baseline"));
    painter.drawText(QRect(2 * margin + halfWidth, top - lineHeight, halfWidth, lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, tr("Pulses by time since the one before"));
    drawDepths(painter, depths);
    drawIntervals(painter, intervals);
}

void PulseView::drawLegend(QPainter &painter, const QRect &line) const
{
    const PulseCensus::Noise noise = m_gallery.noise();
    int x = line.left();
    painter.setPen(Qt::black);
    const QString shown = tr("Last %1 overlaid:").arg(qulonglong(m_gallery.pulses().size()));
    painter.drawText(QRect(x, line.top(), line.width(), line.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    x += painter.fontMetrics().horizontalAdvance(shown) + 8;
    x = drawSwatch(painter, x, line, countedColour, false, tr("counted"));
    x = drawSwatch(painter, x, line, missedColour, false, tr("not counted"));
    x = drawSwatch(painter, x, line, WavePlot::lowerLevelColour, true, tr("lower level %1").arg(m_gallery.lowerLevel()));
    x = drawSwatch(painter, x, line, WavePlot::upperLevelColour, true, tr("upper level %1").arg(m_gallery.upperLevel()));
    // Cut to the range of levels, as the shaded band is: a baseline of 5 with a half width of 8
    // reads 0–13.
    drawSwatch(painter, x, line, noiseBandColour, false,
               tr("noise %1–%2").arg(std::max(noise.baseline - noise.halfWidth, 0)).arg(std::min(noise.baseline + noise.halfWidth, 255)));
}

// Paints from back to front: noise band, grid, axes, frame and start line, counted traces, missed
// traces, levels. `area` must be what overlayArea() returns, since the rows and columns of the
// traces are worked out from that and not from the argument.
void PulseView::drawOverlay(QPainter &painter, const QRect &area) const
{
    const PulseCensus::Noise noise = m_gallery.noise();
    const int bandTop = rowOfLevel(std::clamp(noise.baseline - noise.halfWidth, 0, 255));
    const int bandBottom = rowOfLevel(std::clamp(noise.baseline + noise.halfWidth, 0, 255));
    painter.fillRect(QRect(area.left(), bandTop, area.width(), bandBottom - bandTop + 1), noiseBandColour);

    // Levels 0–255 down the left, a grid line every 32.
    painter.setPen(gridColour);
    for (int level = 32; level < 255; level += 32)
        painter.drawLine(area.left() + 1, rowOfLevel(level), area.right() - 1, rowOfLevel(level));
    painter.setPen(Qt::black);
    for (const int level : {0, 64, 128, 192, 255})
        drawTickLeft(painter, area.left(), rowOfLevel(level), QString::number(level));
    // Time from the pulse's start in milliseconds, one sample being 45.4 µs.
    const QLocale locale = QLocale::system();
    // Whole milliseconds for as long as they fit in the samples after the start; at 45.4 µs a
    // sample, 1 ms is about 22 samples.
    for (int milliseconds = 0; milliseconds * 1e-3 * SoundFormat::samplesPerSecond <= PulseGallery::samplesAfter;
         ++milliseconds) {
        const double sample = PulseGallery::samplesBefore + milliseconds * 1e-3 * SoundFormat::samplesPerSecond;
        const int column = area.left() + int(sample / (PulseGallery::traceLength - 1) * (area.width() - 1) + 0.5);
        drawTickBelow(painter, column, area.bottom(), locale.toString(milliseconds));
    }
    painter.drawText(QRect(area.left(), area.bottom() + tickLength + tickLabelHeight, area.width(), tickLabelHeight),
                     Qt::AlignHCenter | Qt::AlignTop,
                     tr("ms from the pulse's start (one sample: %1 µs); levels 0–255, 0 at the top")
                         .arg(locale.toString(millisecondsPerSample * 1000.0, 'f', 1)));
    painter.setPen(Qt::gray);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(Qt::gray, 1, Qt::DotLine));
    const int startColumn = columnOfSample(PulseGallery::samplesBefore);
    painter.drawLine(startColumn, area.top(), startColumn, area.bottom());

    // Every sample of every trace, joined: a pulse one sample wide is a spike of its own. The
    // missed pulses go on top, since they are what the view is for.
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const bool counted : {true, false}) {
        painter.setPen(QPen(counted ? countedColour : missedColour, 1.2));
        for (const PulseGallery::Pulse &pulse : m_gallery.pulses()) {
            if (pulse.counted() != counted)
                continue;
            QPainterPath path;
            bool drawing = false;
            for (int k = 0; k < PulseGallery::traceLength; ++k) {
                const int level = pulse.trace[std::size_t(k)];
                // A negative entry marks a place in the trace without a level. The path lifts
                // there and the next level starts a new stretch, so no line bridges the gap.
                if (level < 0) {
                    drawing = false;
                    continue;
                }
                const QPointF point(columnOfSample(k), rowOfLevel(level));
                if (drawing)
                    path.lineTo(point);
                else
                    path.moveTo(point);
                drawing = true;
            }
            // One path per pulse: the inks are translucent, so pulses that coincide add up. In the
            // counted ink one trace turns white to a grey of about 165, and a second on top of it
            // to about 107.
            painter.drawPath(path);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, false);

    // The levels last, so no trace hides them.
    for (const auto &[level, colour] : {std::pair{m_gallery.lowerLevel(), WavePlot::lowerLevelColour},
                                        std::pair{m_gallery.upperLevel(), WavePlot::upperLevelColour}}) {
        // A level outside the plot gets no line; clamping it would show it at a place it does not
        // have.
        if (level < 0 || level > 255)
            continue;
        painter.setPen(colour);
        painter.drawLine(area.left() + 1, rowOfLevel(level), area.right() - 1, rowOfLevel(level));
    }
}

void PulseView::drawDepths(QPainter &painter, const QRect &area) const
{
    drawBars(painter, area, m_gallery.depthHistogram().data(), m_gallery.depthHistogram().size());
    painter.setPen(Qt::black);
    // The scale takes the width as 256 levels, not 255 as rowOfLevel() does: in 342 pixels, 128
    // falls at 171, the middle, and 255 at 341, the last column.
    for (const int level : {0, 64, 128, 192, 255})
        drawTickBelow(painter, area.left() + int(double(level) / 256.0 * area.width() + 0.5), area.bottom(),
                      QString::number(level));
    painter.drawText(QRect(area.left(), area.bottom() + tickLength + tickLabelHeight, area.width(), tickLabelHeight),
                     Qt::AlignHCenter | Qt::AlignTop,
                     tr("levels, %1 a bar").arg(PulseGallery::depthBinLevels));
}

void PulseView::drawIntervals(QPainter &painter, const QRect &area) const
{
    drawBars(painter, area, m_gallery.intervalHistogram().data(), m_gallery.intervalHistogram().size());
    // A decade every `intervalBinsPerDecade` bins, from 0.1 ms: labelled in seconds.
    painter.setPen(Qt::black);
    const QLocale locale = QLocale::system();
    const std::size_t bins = PulseGallery::intervalBins;
    // Runs to `bins` inclusive, so that the closing edge is labelled too when the bins make whole
    // decades. That edge lies one column past the area, hence the min() below, and
    // intervalBinStart() is then asked for a bin one past the last.
    for (std::size_t bin = 0; bin <= bins; bin += PulseGallery::intervalBinsPerDecade) {
        const int column = area.left() + int(double(bin) / double(bins) * area.width() + 0.5);
        drawTickBelow(painter, std::min(column, area.right()), area.bottom(),
                      locale.toString(PulseGallery::intervalBinStart(bin), 'g', 3));
    }
    painter.drawText(QRect(area.left(), area.bottom() + tickLength + tickLabelHeight, area.width(), tickLabelHeight),
                     Qt::AlignHCenter | Qt::AlignTop,
                     tr("s, log scale, %1 bars a decade").arg(PulseGallery::intervalBinsPerDecade));
}
