/*
 * Tests the capture components through the interface they share: open, queue buffers, start,
 * receive BufferDone, read, stop and close. A pushed source checks the ring of buffers itself,
 * files written on the spot check replay and conversion, and seeded runs check the simulated tube;
 * the sound card is tested just for a missing server. A Recorder connected to the component
 * collects what it reports, and most tests compare that with the sound they put in. StateChanged
 * is posted, so the tests run the event loop to see it, which needs the QCoreApplication made by
 * the global environment.
 */
#include "BufferedCapture.h"
#include "FileReplayCapture.h"
#include "SimulatedTubeCapture.h"
#include "SoundCardCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <utility>

namespace {

// QCoreApplication keeps references to argc and argv for as long as it lives, so they are globals
// and not locals of SetUp().
int g_argc = 1;
char g_programName[] = "CaptureTests";
char *g_argv[] = {g_programName, nullptr};

// Makes the application before the first test and destroys it after the last, inside main() and
// not during static destruction. Posted events and timers need it.
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(g_argc, g_argv); }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

// The variable is there to make the registration run during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] const auto *const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// One buffer holds one second of 8-bit mono sound, so this number serves as a byte count, a sample
// count and, in one test, a sample rate.
constexpr std::int32_t Second = BufferedCapture::BufferBytes;

// Table rows print as their names in failure messages.
template <typename Case>
    requires requires(const Case &c) { std::string(c.name); }
std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

// Runs the event loop until `done` holds. The bound only keeps a broken build from hanging
// the suite; no test depends on how long anything takes.
bool runUntil(const std::function<bool()> &done, int boundMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Asked once more after the loop, so a condition met in the last pass counts even if the time
    // ran out meanwhile.
    return done();
}

