#include "StationServices.h"

bool StationServices::wanted(const StationSettings &settings)
{
    return !settings.recordFile.isEmpty() || settings.mqtt || settings.metrics || settings.web
        || !settings.uploads.empty();
}

// The meta-object in this same object file, not in the one the library shares for all its
// classes: the record and publishers' module links this face without linking the station.
#include "moc_StationServices.cpp"
