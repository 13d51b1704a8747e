#pragma once

#include "KitSignal.h"

#include <string>
#include <vector>

// The kits the meter is judged on: each kind of counter kit in the formats sound cards and
// recorders write, at a background, a raised and a high rate, in bursts, with hum.
struct CorpusKit
{
    std::string name;
    KitSignal signal;
    // The largest share of the true pulses the meter may miss or add with the suggested
    // settings: 2 % up to 600 CPM, 5 % above.
    double tolerance = 0.02;
    // Why a kit may lose more than its counter would (merged pulses, say); empty for none.
    std::string limit;
};

std::vector<CorpusKit> kitCorpus();
