#include "KitSignal.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <deque>
#include <numbers>
#include <random>

namespace {

constexpr int oversampling = 4;
constexpr double inputRails = 2.0;
constexpr double microsecond = 1e-6;

// The converter's anti-alias filter at four times the file's rate: a windowed sinc with its
// cut-off at 0.45 of the file's rate, as sound cards' decimation filters have it.
constexpr int filterHalfLength = 4 * 24;
std::vector<double> antiAliasFilter()
{
    std::vector<double> taps(2 * filterHalfLength + 1);
    const double cutoff = 0.45 / oversampling; // of the oversampled rate
    double sum = 0.0;
    for (int k = -filterHalfLength; k <= filterHalfLength; ++k) {
        const double x = 2.0 * cutoff * k;
        const double sinc = k == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        // Blackman window.
        const double phase = std::numbers::pi * (k + filterHalfLength) / filterHalfLength;
        const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
        taps[std::size_t(k + filterHalfLength)] = sinc * window;
        sum += sinc * window;
    }
    for (double &tap : taps)
        tap /= sum;
    return taps;
}

// A single-pole high-pass (a coupling capacitor) with time constant `tau` at rate `rate`.
class Coupling
{
public:
    Coupling(double tau, double rate)
        : m_alpha(tau > 0.0 ? tau / (tau + 1.0 / rate) : 0.0)
        , m_pass(tau <= 0.0)
    {
    }
    double operator()(double x)
    {
        if (m_pass)
            return x;
        m_out = m_alpha * (m_out + x - m_in);
        m_in = x;
        return m_out;
    }

private:
    double m_alpha;
    bool m_pass;
    double m_in = 0.0;
    double m_out = 0.0;
};

struct ShapeModel
{
    double supportSeconds;    // how long one pulse's raw voltage lasts
    double kitCoupling;       // the kit's own coupling time constant, 0 for none
    double cardCoupling;      // the sound card input's coupling time constant
};

ShapeModel modelOf(KitSignal::Shape shape)
{
    switch (shape) {
    case KitSignal::Shape::NegativeSpike:
        return {4e-3, 0.0, 20e-3};
    case KitSignal::Shape::AnodePulse:
        return {2e-3, 47e-6, 20e-3};
    case KitSignal::Shape::PositivePulse:
        return {0.5e-3, 0.0, 2e-3};
    }
    return {1e-3, 0.0, 0.0};
}

// One pulse's raw voltage `tau` seconds after it began, before the couplings.
double rawPulse(KitSignal::Shape shape, double amplitude, double tau)
{
    switch (shape) {
    case KitSignal::Shape::NegativeSpike: {
        const double spike = -amplitude * std::exp(-tau / (12 * microsecond)) * (1.0 - std::exp(-tau / (3 * microsecond)));
        const double overshoot = 0.5 * (std::exp(-tau / (400 * microsecond)) - std::exp(-tau / (40 * microsecond)));
        return spike + overshoot;
    }
    case KitSignal::Shape::AnodePulse:
        return -amplitude * std::exp(-tau / (150 * microsecond)) * (1.0 - std::exp(-tau / (2 * microsecond)));
    case KitSignal::Shape::PositivePulse: {
        const double width = 300 * microsecond;
        const double edge = 5 * microsecond;
        const double rise = 1.0 - std::exp(-tau / edge);
        const double fall = tau > width ? 1.0 - std::exp(-(tau - width) / edge) : 0.0;
        return amplitude * (rise - fall);
    }
    }
    return 0.0;
}

std::vector<double> pulseTimes(const KitSignal &kit, std::mt19937_64 &random)
{
    std::exponential_distribution<double> unit(1.0);
    std::vector<double> times;
    double last = -1.0;
    const double start = KitSignal::marginSeconds;
    const double end = kit.seconds - KitSignal::marginSeconds;
    // The rate is piecewise constant; an exponential gap in "rate × time" spans the pieces.
    const auto rateAt = [&](double t) {
        double factor = 1.0;
        for (const KitSignal::Burst &burst : kit.bursts) {
            if (t >= burst.start && t < burst.start + burst.seconds)
                factor = burst.factor;
        }
        return kit.countsPerMinute / 60.0 * factor;
    };
    const auto nextChange = [&](double t) {
        double change = end;
        for (const KitSignal::Burst &burst : kit.bursts) {
            for (const double edge : {double(burst.start), double(burst.start + burst.seconds)}) {
                if (edge > t)
                    change = std::min(change, edge);
            }
        }
        return change;
    };
    double t = start;
    while (t < end) {
        double gap = unit(random);
        while (t < end) {
            const double rate = rateAt(t);
            const double change = std::min(nextChange(t), end);
            if (rate > 0.0 && t + gap / rate < change) {
                t += gap / rate;
                break;
            }
            gap -= rate * (change - t);
            t = change;
        }
        if (t >= end)
            break;
        // The tube is dead for a while after each discharge it makes.
        if (last < 0.0 || t - last >= kit.deadTimeSeconds) {
            times.push_back(t);
            last = t;
        }
    }
    return times;
}

} // namespace

