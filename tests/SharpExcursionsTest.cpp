// The sharp excursions the session reports for every second, with sound files replayed through
// the program's own replay path: held to the true pulses of the kit corpus, and tried on the
// signals that would fool a simpler rule (ripple along a clipped pulse, hum, a noisy input).
#include "FileReplayCapture.h"
#include "KitCorpus.h"
#include "MeasurementSession.h"
#include "SharpExcursions.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// A kit's sound as the session saw it: every second's sharp excursions, and the true pulses that
// began in each second.
struct Replayed
{
    std::vector<std::int32_t> excursions;
    std::vector<std::int32_t> truth;
    long long truthTotal = 0;
    long long total() const
    {
        long long sum = 0;
        for (const std::int32_t count : excursions)
            sum += count;
        return sum;
    }
};

class SharpExcursionsReplay : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_directory.isValid()); }

    // Writes `kit`, replays it fast through a session at the start-up settings, and returns what
    // the session reported next to the kit's true pulses.
    Replayed replay(const KitSignal &kit, bool invertInput = false)
    {
        const KitSignal::Recording recording = kit.make();
        const QString file = m_directory.filePath(QStringLiteral("kit.wav"));
        EXPECT_TRUE(kit.write(recording, file.toStdString()));

        Replayed result;
        result.truth.assign(std::size_t(kit.seconds), 0);
        for (const double time : recording.pulseTimes)
            ++result.truth[std::size_t(time)];
        result.truthTotal = static_cast<long long>(recording.pulseTimes.size());

        FileReplayCapture capture(QFile::encodeName(file), true);
        MeasurementSession::Inputs inputs;
        inputs.fields = {"30", "3", "5", "1"};
        inputs.invertInput = invertInput;
        MeasurementSession session(&capture, NumberText(), [inputs] { return inputs; });
        bool ended = false;
        QObject::connect(&session, &MeasurementSession::readingReady, [&result](const Reading &reading) {
            if (reading.report.counted)
                result.excursions.push_back(reading.sharp.excursions());
        });
        QObject::connect(&session, &MeasurementSession::capturingChanged, [&ended](bool capturing) {
            ended = ended || !capturing;
        });
        EXPECT_TRUE(session.start(QStringLiteral("1")));
        EXPECT_TRUE(waitUntil([&ended] { return ended; }, 60000));
        EXPECT_EQ(result.excursions.size(), std::size_t(kit.seconds));
        return result;
    }

    WorkingDirectory m_directory;
};

class CorpusExcursions : public SharpExcursionsReplay, public testing::WithParamInterface<CorpusKit>
{
};

// Up to 600 CPM every pulse is seen once, each in its own second (a pulse on a second's edge may
// fall on either side of it). At higher rates pulses closer than the merging distance are one,
// as they are to the detector, and a burst of hundreds a second raises the second's mean step,
// so that fewer are sharp; what is seen is never more than the pulses there were.
TEST_P(CorpusExcursions, areTheKitsPulses)
{
    const CorpusKit &kit = GetParam();
    const Replayed replayed = replay(kit.signal);
    ASSERT_EQ(replayed.excursions.size(), replayed.truth.size());
    const bool steady = kit.signal.countsPerMinute <= 600.0 && kit.signal.bursts.empty();
    const double truth = double(replayed.truthTotal);
    EXPECT_LE(double(replayed.total()), truth * 1.02) << replayed.total() << " of " << replayed.truthTotal;
    EXPECT_GE(double(replayed.total()), truth * (steady ? 0.98 : 0.90)) << replayed.total() << " of " << replayed.truthTotal;
    if (!steady)
        return;
    for (std::size_t s = 0; s < replayed.truth.size(); ++s)
        EXPECT_LE(std::abs(replayed.excursions[s] - replayed.truth[s]), 2) << "second " << s;
}

