#include "WavePlot.h"

#include "Twips.h"

#include <QCoreApplication>
#include <QPainter>

#include <cmath>
#include <cstdint>

const char *WavePlot::detectorViewNote(bool inverted)
{
    return inverted ? QT_TRANSLATE_NOOP("WavePlot", "As the detector sees it: input inverted (255 − sample)")
                    : QT_TRANSLATE_NOOP("WavePlot", "As the detector sees it");
}

int WavePlot::toPixel(double twips, double dpi)
{
    return static_cast<int>(std::floor(twips * dpi / Twips::perInch));
}

QImage WavePlot::render(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand,
                        double dpi, const QColor &background, const QColor &foreground)
{
    QImage image(Twips::toPixels(widthTwips, dpi), Twips::toPixels(heightTwips, dpi), QImage::Format_RGB32);
    image.fill(background);
    if (samples.empty())
        return image;

    const std::size_t lastIndex = samples.size() - 1;
    const double lineEnd = static_cast<double>(lastIndex) / 2.0;
    const auto drawLevel = [&](std::int32_t level, const QColor &colour) {
        const double rowTwips = static_cast<double>(level) * twipsPerLevel;
        const int row = toPixel(rowTwips, dpi);
        if (row < 0 || row >= image.height())
            return;
        const int first = std::max(toPixel(1, dpi), 0);
        const int last = std::min(toPixel(lineEnd, dpi), image.width() - 1);
        for (int column = first; column <= last; ++column)
            image.setPixelColor(column, row, colour);
    };
    drawLevel(std::int32_t(threshold) - deadBand, lowerLevelColour);
    drawLevel(std::int32_t(threshold) + deadBand, upperLevelColour);

    int x = 1;
    for (std::size_t i = 1; i <= lastIndex; i += 2, ++x) {
        const int column = toPixel(x, dpi);
        if (column >= image.width())
            break;
        image.setPixelColor(column, toPixel(samples[i] * twipsPerLevel, dpi), foreground);
    }
    return image;
}
