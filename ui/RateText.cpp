/*
 * Writes figures with decimals taken from half the width of their interval: withRange() settles
 * the decimals once and hands them to number() and range(), so the value and both ends agree.
 */
#include "RateText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

int RateText::decimalsFor(double halfWidth, int fallbackDecimals)
{
    // Negated so that NaN takes the fallback too.
    if (!(halfWidth > 0.0) || !std::isfinite(halfWidth))
        return fallbackDecimals;
    // A half width of 0.037 has the floor −2 and gets 3 decimals; 250 has 2, and the resulting −1
    // is clamped to 0.
    return std::clamp(1 - int(std::floor(std::log10(halfWidth))), 0, 6);
}

int RateText::decimalsFor(double value, double lower, std::optional<double> upper, int fallbackDecimals)
{
    return decimalsFor(upper ? (*upper - lower) / 2.0 : value - lower, fallbackDecimals);
}

QString RateText::number(double value, int decimals)
{
    return QLocale().toString(value, 'f', decimals);
}

QString RateText::range(double lower, std::optional<double> upper, int decimals)
{
    return upper ? tr("%1–%2").arg(number(lower, decimals), number(*upper, decimals))
                 : tr("from %1").arg(number(lower, decimals));
}

QString RateText::withRange(double value, double lower, std::optional<double> upper, int fallbackDecimals)
{
    const int decimals = decimalsFor(value, lower, upper, fallbackDecimals);
    return tr("%1 (%2)").arg(number(value, decimals), range(lower, upper, decimals));
}
