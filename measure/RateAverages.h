#pragma once

#include <array>
#include <cstdint>
#include <deque>

// Mean count rates over the last 1, 5, 15 and 60 minutes and since Start, each with its
// counting uncertainty: the 95 % interval of N counts (PoissonInterval), scaled like the rate.
//
// Windows are measured on the sound's clock (handled seconds plus sound lost), so a stretch
// without sound shortens the time a window covers rather than being filled in: the rate is
// N over the seconds actually counted inside the window. Seconds that were not counted (a short buffer)
// add neither counts nor time.
class RateAverages
{
public:
    // One averaged rate. With no counted second the rate and its interval are 0 and
    // `countedSeconds` is 0: callers show that as "no data", never as a rate. With counted
    // seconds but no pulse the rate is 0 and the interval still reaches up to 3.69 counts
    // over the seconds: nothing seen is not the same as nothing there.
    struct Average
    {
        std::int64_t counts = 0;          // N
        std::int64_t countedSeconds = 0;  // the seconds N was counted over
        double countsPerSecond = 0.0;     // N / countedSeconds
        // The ends of N's 95 % interval over countedSeconds, in counts per second; not
        // symmetric about the rate at low counts.
        double lower95CountsPerSecond = 0.0;
        double upper95CountsPerSecond = 0.0;
        double countsPerMinute() const { return countsPerSecond * 60.0; }
        double lower95() const { return lower95CountsPerSecond; }
        double upper95() const { return upper95CountsPerSecond; }
        // Half the interval's width, counts per second: the "±" where one figure is shown.
        double halfWidth95() const { return (upper95CountsPerSecond - lower95CountsPerSecond) / 2.0; }
        double halfWidth95PerMinute() const { return halfWidth95() * 60.0; }
    };

    // The wall-clock windows, in seconds, in the order of `Averages::windows`.
    static constexpr std::array<std::int64_t, 4> windowSeconds{60, 300, 900, 3600};

    struct Averages
    {
        std::array<Average, 4> windows; // 1, 5, 15 and 60 minutes
        Average sinceStart;
    };

    // The interval of N counts over `seconds`, the one formula every consumer uses.
    static Average average(std::int64_t counts, std::int64_t seconds);

    // Forgets everything: a new measurement starts.
    void reset();
    // Adds the second that ended at `endMilliseconds` (any epoch, never going backwards
    // within a measurement) and returns the averages that include it.
    Averages add(std::int64_t endMilliseconds, std::int32_t pulses, bool counted);

private:
    struct Second
    {
        std::int64_t endMilliseconds;
        std::int32_t pulses;
    };
    std::deque<Second> m_lastHour; // counted seconds of the last 60 minutes, oldest first
    // Per window, kept as the seconds come and go rather than summed anew each second: how many
    // of the newest seconds of m_lastHour lie inside it, and their pulses.
    std::array<std::int64_t, windowSeconds.size()> m_secondsInWindow{};
    std::array<std::int64_t, windowSeconds.size()> m_countsInWindow{};
    std::int64_t m_countsSinceStart = 0;
    std::int64_t m_secondsSinceStart = 0;
};
