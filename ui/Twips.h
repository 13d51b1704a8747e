#pragma once

#include <QRect>
#include <QWidget>

#include <cmath>

// Window geometry is laid out in twips (1,440 to the inch) and converted to pixels with the
// screen's logical DPI, so the windows keep their size in inches on any screen.
namespace Twips {

constexpr double perInch = 1440.0;

inline int toPixels(double twips, double logicalDpi)
{
    return static_cast<int>(std::lround(twips * logicalDpi / perInch));
}

inline QRect toPixels(const QWidget *widget, int left, int top, int width, int height)
{
    const double dpiX = widget->logicalDpiX();
    const double dpiY = widget->logicalDpiY();
    return QRect(toPixels(left, dpiX), toPixels(top, dpiY), toPixels(width, dpiX), toPixels(height, dpiY));
}

} // namespace Twips
