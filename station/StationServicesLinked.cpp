#include "StationServiceSet.h"

// The record and the publishers linked into the program that runs the station (the window, the
// tests). The console module has its own definition of this function, which loads them instead;
// being in an object of its own, this one is then not linked at all, and neither is anything
// it uses.
std::unique_ptr<StationServices> StationServices::make(const Parts &parts, QString *)
{
    return std::make_unique<StationServiceSet>(parts);
}
