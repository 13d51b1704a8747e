#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// The wall clock, in milliseconds since the Unix epoch (UTC): what dates a second, a run and a
// bin. Whatever dates things takes one, so that a test can run it on a clock of its own.
using WallClock = std::function<std::int64_t()>;

// The system's wall clock.
inline std::int64_t systemWallClock()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
