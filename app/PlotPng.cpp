/*
 * Draws the samples into an image in memory and encodes it as PNG into the caller's byte array,
 * with no file involved.
 */
#include "ModuleEntries.h"

#include "WavePlot.h"

#include <QBuffer>
#include <QImage>
#include <QString>

#include <span>

namespace {

constexpr double plotDotsPerInch = 96.0;

} // namespace

bool kovarinPlotPng(const std::uint8_t *samples, std::size_t count, std::int16_t threshold, std::int16_t deadBand,
                    bool inverted, QByteArray *png)
{
    QImage image = WavePlot::render(std::span<const std::uint8_t>(samples, count), threshold, deadBand,
                                    plotDotsPerInch, WavePlot::surfaceColour, WavePlot::inkColour);
    // Said in the file's description rather than drawn, so the picture stays the window's.
    image.setText(QStringLiteral("Description"), QString::fromUtf8(WavePlot::detectorViewNote(inverted)));
    // The buffer writes into `png` itself; false means that it could not be opened or the image
    // not encoded.
    QBuffer buffer(png);
    return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG");
}
