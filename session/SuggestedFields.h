#pragma once

#include "NumberText.h"
#include "ThresholdSuggestion.h"

#include <QString>

#include <optional>

// Suggested detector settings as the texts of the threshold, dead band and sampling step fields
// (the window's fields, the console's options) and the inversion; and the one rule for taking
// a suggestion without asking, shared by the window's auto settings and the console's.
struct SuggestedFields
{
    QString threshold;
    QString deadBand;
    QString sampleStep;
    bool invert = false;

    // The texts written as the meter reads its fields back.
    static SuggestedFields of(const ThresholdSuggestion::Settings &settings, const NumberText &numbers);
    // The settings to measure with unasked: the suggestion's, when it is confident; otherwise
    // nothing, and the settings as they are stay.
    static std::optional<SuggestedFields> toApply(const ThresholdSuggestion::Result &result, const NumberText &numbers);
};