INSTANTIATE_TEST_SUITE_P(Kits, CorpusExcursions, testing::ValuesIn(kitCorpus()), [](const auto &info) {
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

KitSignal signal(KitSignal::Shape shape, double amplitude, double countsPerMinute)
{
    KitSignal kit;
    kit.shape = shape;
    kit.amplitude = amplitude;
    kit.countsPerMinute = countsPerMinute;
    kit.fileRate = 48000;
    kit.format = KitSignal::Format::Pcm16;
    kit.seconds = 30;
    kit.seed = 77;
    return kit;
}

// A positive pulse driven past the input stage and the converter: a flat top with the filters'
// ripple along it, and a droop and undershoot after it, on 50 Hz hum. Inverted or not, each
// pulse is one excursion, and the same in every second.
TEST_F(SharpExcursionsReplay, aClippedRippledPulseIsOneEitherWayUp)
{
    KitSignal kit = signal(KitSignal::Shape::PositivePulse, 3.0, 600.0);
    kit.humAmplitude = 0.08;
    kit.humThirdAmplitude = 0.03;
    const Replayed upright = replay(kit);
    const Replayed inverted = replay(kit, true);
    EXPECT_LE(std::abs(double(upright.total() - upright.truthTotal)), 0.02 * double(upright.truthTotal))
        << upright.total() << " of " << upright.truthTotal;
    EXPECT_EQ(upright.excursions, inverted.excursions);
}

struct QuietCase
{
    const char *name;
    double humHz;
    double humAmplitude;
    double humThirdAmplitude;
    double noiseRms;
    friend std::ostream &operator<<(std::ostream &out, const QuietCase &quiet) { return out << quiet.name; }
};

class QuietExcursions : public SharpExcursionsReplay, public testing::WithParamInterface<QuietCase>
{
};

// Without a pulse nothing is sharp: hum far stronger than any kit's, with its third harmonic,
// and a converter noise of several levels, which the second's own mean step puts below the
// sharp change.
TEST_P(QuietExcursions, holdNoExcursion)
{
    const QuietCase &quiet = GetParam();
    KitSignal kit = signal(KitSignal::Shape::NegativeSpike, 5.0, 0.0);
    kit.humHz = quiet.humHz;
    kit.humAmplitude = quiet.humAmplitude;
    kit.humThirdAmplitude = quiet.humThirdAmplitude;
    kit.noiseRms = quiet.noiseRms;
    const Replayed replayed = replay(kit);
    ASSERT_EQ(replayed.truthTotal, 0);
    EXPECT_EQ(replayed.total(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sounds, QuietExcursions,
                         testing::Values(QuietCase{"strongHum50", 50.0, 0.5, 0.2, 0.003},
                                         QuietCase{"strongHum60", 60.0, 0.4, 0.15, 0.01},
                                         QuietCase{"noisyInput", 50.0, 0.05, 0.0, 0.05}),
                         [](const auto &info) { return std::string(info.param.name); });

// The same noisy input with spikes on it: the noise only raises how sharp is sharp, and the
// pulses still stand out.
TEST_F(SharpExcursionsReplay, pulsesStandOutOfANoisyInput)
{
    KitSignal kit = signal(KitSignal::Shape::NegativeSpike, 5.0, 600.0);
    kit.noiseRms = 0.05;
    const Replayed replayed = replay(kit);
    EXPECT_LE(std::abs(double(replayed.total() - replayed.truthTotal)), 0.02 * double(replayed.truthTotal))
        << replayed.total() << " of " << replayed.truthTotal;
}

// A spike of two samples and its recovery, cut between two seconds at every place: each edge is
// seen whole across the cut and counted once, in the second it began.
TEST(SharpExcursionsSeconds, anEdgeAcrossTwoSecondsCountsOnce)
{
    std::vector<std::uint8_t> sound(400, 128);
    sound[200] = 60;
    sound[201] = 20;
    for (std::size_t cut = 190; cut <= 210; ++cut) {
        SharpExcursions counter;
        const SharpExcursions::Second first = counter.count(std::span(sound).first(cut));
        const SharpExcursions::Second second = counter.count(std::span(sound).subspan(cut));
        EXPECT_EQ(first.falls + second.falls, 1) << "cut at " << cut;
        EXPECT_EQ(first.rises + second.rises, 1) << "cut at " << cut;
    }
    // After reset() the next second follows nothing: its first samples are no edge, whatever
    // came before.
    SharpExcursions counter;
    counter.count(std::vector<std::uint8_t>(100, 0));
    counter.reset();
    EXPECT_EQ(counter.count(std::vector<std::uint8_t>(100, 200)).rises, 0);
}

// The first pass goes sixteen samples at a time: how sharp is sharp follows the mean step as
// defined, for any length, and a lone spike is seen wherever it lies, in a block's whole
// vectors or in the samples after them, down to the second's last sample.
TEST(SharpExcursionsSeconds, theFirstPassMeetsTheDefinitionAtEveryPosition)
{
    std::mt19937 random(11);
    for (const std::size_t size : {std::size_t(2), std::size_t(15), std::size_t(17), std::size_t(255),
                                   std::size_t(256), std::size_t(257), std::size_t(1000), std::size_t(22050)}) {
        std::vector<std::uint8_t> noise(size);
        for (std::uint8_t &sample : noise)
            sample = std::uint8_t(std::uniform_int_distribution<int>(100, 156)(random));
        std::uint64_t steps = 0;
        for (std::size_t i = 1; i < size; ++i)
            steps += std::uint64_t(std::abs(int(noise[i]) - int(noise[i - 1])));
        const auto expected = std::clamp<std::uint64_t>((8 * steps + size - 2) / (size - 1),
                                                        std::uint64_t(SharpExcursions::floorLevels), 256);
        SharpExcursions counter;
        EXPECT_EQ(counter.count(noise).sharpLevels, std::int16_t(expected)) << size << " samples";
    }
    std::vector<std::uint8_t> quiet(600, 128);
    for (std::size_t at = 2; at < quiet.size(); ++at) {
        std::vector<std::uint8_t> sound = quiet;
        sound[at] = 20;
        SharpExcursions counter;
        const SharpExcursions::Second second = counter.count(sound);
        EXPECT_EQ(second.falls, 1) << "a spike at " << at;
        // The recovery is a change over two samples: one that would end past the second is
        // the next second's.
        EXPECT_EQ(second.rises, at + 2 < sound.size() ? 1 : 0) << "a spike at " << at;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
