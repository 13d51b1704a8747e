#pragma once


#include <QColor>
#include <QImage>

#include <cstdint>
#include <span>

// Draws the test plot of one buffer: the red lower level (threshold − dead band), the blue
// upper level (threshold + dead band) and every second sample as a point, all in twips on
// one scale, so a sample v lies v × 8 twips below the top edge, as do the levels.
//
// Lines run from x = 1 to half the buffer's last index; point k (sample 2k − 1) lies at
// x = k, so a 22,050-byte buffer's 11,025 points run a little past the right edge. Levels
// are placed in 32-bit arithmetic: a level far outside 0–255 lies off the drawing rather
// than wrapping onto it.
class WavePlot
{
public:
    static constexpr int widthTwips = 10815;
    static constexpr int heightTwips = 2595;
    static constexpr int twipsPerLevel = 8;
    // The drawing surface's colours, the same on screen and in a PNG: a light grey ground
    // and black points.
    static inline const QColor surfaceColour{240, 240, 240};
    static inline const QColor inkColour{0, 0, 0};
    // The lower level's red and the upper level's blue, wherever the levels are drawn.
    static inline const QColor lowerLevelColour{255, 0, 0};
    static inline const QColor upperLevelColour{0, 0, 255};

    // What the plot shows, for a note beside it: the samples as the detector saw them, inverted
    // (255 − sample) when the input is inverted. Untranslated; translated in the "WavePlot"
    // context.
    static const char *detectorViewNote(bool inverted);

    // The pixel column or row of a place in twips, at `dpi` pixels per inch.
    static int toPixel(double twips, double dpi);

    // The whole drawing surface, `widthTwips` × `heightTwips` converted at `dpi`: one second's
    // samples (0–255) with the levels threshold ∓ deadBand.
    static QImage render(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand,
                         double dpi, const QColor &background, const QColor &foreground);
};
