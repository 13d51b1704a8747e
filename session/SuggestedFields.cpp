#include "SuggestedFields.h"

SuggestedFields SuggestedFields::of(const ThresholdSuggestion::Settings &settings, const NumberText &numbers)
{
    return SuggestedFields{QString::fromStdString(numbers.writeInteger(settings.threshold)),
                           QString::fromStdString(numbers.writeInteger(settings.deadBand)),
                           QString::fromStdString(numbers.writeInteger(settings.sampleStep)), settings.invert};
}

std::optional<SuggestedFields> SuggestedFields::toApply(const ThresholdSuggestion::Result &result,
                                                        const NumberText &numbers)
{
    if (result.verdict != ThresholdSuggestion::Verdict::Confident || !result.settings)
        return std::nullopt;
    return of(*result.settings, numbers);
}