// Delivers whatever has been posted (StateChanged) without waiting for timers.
void drainPosted()
{
    // Several passes, because handling one posted event may post another. Without
    // WaitForMoreEvents a pass with nothing pending returns at once.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::vector<std::uint8_t> patternBytes(std::size_t count, unsigned seed)
{
    // The C++ standard fixes the output of mt19937 for a given seed, so the same seed gives the
    // same bytes on every platform. The cast below keeps the low eight bits.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto &byte : bytes)
        byte = std::uint8_t(random());
    return bytes;
}

// A source that the test pushes samples into, as sound arriving from a card would.
class PushedCapture : public BufferedCapture
{
public:
    PushedCapture()
        : BufferedCapture(Pacing::Pushed)
    {
    }
    using BufferedCapture::deliver;
    void deliverInChunks(const std::vector<std::uint8_t> &samples, std::size_t chunk)
    {
        // The last chunk may be shorter: 71,150 bytes in chunks of 7,919 are eight whole chunks
        // and one of 7,798. `chunk` must be above zero, or `at` would not advance.
        for (std::size_t at = 0; at < samples.size(); at += chunk)
            deliver(samples.data() + at, qsizetype(std::min(chunk, samples.size() - at)));
    }
    QString sourceLabel() const override { return QStringLiteral("pushed"); }
    SourceKind sourceKind() const override { return SourceKind::Simulation; }
};

// Records what a component reports. Each BufferDone is read at once (as the meter does);
// by default the buffer is then queued again, and `afterDone` may act inside the handler.
struct Recorder
{
    explicit Recorder(CaptureComponent &capture, bool requeue = true)
        : m_capture(capture)
    {
        // Component and context live in one thread, so the handler runs inside the emit: whatever
        // it calls on the component happens in the middle of a delivery.
        QObject::connect(&capture, &CaptureComponent::BufferDone, &m_context,
                         [this, requeue](std::int16_t index, std::int32_t byteCount, std::int16_t noRequeue) {
                             indices.push_back(index);
                             counts.push_back(byteCount);
                             EXPECT_EQ(noRequeue, 0);
                             // A negative count cast straight to size_t would ask for a huge
                             // vector; it becomes an empty one instead.
                             std::vector<std::uint8_t> buffer(std::size_t(std::max(byteCount, 0)));
                             // Read before the buffer is queued again, because from then on the
                             // component may fill it anew.
                             m_capture.ReadBuffer(buffer, index, byteCount);
                             bytes.insert(bytes.end(), buffer.begin(), buffer.end());
                             if (requeue)
                                 m_capture.QueueBuffer(index);
                             // Last in the handler, so that an action finds this buffer already
                             // counted, read and, by default, back in the queue.
                             if (afterDone)
                                 afterDone(index);
                         });
        QObject::connect(&capture, &CaptureComponent::StateChanged, &m_context, [this] {
            // The signal carries no state, so the handler asks for it at the moment of the report.
            // The tests compare this with what they expect after the last change.
            ++stateChanges;
            capturingAtLastStateChange = m_capture.IsCapturing();
        });
        QObject::connect(&capture, &CaptureComponent::samplesDropped, &m_context,
                         [this](qint64 count) { drops.push_back(count); });
        QObject::connect(&capture, &CaptureComponent::errorOccurred, &m_context,
                         [this](const QString &message) { errors << message; });
    }

    // Runs the event loop until a StateChanged reports that capture has ended.
    bool waitForEnd()
    {
        // The latest report decides: a StateChanged that comes while capture runs leaves the flag
        // true and the wait goes on. If the end was already reported, this returns without running
        // the loop.
        return runUntil([this] { return stateChanges > 0 && !capturingAtLastStateChange; });
    }

    std::vector<std::int16_t> indices;
    std::vector<std::int32_t> counts;
    std::vector<std::uint8_t> bytes;
    std::vector<qint64> drops;
    QStringList errors;
    int stateChanges = 0;
    // Starts as true, so that nothing looks ended before the first report.
    bool capturingAtLastStateChange = true;
    std::function<void(std::int16_t)> afterDone;

private:
    CaptureComponent &m_capture;
    // The receiver of all four connections. Destroying it disconnects them, so a component that
    // outlives this recorder, as in the tests with several runs, does not call into a dead one.
    // Being the last member it is destroyed first, while the vectors the handlers write to still
    // exist.
    QObject m_context;
};

// Opens, queues, then starts. The order matters: a buffer queued before opening is ignored, and
// sound that arrives with nothing queued is dropped.
void openAndStart(CaptureComponent &capture, std::initializer_list<std::int16_t> queue = {0, 1, 2, 3})
{
    capture.OpenDevice();
    for (std::int16_t index : queue)
        capture.QueueBuffer(index);
    capture.StartCapture();
}

// ---------------------------------------------------------------- the ring

struct ChunkCase
{
    const char *name;
    // How many bytes each deliver() call carries; the result must not depend on it.
    std::size_t chunk;
};

class RingFillTest : public ::testing::TestWithParam<ChunkCase>
{
};

TEST_P(RingFillTest, FillsQueuedBuffersInQueueOrderAndStopDiscardsThePartialOne)
{
    // Queue 2, 0, 3, 1 and 71,150 bytes of sound: the first three buffers take 66,150 and come
    // back in that order, and the last 5,000 stay in buffer 1.
    PushedCapture capture;
    Recorder recorder(capture);
    openAndStart(capture, {2, 0, 3, 1});

    const auto sound = patternBytes(3 * Second + 5000, 1);
    capture.deliverInChunks(sound, GetParam().chunk);

    EXPECT_EQ(recorder.indices, (std::vector<std::int16_t>{2, 0, 3}));
    EXPECT_EQ(recorder.counts, (std::vector<std::int32_t>{Second, Second, Second}));
    EXPECT_TRUE(recorder.bytes == std::vector<std::uint8_t>(sound.begin(), sound.begin() + 3 * Second));
    EXPECT_TRUE(recorder.drops.empty());

    drainPosted();
    // The change posted by the start has been delivered by now, so any increase during
    // StopCapture() would come from the stop itself.
    const int changesBeforeStop = recorder.stateChanges;
    capture.StopCapture();
    EXPECT_FALSE(capture.IsCapturing());
    EXPECT_EQ(recorder.stateChanges, changesBeforeStop) << "StateChanged must be posted, not emitted inside StopCapture";
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_EQ(recorder.indices.size(), 3u) << "stopping must not hand back the partly filled buffer";

    // Buffer 1 held 5,000 bytes of the last run; a new run must fill it from its start.
    capture.QueueBuffer(1);
    // The recorder had queued buffers 2, 0 and 3 again during the first run. That buffer 1 is the
    // next to come back shows that they do not go ahead of it in the new run.
    capture.StartCapture();
    const auto next = patternBytes(Second, 2);
    capture.deliverInChunks(next, GetParam().chunk);
    ASSERT_EQ(recorder.indices.size(), 4u);
    EXPECT_EQ(recorder.indices.back(), 1);
    // `bytes` holds both runs, so the comparison takes its last 22,050. If the fill position had
    // been kept, 5,000 bytes of the first pattern would stand at the front.
    EXPECT_TRUE(std::equal(next.begin(), next.end(), recorder.bytes.end() - Second));
}

// One call of 88,200 covers the whole sound, and chunks of 22,050 end exactly where a buffer does.
// With 7,919 the third chunk runs from 15,838 to 23,757, so a delivery has to be split between two
// buffers.
INSTANTIATE_TEST_SUITE_P(Chunks, RingFillTest,
                         ::testing::Values(ChunkCase{"OneCall", 4 * Second}, ChunkCase{"SmallChunks", 1000},
                                           ChunkCase{"SingleSamples", 1}, ChunkCase{"WholeBuffers", Second},
                                           ChunkCase{"UnevenChunks", 7919}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Ring, DropsAndCountsSamplesWhileNothingIsQueued)
{
    PushedCapture capture;
    Recorder recorder(capture, false);
    capture.QueueBuffer(0); // ignored: not open yet
    // The second 1 is a duplicate, and 7, -1 and 4 lie outside the ring, whose indices are 0 to 3.
    openAndStart(capture, {1, 1, 7, -1, 4}); // only buffer 1 is really queued

    // Of 22,550 samples, 22,050 fill buffer 1. The recorder does not queue it again, so the other
    // 500 have nowhere to go and are reported as one drop.
    capture.deliverInChunks(patternBytes(Second + 500, 3), Second + 500);
    EXPECT_EQ(recorder.indices, (std::vector<std::int16_t>{1}));
    EXPECT_EQ(recorder.drops, (std::vector<qint64>{500}));

    capture.QueueBuffer(3);
    // These 100 samples leave room for 21,950 in buffer 3. The full second after them fills it and
    // loses its last 100, which are reported by themselves and not added to the earlier 500.
    capture.deliverInChunks(patternBytes(100, 4), 100);
    EXPECT_EQ(recorder.drops.size(), 1u) << "nothing is lost while a buffer is queued";
    capture.deliverInChunks(patternBytes(Second, 5), Second);
    EXPECT_EQ(recorder.indices, (std::vector<std::int16_t>{1, 3}));
    EXPECT_EQ(recorder.drops, (std::vector<qint64>{500, 100}));

    capture.StopCapture();
    capture.deliverInChunks(patternBytes(1000, 6), 1000);
    EXPECT_EQ(recorder.drops.size(), 2u) << "sound after stopping is not a drop";
}

TEST(Ring, CountsTheSoundWaitingBehindTheBufferHandedOver)
{
    PushedCapture capture;
    Recorder recorder(capture);
    std::vector<qint64> waiting;
    recorder.afterDone = [&](std::int16_t) {
        // Once is enough: a push in each handler would keep adding sound and change every later
        // figure. The nested deliver() comes while the outer one is still handing over its own
        // samples.
        if (waiting.empty())
            capture.deliver(patternBytes(300, 11).data(), 300); // arrives during the handler
        waiting.push_back(capture.samplesWaiting());
    };
    openAndStart(capture);
    EXPECT_EQ(capture.samplesWaiting(), 0);

    // Of 55,125 samples, 33,075 are left behind the first buffer, and the 300 pushed in the
    // handler make 33,375. Behind the second it is 11,025 + 300 = 11,325, which then stay in the
    // partly filled third.
    capture.deliverInChunks(patternBytes(Second * 5 / 2, 10), Second * 5 / 2);
    EXPECT_EQ(waiting, (std::vector<qint64>{Second * 3 / 2 + 300, Second / 2 + 300}));
    EXPECT_EQ(capture.samplesWaiting(), Second / 2 + 300) << "what the next buffer holds so far";
    capture.StopCapture();
    EXPECT_EQ(capture.samplesWaiting(), 0);
}

struct HandlerCase
{
    const char *name;
    std::function<void(CaptureComponent &)> action;
    // What IsCapturing() must say once the delivery is over, and what the last StateChanged must
    // have found.
    bool capturingAfter;
};

class HandlerActionTest : public ::testing::TestWithParam<HandlerCase>
{
};

TEST_P(HandlerActionTest, IsSafeInsideBufferDone)
{
    PushedCapture capture;
    Recorder recorder(capture);
    bool acted = false;
    recorder.afterDone = [&](std::int16_t) {
        // The flag is set before the action runs, so the action happens in the first handler
        // alone. Otherwise the restarted capture would be stopped and started again at its next
        // buffer.
        if (!std::exchange(acted, true))
            GetParam().action(capture);
    };
    openAndStart(capture);

    // The first buffer is full after 22,050 of these 66,250 samples, and the action runs there.
    // The other 44,200 must neither reach a restarted capture nor be counted as drops.
    capture.deliverInChunks(patternBytes(3 * Second + 100, 7), 3 * Second + 100);
    EXPECT_EQ(recorder.indices.size(), 1u) << "the rest of the delivery belongs to the ended capture";
    EXPECT_TRUE(recorder.drops.empty());
    EXPECT_EQ(capture.IsCapturing(), GetParam().capturingAfter);
    drainPosted();
    EXPECT_GE(recorder.stateChanges, 1);
    EXPECT_EQ(recorder.capturingAtLastStateChange, GetParam().capturingAfter);

    if (GetParam().capturingAfter) {
        const auto next = patternBytes(Second, 8);
        // Exactly one second completes the buffer with exactly these bytes, so nothing of the old
        // delivery was left at its start.
        capture.deliverInChunks(next, Second);
        ASSERT_EQ(recorder.indices.size(), 2u);
        EXPECT_TRUE(std::equal(next.begin(), next.end(), recorder.bytes.end() - Second));
    } else {
        // Nothing is asserted in this branch: the calls follow a stop or a close inside the
        // handler and have to return without crashing, whether the device is still open or not.
        capture.QueueBuffer(0);
        capture.StartCapture();
        capture.deliverInChunks(patternBytes(Second, 9), Second);
        std::vector<std::uint8_t> array(16, 0xEE);
        capture.ReadBuffer(array, 0, 16);
        capture.CloseDevice();
        capture.CloseDevice();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, HandlerActionTest,
    ::testing::Values(HandlerCase{"StopCapture", [](CaptureComponent &c) { c.StopCapture(); }, false},
                      HandlerCase{"CloseDevice", [](CaptureComponent &c) { c.CloseDevice(); }, false},
                      HandlerCase{"CloseTwiceThenStop",
                                  [](CaptureComponent &c) {
                                      c.CloseDevice();
                                      c.CloseDevice();
                                      c.StopCapture();
                                  },
                                  false},
                      HandlerCase{"StopAndRestart",
                                  [](CaptureComponent &c) {
                                      c.StopCapture();
                                      // The recorder queued buffer 0 again before this action ran;
                                      // buffer 2 is queued after the stop, for the new run.
                                      c.QueueBuffer(2);
                                      c.StartCapture();
                                  },
                                  true}),
    [](const auto &info) { return std::string(info.param.name); });

struct ReadCase
{
    const char *name;
    std::size_t arraySize;
    std::int16_t index;
    std::int32_t count;
    // The smallest of array size, count and the 22,050 bytes held, or 0 when the count is negative
    // or the index lies outside the ring.
    std::size_t expectedCopied;
};

class ReadBufferTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadBufferTest, CopiesNoMoreThanTheArrayAndTheBufferHold)
{
    PushedCapture capture;
    Recorder recorder(capture, false);
    // Only buffer 0 is queued and the recorder does not queue it again, so its sound stays in
    // place for the reads below.
    openAndStart(capture, {0});
    const auto sound = patternBytes(Second, 10);
    capture.deliverInChunks(sound, Second);
    ASSERT_EQ(recorder.indices.size(), 1u);

    const ReadCase &c = GetParam();
    // Fills the array beforehand: each byte past the expected copy must still have this value,
    // which shows a write that goes too far.
    constexpr std::uint8_t Untouched = 0xEE;
    std::vector<std::uint8_t> array(c.arraySize, Untouched);
    capture.ReadBuffer(array, c.index, c.count);
    EXPECT_EQ(array.size(), c.arraySize);
    EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + std::ptrdiff_t(c.expectedCopied), array.begin()));
    EXPECT_TRUE(std::all_of(array.begin() + std::ptrdiff_t(c.expectedCopied), array.end(),
                            [](std::uint8_t b) { return b == Untouched; }));
}

