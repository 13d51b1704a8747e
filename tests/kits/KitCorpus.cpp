#include "KitCorpus.h"

namespace {

using Shape = KitSignal::Shape;
using Format = KitSignal::Format;

KitSignal kit(Shape shape, double amplitude, int fileRate, int channels, Format format)
{
    KitSignal signal;
    signal.shape = shape;
    signal.amplitude = amplitude;
    signal.fileRate = fileRate;
    signal.channels = channels;
    signal.format = format;
    return signal;
}

KitSignal at(KitSignal signal, double countsPerMinute, int seconds, std::uint64_t seed)
{
    signal.countsPerMinute = countsPerMinute;
    signal.seconds = seconds;
    signal.seed = seed;
    return signal;
}

// A background of `countsPerMinute`, then 100 times it for ten seconds, then the background.
KitSignal burst(KitSignal signal, double countsPerMinute, std::uint64_t seed)
{
    signal = at(signal, countsPerMinute, 90, seed);
    signal.bursts = {{40, 10, 100.0}};
    return signal;
}

// A quiet background with three short bursts of a few hundred pulses a second, as a check
// source brought up to the tube and taken away again.
KitSignal storm(KitSignal signal, std::uint64_t seed)
{
    signal = at(signal, 30, 120, seed);
    signal.bursts = {{30, 3, 600.0}, {60, 2, 1180.0}, {90, 3, 800.0}};
    return signal;
}

CorpusKit entry(std::string name, KitSignal signal, double tolerance = 0.02, std::string limit = {})
{
    return CorpusKit{std::move(name), std::move(signal), tolerance, std::move(limit)};
}

KitSignal hum(KitSignal signal, double hertz, double amplitude, double third, double noise)
{
    signal.humHz = hertz;
    signal.humAmplitude = amplitude;
    signal.humThirdAmplitude = third;
    signal.noiseRms = noise;
    return signal;
}

} // namespace

std::vector<CorpusKit> kitCorpus()
{
    // The shapes: a clicker AC-coupled into a microphone input (44.1 kHz stereo, 16 bits, as
    // a PC records it), a tube's anode through its coupling capacitor, and the J305 kits'
    // positive pulse, in range and overdriven.
    const KitSignal spike = kit(Shape::NegativeSpike, 5.0, 44100, 2, Format::Pcm16);
    const KitSignal anode = kit(Shape::AnodePulse, 0.8, 48000, 1, Format::Pcm24);
    const KitSignal shallowAnode = kit(Shape::AnodePulse, 0.55, 22050, 1, Format::Unsigned8);
    const KitSignal positive = kit(Shape::PositivePulse, 0.6, 44100, 1, Format::Float);
    const KitSignal overdriven = kit(Shape::PositivePulse, 2.5, 48000, 2, Format::Pcm16);
    const KitSignal spike50 = hum(kit(Shape::NegativeSpike, 5.0, 44100, 1, Format::Pcm16), 50.0, 0.06, 0.025, 0.012);
    const KitSignal spike60 = hum(kit(Shape::NegativeSpike, 5.0, 48000, 1, Format::Float), 60.0, 0.05, 0.02, 0.01);

    const std::string merged = "300 µs pulses closer than about 350 µs merge into one";
    return {
        entry("spike 30 CPM", at(spike, 30, 180, 11)),
        entry("spike 600 CPM", at(spike, 600, 60, 12)),
        entry("spike 6000 CPM", at(spike, 6000, 30, 13), 0.05),
        entry("spike burst", burst(spike, 60, 14), 0.05),
        entry("spike three bursts to 590 a second", storm(spike, 15), 0.05),
        entry("spike 50 Hz hum 30 CPM", at(spike50, 30, 180, 21)),
        entry("spike 50 Hz hum 600 CPM", at(spike50, 600, 60, 22)),
        entry("spike 60 Hz hum 600 CPM", at(spike60, 600, 60, 23)),
        entry("anode 30 CPM", at(anode, 30, 180, 31)),
        entry("anode 600 CPM", at(anode, 600, 60, 32)),
        entry("anode 6000 CPM", at(anode, 6000, 30, 33), 0.05),
        entry("shallow anode 600 CPM", at(shallowAnode, 600, 60, 34)),
        entry("J305 30 CPM", at(positive, 30, 180, 41)),
        entry("J305 600 CPM", at(positive, 600, 60, 42)),
        entry("J305 6000 CPM", at(positive, 6000, 30, 43), 0.05, merged),
        entry("J305 overdriven 30 CPM", at(overdriven, 30, 180, 51)),
        entry("J305 overdriven 600 CPM", at(overdriven, 600, 60, 52)),
        entry("J305 overdriven 6000 CPM", at(overdriven, 6000, 30, 53), 0.05, merged),
        entry("J305 overdriven burst", burst(overdriven, 60, 54), 0.05, merged),
    };
}
