// Writes SECONDS of the simulated tube at CPM counts per minute (seed SEED) into FILE, as the
// sound card would record it: unsigned 8-bit mono WAV at 22,050 samples/s (0–255), one
// second at a time, so a long recording never sits in memory. Prints the pulses made.
//
// Usage: MakeRecording FILE SECONDS CPM SEED
#include "SimulatedTubeCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <sndfile.h>

#include <cstdio>
#include <vector>

// The event loop drives the writing: each BufferDone stores one buffer and queues it again until
// enough are written, and only then does exec() return and the file get closed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // value() gives an empty string for a missing argument, which fails to parse, so these reads
    // may come before the size check.
    const QStringList arguments = app.arguments();
    bool secondsOk = false;
    bool rateOk = false;
    bool seedOk = false;
    const qint64 seconds = arguments.value(2).toLongLong(&secondsOk);
    const double countsPerMinute = arguments.value(3).toDouble(&rateOk);
    const quint64 seed = arguments.value(4).toULongLong(&seedOk);
    if (arguments.size() != 5 || !secondsOk || seconds < 1 || !rateOk || countsPerMinute < 0 || !seedOk) {
        std::fprintf(stderr, "usage: MakeRecording FILE SECONDS CPM SEED\n");
        return 2;
    }

    SF_INFO format{};
    format.samplerate = SimulatedTubeCapture::SamplesPerSecond;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE *file = sf_open(QFile::encodeName(arguments.at(1)).constData(), SFM_WRITE, &format);
    if (!file) {
        std::fprintf(stderr, "MakeRecording: cannot write %s: %s\n", qPrintable(arguments.at(1)), sf_strerror(nullptr));
        return 1;
    }

    SimulatedTubeCapture tube(countsPerMinute, seed, true);
    std::vector<std::uint8_t> second(std::size_t(tube.BufferSize()));
    qint64 written = 0;
    int status = 0;
    QObject::connect(&tube, &CaptureComponent::BufferDone, &app,
                     [&](std::int16_t index, std::int32_t byteCount, std::int16_t) {
                         tube.ReadBuffer(second, index, byteCount);
                         // The raw write takes the tube's bytes unconverted and returns a byte
                         // count, so anything short of byteCount is a failure.
                         if (sf_write_raw(file, second.data(), byteCount) != byteCount) {
                             std::fprintf(stderr, "MakeRecording: %s\n", sf_strerror(file));
                             status = 1;
                         }
                         // One buffer counts as one second. With SECONDS 2, the first makes
                         // written 1 and is queued again; the second makes it 2 and ends the run.
                         // A failed write ends it early.
                         if (++written == seconds || status != 0) {
                             tube.StopCapture();
                             app.quit();
                         } else {
                             tube.QueueBuffer(index);
                         }
                     });
    // Deferred until exec() runs, since a quit() before the loop starts would have no effect.
    QTimer::singleShot(0, &app, [&] {
        tube.OpenDevice();
        for (std::int16_t index = 0; index < tube.BufferCount(); ++index)
            tube.QueueBuffer(index);
        tube.StartCapture();
    });
    app.exec();
    const qint64 pulses = tube.pulsesGenerated();
    tube.CloseDevice();
    // Closing completes the WAV header, so a failure here also spoils the file and suppresses the
    // pulse count.
    if (sf_close(file) != 0)
        status = 1;
    if (status == 0)
        std::printf("%lld\n", static_cast<long long>(pulses));
    return status;
}