// For example, CountPastBuffer asks for 30,000 bytes into an array just as large: 22,050 are
// copied and the last 7,950 keep their marker. CountPastSmallArray is bounded by its ten-byte
// array instead.
INSTANTIATE_TEST_SUITE_P(Cases, ReadBufferTest,
                         ::testing::Values(ReadCase{"CountWithinArray", 100, 0, 50, 50},
                                           ReadCase{"CountPastSmallArray", 10, 0, 100, 10},
                                           ReadCase{"CountPastBuffer", 30000, 0, 30000, std::size_t(Second)},
                                           ReadCase{"ZeroCount", 100, 0, 0, 0},
                                           ReadCase{"NegativeCount", 100, 0, -5, 0},
                                           ReadCase{"IndexPastRing", 100, 4, 50, 0},
                                           ReadCase{"NegativeIndex", 100, -1, 50, 0},
                                           ReadCase{"EmptyArray", 0, 0, 50, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Ring, CallsInTheWrongStateAreHarmless)
{
    PushedCapture capture;
    Recorder recorder(capture);
    // Neither call has an open device to work on; the start must leave the component idle without
    // reporting an error.
    capture.CloseDevice();
    capture.StartCapture();
    EXPECT_FALSE(capture.IsCapturing());
    capture.StopCapture();
    ASSERT_TRUE(recorder.waitForEnd()) << "StopCapture while idle still posts StateChanged";

    capture.OpenDevice();
    capture.StopCapture();
    capture.QueueBuffer(0);
    capture.StartCapture();
    // A second start while capturing changes nothing: the one second delivered below comes back
    // once, in buffer 0.
    capture.StartCapture();
    EXPECT_TRUE(capture.IsCapturing());
    capture.deliverInChunks(patternBytes(Second, 11), Second);
    EXPECT_EQ(recorder.indices, (std::vector<std::int16_t>{0}));
    capture.CloseDevice();
    capture.CloseDevice();
    EXPECT_FALSE(capture.IsCapturing());
    EXPECT_TRUE(recorder.errors.isEmpty());
}

// ---------------------------------------------------------------- file replay

class ReplayTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Writes interleaved frames (floats in −1…1) in the given libsndfile format.
    QString writeFloats(const QString &name, int format, int rate, int channels, const std::vector<float> &frames)
    {
        // Zeroed first, since libsndfile reads this structure when opening for writing and just
        // three of its fields are set here.
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE *file = sf_open(QFile::encodeName(path(name)).constData(), SFM_WRITE, &info);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // this function returns a QString. Hence the separate test of `file` before it is used.
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        if (file) {
            // libsndfile counts frames, not values: 220,500 interleaved values in two channels are
            // 110,250 frames.
            EXPECT_EQ(sf_writef_float(file, frames.data(), sf_count_t(frames.size()) / channels),
                      sf_count_t(frames.size()) / channels);
            sf_close(file);
        }
        return path(name);
    }

    // Writes unsigned 8-bit mono 22,050 Hz WAV holding exactly these bytes.
    QString writeU8(const QString &name, const std::vector<std::uint8_t> &bytes)
    {
        SF_INFO info{};
        info.samplerate = BufferedCapture::SamplesPerSecond;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        SNDFILE *file = sf_open(QFile::encodeName(path(name)).constData(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        if (file) {
            // Written raw, so no scaling touches the bytes. WAV keeps 8-bit sound unsigned, just
            // as the buffers do, and the test can compare them one to one.
            EXPECT_EQ(sf_write_raw(file, bytes.data(), sf_count_t(bytes.size())), sf_count_t(bytes.size()));
            sf_close(file);
        }
        return path(name);
    }

    // Each test has a fixture object of its own and so a directory of its own, removed with it.
    // The same file name can therefore be used in several tests.
    QTemporaryDir m_dir;
};

struct PassThroughCase
{
    const char *name;
    bool fast;
    std::int32_t samples;
    // The byte count of each BufferDone in order, a short last one included.
    std::vector<std::int32_t> expectedCounts;
};

class ReplayPassThroughTest : public ReplayTest, public ::testing::WithParamInterface<PassThroughCase>
{
};

TEST_P(ReplayPassThroughTest, HandsBackTheFileBitForBitThenAShortBufferThenStops)
{
    const PassThroughCase &c = GetParam();
    const auto sound = patternBytes(std::size_t(c.samples), 12);
    FileReplayCapture capture(QFile::encodeName(writeU8(QStringLiteral("exact.wav"), sound)), c.fast);
    ASSERT_EQ(capture.openError(), QString());
    // The label shows the file's name without its directory.
    EXPECT_EQ(capture.sourceLabel(), QStringLiteral("ファイル再生: exact.wav"));

    for (int run = 0; run < 2; ++run) { // every open starts again at the beginning
        // A recorder for each run, so the second run's counts and bytes start empty. The one
        // before has disconnected itself on leaving the loop body.
        Recorder recorder(capture);
        openAndStart(capture);
        ASSERT_TRUE(recorder.waitForEnd());
        EXPECT_EQ(recorder.counts, c.expectedCounts) << "run " << run;
        EXPECT_TRUE(recorder.bytes == sound) << "run " << run;
        EXPECT_TRUE(recorder.errors.isEmpty());
        EXPECT_TRUE(recorder.drops.empty());
        // Closed so that the next OpenDevice() is a fresh open, which must start at the first
        // sample again.
        capture.CloseDevice();
    }
}

// Fast: 55,125 samples make two whole buffers and one of 11,025. RealTime: 26,460 make one whole
// and one of 4,410, and take a little over a second. A file of whole seconds must end without an
// empty buffer after the last full one.
INSTANTIATE_TEST_SUITE_P(Modes, ReplayPassThroughTest,
                         ::testing::Values(PassThroughCase{"Fast", true, Second * 5 / 2, {Second, Second, Second / 2}},
                                           PassThroughCase{"RealTime", false, Second * 6 / 5, {Second, Second / 5}},
                                           PassThroughCase{"WholeSecondsNoShortBuffer", true, 2 * Second, {Second, Second}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReplayTest, ANameThatIsNoUtf8IsUsedAsTheBytesItIs)
{
    // "café.wav" in Latin-1 and "測定.wav" in Shift-JIS, as names on old disks are written.
    const auto sound = patternBytes(std::size_t(Second), 13);
    // Written under a plain name and renamed below, since a QString cannot be relied on to carry
    // bytes that are not valid UTF-8 through to the file system.
    const QByteArray written = QFile::encodeName(writeU8(QStringLiteral("plain.wav"), sound));
    for (const QByteArray &name : {QByteArray("caf\xE9.wav"), QByteArray("\x91\xAA\x92\xE8.wav")}) {
        const QByteArray path = QFile::encodeName(m_dir.path()) + '/' + name;
        ASSERT_EQ(::rename(written.constData(), path.constData()), 0);
        FileReplayCapture capture(path, true);
        ASSERT_EQ(capture.openError(), QString());
        // Just the ending is compared, because how the other bytes are shown depends on their
        // decoding.
        EXPECT_TRUE(capture.sourceLabel().endsWith(QStringLiteral(".wav")));
        Recorder recorder(capture);
        openAndStart(capture);
        ASSERT_TRUE(recorder.waitForEnd());
        EXPECT_TRUE(recorder.bytes == sound);
        capture.CloseDevice();
        // Renamed back, so that the next name starts from the same file.
        ASSERT_EQ(::rename(path.constData(), written.constData()), 0);
    }
}

struct ConversionCase
{
    const char *name;
    int format;
    int rate;
    int channels;
    float firstChannel;  // constant level written to channel 0; other channels get its negation
    // The level times 128, added to the middle 128 and kept within 0–255: 0.5 gives 192, -0.25
    // gives 96.
    int expectedLevel;   // 0–255
};

class ReplayConversionTest : public ReplayTest, public ::testing::WithParamInterface<ConversionCase>
{
};

TEST_P(ReplayConversionTest, KeepsTheFirstChannelScaledAndAt22050Hz)
{
    const ConversionCase &c = GetParam();
    const int frames = c.rate * 5 / 2; // 2.5 s
    // The other channels carry the opposite level, so a wrong choice shows: averaging the two
    // channels of the 0.5 case would give 128 and taking the second 64, where 192 is expected.
    std::vector<float> interleaved(std::size_t(frames) * c.channels, -c.firstChannel);
    for (int f = 0; f < frames; ++f)
        interleaved[std::size_t(f) * c.channels] = c.firstChannel;
    FileReplayCapture capture(
        QFile::encodeName(writeFloats(QStringLiteral("converted"), c.format, c.rate, c.channels, interleaved)), true);
    ASSERT_EQ(capture.openError(), QString());

    Recorder recorder(capture);
    openAndStart(capture);
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_TRUE(recorder.errors.isEmpty());
    // An ASSERT, because the lines below index the three counts.
    ASSERT_EQ(recorder.counts.size(), 3u);
    EXPECT_EQ(recorder.counts[0], Second);
    EXPECT_EQ(recorder.counts[1], Second);
    EXPECT_EQ(recorder.counts[2], Second / 2);

    // Away from the ends (where a resampler's filter rings) the level is the written one.
    int wrong = 0;
    // Leaves out 200 samples, about 9 ms, at each end and allows one level of rounding. Written as
    // a sum, the bound cannot wrap below zero for a short result.
    for (std::size_t i = 200; i + 200 < recorder.bytes.size(); ++i)
        wrong += std::abs(int(recorder.bytes[i]) - c.expectedLevel) > 1;
    EXPECT_EQ(wrong, 0);
}

// The rates lie below, at and above 22,050 Hz, and the sample formats are signed, unsigned and
// float. 0.9921875 is 127/128, the highest level that 8 bits hold: 128 + 127 = 255.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReplayConversionTest,
    ::testing::Values(ConversionCase{"Wav16Bit44100HzStereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.5f, 192},
                      ConversionCase{"Flac24Bit22050HzMono", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 22050, 1, -0.25f, 96},
                      ConversionCase{"WavFloat8000HzMono", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, 0.75f, 224},
                      ConversionCase{"Aiff8Bit48000HzThreeChannels", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 48000, 3,
                                     -1.0f, 0},
                      ConversionCase{"WavU8At22050HzStereo", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 2, 0.9921875f,
                                     255}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReplayTest, AFloatFileIsScaledToTheNearestLevelWithHalvesAwayFromTheMiddle)
{
    // At 22,050 Hz and in one channel nothing is resampled: each value is scaled on its own.
    const float level = 1.0f / 128; // one step of 0–255
    // Each value is multiplied by 128, rounded and added to 128. Half a step up rounds to 1 and
    // gives 129, half a step down gives 127, and -0.4999 of a step stays at 128. 1.0 would give
    // 256 and is held at 255; a NaN becomes the middle level.
    const std::vector<std::pair<float, int>> cases{
        {0.0f, 128},          {0.5f * level, 129},  {-0.5f * level, 127}, {1.49f * level, 129},
        {-1.51f * level, 126}, {127.0f * level, 255}, {1.0f, 255},         {2.0f, 255},
        {-1.0f, 0},           {-3.0f, 0},           {std::nanf(""), 128}, {-0.4999f * level, 128}};
    std::vector<float> frames;
    for (const auto &c : cases)
        frames.push_back(c.first);
    FileReplayCapture capture(
        QFile::encodeName(writeFloats(QStringLiteral("levels.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                      BufferedCapture::SamplesPerSecond, 1, frames)),
        true);
    ASSERT_EQ(capture.openError(), QString());
    Recorder recorder(capture);
    openAndStart(capture);
    ASSERT_TRUE(recorder.waitForEnd());
    // The twelve values come back as one short buffer. The sizes must agree before the loop
    // indexes both lists.
    ASSERT_EQ(recorder.bytes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(int(recorder.bytes[i]), cases[i].second) << "value " << cases[i].first;
}

class ReplayLengthTest : public ReplayTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ReplayLengthTest, AConvertedFileYieldsAsManySamplesAsItLasts)
{
    // Three seconds and a quarter at the file's own rate: three whole buffers and one short
    // buffer of exactly a quarter second, none missing at the end of the conversion.
    const int rate = GetParam();
    // At 44,100 Hz this is 132,300 + 11,025 = 143,325 frames. The integer division matters at
    // 11,025 Hz, where a quarter is 2,756 frames.
    const int frames = rate * 3 + rate / 4;
    std::vector<float> tone(std::size_t(frames), 0.25f);
    // 3 cuts the tone to whole seconds, which must end without a fourth buffer; 0 stands for the
    // full length with its quarter second.
    for (const int seconds : {3, 0}) {
        const int length = seconds == 3 ? rate * 3 : frames;
        FileReplayCapture capture(
            QFile::encodeName(writeFloats(QStringLiteral("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1,
                                          std::vector<float>(tone.begin(), tone.begin() + length))),
            true);
        Recorder recorder(capture);
        openAndStart(capture);
        ASSERT_TRUE(recorder.waitForEnd());
        const std::vector<std::int32_t> whole(3, Second);
        std::vector<std::int32_t> expected = whole;
        // The tail is computed from the frames really written. At 44,100 Hz, 11,025 frames become
        // 5,512.5 samples, rounded to 5,513; at 11,025 Hz, 2,756 frames become 5,512.
        if (seconds == 0)
            expected.push_back(std::int32_t(std::llround(double(rate / 4) * Second / rate)));
        EXPECT_EQ(recorder.counts, expected) << rate << " Hz, " << length << " frames";
        capture.CloseDevice();
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ReplayLengthTest, ::testing::Values(8000, 11025, 16000, 32000, 44100, 48000, 96000),
                         [](const auto &info) { return std::to_string(info.param) + "Hz"; });

// A RIFF/WAVE header with the given fields and `dataBytes` of 8-bit data at the baseline.
QByteArray waveBytes(quint16 channels, quint32 rate, int dataBytes = 22050)
{
    // Both helpers copy the number as it lies in memory, which on a little-endian machine is the
    // byte order RIFF uses.
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    const QByteArray data(dataBytes, '\x80');
    // 36 is what follows the RIFF size field ahead of the sound: 4 bytes for WAVE, 24 for the fmt
    // chunk with its header and 8 for the data chunk's header. With one byte a sample, a frame is
    // `channels` bytes and a second `rate * channels`.
    QByteArray wave = "RIFF" + le32(quint32(36 + data.size())) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(channels)
        + le32(rate) + le32(rate * channels) + le16(channels) + le16(8) + "data" + le32(quint32(data.size())) + data;
    return wave;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is closed, and so flushed, when `file` goes out of scope at the return; the caller
    // can read it at once.
    file.write(bytes);
    return path;
}

struct UnusableCase
{
    const char *name;
    std::function<QString(const QDir &)> make; // creates the file in the directory, returns its path
};

class ReplayUnusableTest : public ReplayTest, public ::testing::WithParamInterface<UnusableCase>
{
};

TEST_P(ReplayUnusableTest, IsRefusedUpFrontAndOpeningReportsTheError)
{
    const QString file = GetParam().make(QDir(m_dir.path()));
    const QString fileName = QFileInfo(file).fileName();
    // The constructor already has to find the fault, so that a caller can refuse the file before
    // opening anything.
    FileReplayCapture capture(QFile::encodeName(file), true);
    EXPECT_TRUE(capture.openError().contains(fileName)) << capture.openError().toStdString();

    Recorder recorder(capture);
    // Goes on in spite of openError(). Opening, queueing and starting must together report the
    // error once, not once for each call.
    openAndStart(capture);
    EXPECT_FALSE(capture.IsCapturing());
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(recorder.errors.first().contains(fileName));
    // The end is reported even though nothing ever started, so a listener that waits for
    // StateChanged is not left waiting.
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_TRUE(recorder.indices.empty());
    capture.CloseDevice();
}

// The two files without sound differ in their path through the replay: 22,050 Hz mono needs no
// conversion, 44,100 Hz stereo does. The header cases keep the default 22,050 data bytes, so it is
// the header and not missing sound that must get them refused.
INSTANTIATE_TEST_SUITE_P(
    Files, ReplayUnusableTest,
    ::testing::Values(
        UnusableCase{"Missing", [](const QDir &dir) { return dir.filePath("absent.wav"); }},
        UnusableCase{"Text", [](const QDir &dir) { return writeFile(dir.filePath("notes.wav"), QByteArray(4000, 'x')); }},
        UnusableCase{"EmptyFile", [](const QDir &dir) { return writeFile(dir.filePath("empty.wav"), {}); }},
        UnusableCase{"Directory",
                     [](const QDir &dir) {
                         dir.mkpath("folder.wav");
                         return dir.filePath("folder.wav");
                     }},
        UnusableCase{"NoSoundInTheDataChunk",
                     [](const QDir &dir) { return writeFile(dir.filePath("nosound.wav"), waveBytes(1, 22050, 0)); }},
        UnusableCase{"NoSoundToConvert",
                     [](const QDir &dir) { return writeFile(dir.filePath("nosound44k.wav"), waveBytes(2, 44100, 0)); }},
        UnusableCase{"ZeroChannels",
                     [](const QDir &dir) { return writeFile(dir.filePath("nochannels.wav"), waveBytes(0, 22050)); }},
        UnusableCase{"ZeroSampleRate",
                     [](const QDir &dir) { return writeFile(dir.filePath("norate.wav"), waveBytes(1, 0)); }},
        UnusableCase{"AbsurdSampleRate",
                     [](const QDir &dir) { return writeFile(dir.filePath("hugerate.wav"), waveBytes(1, 2'000'000'000)); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReplayTest, AFileCutShortReportsAReadErrorAndStops)
{
    std::vector<float> tone(std::size_t(3 * Second));
    // A tone of about 439 Hz at half amplitude. It keeps the compressed sound large beside the
    // header, so that halving the file takes away sound and leaves the header whole.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * float(std::sin(double(i) * 0.125));
    // `Second` is given as the sample rate here: 22,050 samples a second, three seconds in all.
    const QString file = writeFloats(QStringLiteral("cut.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Second, 1, tone);
    QFile cut(file);
    ASSERT_TRUE(cut.resize(cut.size() / 2));

    FileReplayCapture capture(QFile::encodeName(file), true);
    ASSERT_EQ(capture.openError(), QString()) << "the header is intact";
    Recorder recorder(capture);
    openAndStart(capture);
    ASSERT_TRUE(recorder.waitForEnd());
    // One error, although the file opened well: the fault shows when the reading reaches the cut.
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(recorder.errors.first().contains(QStringLiteral("cut.flac"))) << recorder.errors.first().toStdString();
    EXPECT_TRUE(std::all_of(recorder.counts.begin(), recorder.counts.end(), [](std::int32_t n) { return n == Second; }))
        << "a failed read hands back no short buffer";
}

// ---------------------------------------------------------------- simulated tube

std::vector<std::uint8_t> simulate(SimulatedTubeCapture &capture, int seconds)
{
    Recorder recorder(capture);
    // Stops from within the handler of the last wanted buffer. In fast mode more buffers could be
    // made before a stop from outside took effect, and the count checked below would not be exact.
    // `seconds` must be at least 1, because the comparison is first made after one buffer.
    recorder.afterDone = [&](std::int16_t) {
        if (int(recorder.counts.size()) == seconds)
            capture.StopCapture();
    };
    // The device stays open on return; a caller that wants to run the same component again closes
    // it first.
    openAndStart(capture);
    EXPECT_TRUE(recorder.waitForEnd());
    EXPECT_EQ(int(recorder.counts.size()), seconds);
    EXPECT_TRUE(recorder.drops.empty());
    return recorder.bytes;
}

// The meter's default detector: visits every 5th sample from `phase`, arms below 33
// (threshold 30 + dead band 3) and counts on a later visited sample above 27.
qint64 detectPulses(const std::vector<std::uint8_t> &samples, std::size_t phase)
{
    qint64 pulses = 0;
    bool armed = false;
    for (std::size_t i = phase; i < samples.size(); i += 5) {
        // One visited sample either arms or counts, not both, so a pulse takes two visits: 128,
        // 20, 90 arms at 20 and counts at 90. The limits overlap from 28 to 32, where a first
        // sample arms and the next one counts.
        if (!armed && samples[i] < 33) {
            armed = true;
        } else if (armed && samples[i] > 27) {
            armed = false;
            ++pulses;
        }
    }
    return pulses;
}

TEST(SimulatedTube, SameSeedGivesTheSameSound)
{
    SimulatedTubeCapture first(3000, 42, true);
    SimulatedTubeCapture second(3000, 42, true);
    SimulatedTubeCapture other(3000, 43, true);
    const auto a = simulate(first, 3);
    const auto b = simulate(second, 3);
    const auto c = simulate(other, 3);
    EXPECT_TRUE(a == b);
    // The number of pulses has to agree as well as the sound, since the tests below take it as the
    // truth to compare with.
    EXPECT_EQ(first.pulsesGenerated(), second.pulsesGenerated());
    EXPECT_FALSE(a == c);

    // simulate() leaves the device open, so it is closed here to make the next OpenDevice() begin
    // the sequence anew.
    first.CloseDevice();
    EXPECT_TRUE(simulate(first, 3) == a) << "reopening restarts the seeded sequence";
    EXPECT_EQ(first.sourceLabel(), QStringLiteral("模擬GM管 3000 CPM"));
}

struct RateCase
{
    const char *name;
    double countsPerMinute;
    int seconds;
};

class SimulatedRateTest : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(SimulatedRateTest, PulseCountFollowsTheRate)
{
    const RateCase &c = GetParam();
    // The seed is fixed, so each rate gives the same count on every run.
    SimulatedTubeCapture capture(c.countsPerMinute, 7, true);
    const auto sound = simulate(capture, c.seconds);
    // For 1,200 a minute over 30 s this is 600 pulses; the bound is 6·√600 + 0.5 = 147.5, so 453
    // to 747 pass. At rate 0 the bound shrinks to 0.5 and no pulse at all is allowed.
    const double expected = c.countsPerMinute / 60.0 * c.seconds;
    // Poisson: six standard deviations, so a correct generator essentially never fails.
    EXPECT_NEAR(double(capture.pulsesGenerated()), expected, 6.0 * std::sqrt(expected) + 0.5);
    if (c.countsPerMinute == 0.0) {
        // Without pulses the sound must stay within two levels of the middle, 128.
        EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](std::uint8_t s) { return s >= 126 && s <= 130; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SimulatedRateTest,
                         ::testing::Values(RateCase{"Silent", 0, 5}, RateCase{"Background", 1200, 30},
                                           RateCase{"Busy", 6000, 20}, RateCase{"Hot", 60000, 5}),
                         [](const auto &info) { return std::string(info.param.name); });

class SimulatedShapeTest : public ::testing::TestWithParam<quint64>
{
};

TEST_P(SimulatedShapeTest, DetectorCountsEachIsolatedPulseOnceAtEveryVisitingPhase)
{
    // 120 a minute puts the pulses half a second apart on average, so that they stay separate for
    // the detector. The seeds are fixed for the same reason: pulses that overlap would be counted
    // as fewer than were generated.
    SimulatedTubeCapture capture(120, GetParam(), true);
    const auto sound = simulate(capture, 60);
    // About 120 are expected in the 60 s. The limit keeps the comparisons below from passing on a
    // nearly silent run.
    ASSERT_GT(capture.pulsesGenerated(), 60);
    // The five phases cover every way a visit to each fifth sample can fall on a pulse. A dip
    // below 33 that lasted fewer than five samples would be missed at one of them.
    for (std::size_t phase = 0; phase < 5; ++phase)
        EXPECT_EQ(detectPulses(sound, phase), capture.pulsesGenerated()) << "phase " << phase;
    // The pulses reach nearly to the bottom of the range, well below the arming level of 33.
    EXPECT_LE(*std::min_element(sound.begin(), sound.end()), 4);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimulatedShapeTest, ::testing::Values(1u, 2u, 3u));

TEST(SimulatedTube, FastModeNeedsNoWaiting)
{
    // Only events that are already due are processed and the loop never sleeps, so a
    // source paced by the clock would deliver almost nothing here.
    SimulatedTubeCapture capture(600, 5, true);
    Recorder recorder(capture);
    openAndStart(capture);
    // A pass may make several buffers, so the loop ends at 30 or a few more.
    for (int pass = 0; pass < 100000 && recorder.counts.size() < 30; ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Thirty buffers are thirty seconds of sound, made without the loop waiting once. The limit on
    // passes ends the loop if the source delivers nothing.
    EXPECT_GE(recorder.counts.size(), 30u);
    capture.StopCapture();
    EXPECT_TRUE(recorder.waitForEnd());
}

// ---------------------------------------------------------------- sound card

TEST(SoundCard, NoSoundServerIsReportedAndNothingStarts)
{
    // A server address where none runs, so no real sound server is ever contacted; the
    // sound-server faults proper run against a private server in tests/e2e/.
    QTemporaryDir nowhere;
    // libpulse takes its server from this variable, so it is set before the component is made. The
    // socket path lies in a new, empty directory, where nothing can be listening.
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + nowhere.filePath(QStringLiteral("none"))));
    SoundCardCapture capture(QStringLiteral("some input"));
    // No input has been found yet, so there is no name to show.
    EXPECT_EQ(capture.sourceLabel(), QString());
    Recorder recorder(capture);
    openAndStart(capture);
    // The server is asked without waiting, so the refusal comes from the event loop.
    ASSERT_TRUE(runUntil([&] { return !recorder.errors.isEmpty(); }));
    EXPECT_FALSE(capture.IsCapturing());
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(recorder.errors.first().contains(QStringLiteral("no sound server is running")))
        << recorder.errors.first().toStdString();
    ASSERT_TRUE(recorder.waitForEnd());
    // Stopping and closing after the failure, the close even twice, must add no error and no
    // buffer.
    capture.StopCapture();
    capture.CloseDevice();
    capture.CloseDevice();
    EXPECT_TRUE(recorder.indices.empty());
    QString error;
    // The list of inputs is asked for directly, without the event loop: with no server it comes
    // back empty and the reason is in `error`.
    EXPECT_TRUE(SoundCardCapture::inputDescriptions(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // The environment belongs to the whole process, so the variable is removed for whatever runs
    // after this test.
    qunsetenv("PULSE_SERVER");
}

} // namespace
