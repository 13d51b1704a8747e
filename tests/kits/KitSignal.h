#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A recording of a Geiger–Müller counter kit as a sound card takes it, made from the shapes
// such kits are published with, with the true time of every pulse.
//
// The signal is built as the hardware builds it: each pulse's voltage at the kit's output
// (already through the kit's own coupling) is summed at four times the file's rate, hum is
// added, the input stage clips it at full scale, the converter's anti-alias filter and
// decimation bring it to the file's rate (and clip again), then the converter's noise and the
// file format's quantisation. Amplitudes are in units of the converter's full scale (±1).
struct KitSignal
{
    enum class Shape {
        // A short negative spike (≈25 µs at half depth), driven past full scale, then a
        // positive overshoot of about 35 % of full scale that decays over ≈1.2 ms: the mark
        // of a counter's click output AC-coupled into a microphone input.
        NegativeSpike,
        // A tube's anode pulse (a fast fall, recovering over ≈150 µs) through a 4.7 nF ×
        // 10 kΩ coupling (47 µs): a negative spike with a slow, shallow positive tail.
        AnodePulse,
        // A positive pulse of ≈300 µs, as the common J305 kits put out, through a sound card's
        // ≈2 ms coupling: a droop along the top and a small undershoot after it.
        PositivePulse,
    };
    enum class Format { Unsigned8, Pcm16, Pcm24, Float };

    Shape shape = Shape::NegativeSpike;
    // Peak of a lone pulse before the input clips it: above 1 the converter clips it, above 2
    // the input stage does too.
    double amplitude = 5.0;
    int fileRate = 44100;  // samples per second of the file
    int channels = 1;      // 2: the tube on the left, independent noise on the right
    Format format = Format::Pcm16;
    int seconds = 60;
    // The tube's mean rate in counts per minute before its dead time, and the dead time
    // (non-paralysable: a pulse within it of the last one is lost in the tube).
    double countsPerMinute = 600.0;
    double deadTimeSeconds = 190e-6;
    // Bursts: from `start` for `seconds` seconds the rate is `factor` times the mean rate.
    struct Burst
    {
        int start = 0;
        int seconds = 0;
        double factor = 1.0;
    };
    std::vector<Burst> bursts;
    // Mains hum in full-scale units: its fundamental (50 or 60 Hz) and third harmonic.
    double humHz = 50.0;
    double humAmplitude = 0.0;
    double humThirdAmplitude = 0.0;
    // The converter's white noise, RMS in full-scale units.
    double noiseRms = 0.003;
    std::uint64_t seed = 1;

    struct Recording
    {
        std::vector<double> left;   // the tube's channel at `fileRate`, full-scale units
        std::vector<double> right;  // empty for a mono kit
        std::vector<double> pulseTimes; // seconds from the file's start, in order
    };

    // Every pulse lies at least this far from the file's ends, where a meter cannot see it whole.
    static constexpr double marginSeconds = 0.01;

    Recording make() const;
    // "44.1 kHz stereo 16-bit", for tables.
    std::string formatText() const;
    // Writes the recording as a WAV file (FLAC-free, so any libsndfile reads it); returns the
    // number of true pulses, or −1 when the file could not be written.
    long long write(const std::string &path) const;
    // Writes `recording`, made by make(), in this kit's format; false when it could not be.
    bool write(const Recording &recording, const std::string &path) const;
};
