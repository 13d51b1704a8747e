#pragma once

#include <QPaintDevice>
#include <QRect>

#include <cmath>

// Window geometry and the test plot are laid out in twips (1,440 to the inch) and converted
// to pixels with the device's logical DPI, so they keep their size in inches on any screen.
namespace Twips {

constexpr double perInch = 1440.0;

inline int toPixels(double twips, double logicalDpi)
{
    return static_cast<int>(std::lround(twips * logicalDpi / perInch));
}

// A rectangle in twips on `device` (a widget, an image), in its pixels.
inline QRect toPixels(const QPaintDevice *device, int left, int top, int width, int height)
{
    const double dpiX = device->logicalDpiX();
    const double dpiY = device->logicalDpiY();
    return QRect(toPixels(left, dpiX), toPixels(top, dpiY), toPixels(width, dpiX), toPixels(height, dpiY));
}

} // namespace Twips