KitSignal::Recording KitSignal::make() const
{
    Recording recording;
    std::mt19937_64 random(seed);
    recording.pulseTimes = pulseTimes(*this, random);

    const ShapeModel model = modelOf(shape);
    const double fast = double(fileRate) * oversampling;
    const std::vector<double> taps = antiAliasFilter();
    const std::size_t outputs = std::size_t(seconds) * std::size_t(fileRate);
    recording.left.reserve(outputs);
    std::normal_distribution<double> noise(0.0, noiseRms);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    const double humPhase = phase(random);
    const double thirdPhase = phase(random);

    Coupling kitCoupling(model.kitCoupling, fast);
    Coupling cardCoupling(model.cardCoupling, fast);
    // The clipped, oversampled input waiting for the decimating filter: a ring written twice,
    // so that the filter's window is always one straight stretch of it.
    const std::size_t window = taps.size();
    std::vector<double> held(2 * window, 0.0);
    std::size_t head = 0;
    std::size_t nextPulse = 0;
    std::deque<double> active; // start times of pulses whose raw voltage is still going
    const std::size_t total = outputs * oversampling + std::size_t(filterHalfLength);
    for (std::size_t n = 0; n < total; ++n) {
        const double t = double(n) / fast;
        while (nextPulse < recording.pulseTimes.size() && recording.pulseTimes[nextPulse] <= t)
            active.push_back(recording.pulseTimes[nextPulse++]);
        while (!active.empty() && t - active.front() > model.supportSeconds)
            active.pop_front();
        double voltage = 0.0;
        for (const double start : active)
            voltage += rawPulse(shape, amplitude, t - start);
        voltage = cardCoupling(kitCoupling(voltage));
        voltage += humAmplitude * std::sin(2.0 * std::numbers::pi * humHz * t + humPhase)
            + humThirdAmplitude * std::sin(2.0 * std::numbers::pi * 3.0 * humHz * t + thirdPhase);
        // The input stage's own rails lie past the converter's full scale.
        const double clipped = std::clamp(voltage, -inputRails, inputRails);
        held[head] = clipped;
        held[head + window] = clipped;
        head = (head + 1) % window;
        // Output sample m sits at the filter's centre: input n − filterHalfLength.
        if (n >= std::size_t(filterHalfLength) && (n - std::size_t(filterHalfLength)) % oversampling == 0
            && recording.left.size() < outputs) {
            double filtered = 0.0;
            for (std::size_t k = 0; k < taps.size(); ++k)
                filtered += taps[k] * held[head + k];
            recording.left.push_back(std::clamp(filtered + noise(random), -1.0, 1.0));
        }
    }
    if (channels == 2) {
        recording.right.reserve(outputs);
        for (std::size_t m = 0; m < outputs; ++m) {
            const double t = double(m) / fileRate;
            recording.right.push_back(humAmplitude * std::sin(2.0 * std::numbers::pi * humHz * t + humPhase)
                                      + noise(random));
        }
    }
    return recording;
}

std::string KitSignal::formatText() const
{
    const char *bits = "16-bit";
    switch (format) {
    case Format::Unsigned8:
        bits = "8-bit";
        break;
    case Format::Pcm16:
        bits = "16-bit";
        break;
    case Format::Pcm24:
        bits = "24-bit";
        break;
    case Format::Float:
        bits = "float";
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%g kHz %s %s", fileRate / 1000.0, channels == 2 ? "stereo" : "mono", bits);
    return text;
}

long long KitSignal::write(const std::string &path) const
{
    const Recording recording = make();
    return write(recording, path) ? static_cast<long long>(recording.pulseTimes.size()) : -1;
}

bool KitSignal::write(const Recording &recording, const std::string &path) const
{
    SF_INFO info{};
    info.samplerate = fileRate;
    info.channels = channels;
    int subformat = SF_FORMAT_PCM_16;
    switch (format) {
    case Format::Unsigned8:
        subformat = SF_FORMAT_PCM_U8;
        break;
    case Format::Pcm16:
        subformat = SF_FORMAT_PCM_16;
        break;
    case Format::Pcm24:
        subformat = SF_FORMAT_PCM_24;
        break;
    case Format::Float:
        subformat = SF_FORMAT_FLOAT;
        break;
    }
    info.format = SF_FORMAT_WAV | subformat;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<double> frames;
    frames.reserve(recording.left.size() * std::size_t(channels));
    for (std::size_t m = 0; m < recording.left.size(); ++m) {
        frames.push_back(recording.left[m]);
        if (channels == 2)
            frames.push_back(recording.right[m]);
    }
    const sf_count_t count = sf_count_t(recording.left.size());
    const bool written = sf_writef_double(file, frames.data(), count) == count;
    return sf_close(file) == 0 && written;
}
