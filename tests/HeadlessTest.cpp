/*
 * Starts the built meter as a child process and judges it from outside: by its standard output,
 * its standard error, its exit status and the files it leaves behind. Most arguments pass through
 * run() or suggest() to runMeter(), which works in the fixture's temporary directory, can send
 * signals once some lines have arrived, and lets finishMeter() collect the result. Tests that need
 * a shell, a closed pipe, a second copy or a copied program set up a QProcess themselves. The
 * input is a recording written by the fixture or the meter's own simulation. The statuses expected
 * are 0 for a clean end, 1 for a failure on the way, 2 for a refusal and 128 plus the signal's
 * number for a hang-up or a quit.
 */
#include "MeterProcess.h"
#include "RawRecord.h"
#include "TestSignals.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <set>

#include <dirent.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// One second of measurement is this many samples: the recordings are built in blocks of it, and
// the WAV and FLAC headers made by hand below claim the same rate. Changing it changes how many
// lines a recording of a given length gives.
constexpr int samplesPerSecond = 22050;

// The console meter run in a directory of its own, where it keeps its scratch file.
class HeadlessTest : public testing::Test
{
protected:
    using Run = MeterRun;

    // A fatal failure in SetUp keeps GoogleTest from running the test's body, so no meter is
    // started without a directory of its own to write in.
    void SetUp() override { ASSERT_TRUE(m_directory.isValid()); }

    // Names are resolved against the temporary directory, which is also the child's working
    // directory. A relative name in the meter's arguments and path() of the same name here
    // therefore mean the same file.
    QString path(const QString &name) const { return m_directory.filePath(name); }
    bool scratchExists() const { return QFile::exists(path(QStringLiteral("~Record.tmp"))); }

    // Writes unsigned 8-bit mono 22,050 Hz WAV: baseline 128 with clean dips that the default
    // settings count once each; `pulsesPerSecond[k]` dips in second k, then `extraSamples`.
    // Mirrored (255 − sample) into positive-going pulses when `positive` is set.
    QString writeRecording(const QString &name, const std::vector<int> &pulsesPerSecond, int extraSamples = 0,
                           bool positive = false) const
    {
        // Dips are single samples at 1, 51, 101 and so on. A second holds at most 441 of them: the
        // last possible one is at 1 + 50 × 440 = 22,001, and one more would be at 22,051, past the
        // 22,050 samples. The index is not checked, so a caller must stay within that; the
        // recordings here ask for three at most.
        std::vector<std::uint8_t> samples;
        for (const int pulses : pulsesPerSecond) {
            std::vector<std::uint8_t> second(samplesPerSecond, 128);
            for (int k = 0; k < pulses; ++k)
                second[std::size_t(1 + 50 * k)] = 0;
            samples.insert(samples.end(), second.begin(), second.end());
        }
        // The extra samples stay at the baseline and so add time but no pulses; a count that is
        // not a multiple of a second leaves a short last buffer.
        samples.insert(samples.end(), std::size_t(extraSamples), 128);
        // The mirror takes the baseline 128 to 127 and a dip to 0 to a peak of 255. Applying 255 −
        // sample again gives back exactly the upright bytes, which is what lets an inverted run be
        // compared line by line with its twin.
        if (positive) {
            for (std::uint8_t &sample : samples)
                sample = std::uint8_t(255 - sample);
        }
        return writeSamples(name, samples);
    }

    // Writes samples (0–255) as unsigned 8-bit mono 22,050 Hz WAV.
    QString writeSamples(const QString &name, const std::vector<std::uint8_t> &samples) const
    {
        // When a file is opened for writing, libsndfile takes the rate, the channels and the
        // format from this structure, so all three have to be set before sf_open; the rest starts
        // at zero.
        SF_INFO info{};
        info.samplerate = samplesPerSecond;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        const QString file = path(name);
        SNDFILE *sound = sf_open(qPrintable(file), SFM_WRITE, &info);
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one. The failure is recorded here instead, and the test for null below keeps the write
        // and the close from a missing handle.
        EXPECT_NE(sound, nullptr);
        if (sound) {
            // The raw write puts the bytes into the file as they are, without the scaling
            // libsndfile applies when it converts from another sample type, so the meter reads
            // exactly the levels the test chose. Its count is in bytes, which for 8-bit mono is
            // the number of samples.
            sf_write_raw(sound, samples.data(), sf_count_t(samples.size()));
            // Closing completes the file and flushes it, so it has to happen before the path is
            // handed to a meter that will read it.
            sf_close(sound);
        }
        return file;
    }

    // Runs the console meter; after `signalAfterLines` lines (if any) sends it `stopSignals`,
    // one right after the other.
    Run run(const QStringList &arguments, int signalAfterLines = 0, const std::vector<int> &stopSignals = {SIGTERM})
    {
        // Only --headless is put in front; the child inherits the test's own environment. Tests
        // that choose another mode, or need another environment, call runMeter() directly.
        return runMeter(QStringList{QStringLiteral("--headless")} + arguments, signalAfterLines, stopSignals);
    }

    // The environment with no display at all, so nothing can open a window.
    static QProcessEnvironment withoutDisplay()
    {
        // QT_QPA_PLATFORM is taken out with the two display names: a platform such as offscreen,
        // inherited from whoever runs the tests, would let Qt open a window with no display at all
        // and hide the refusal a test waits for.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(display));
        return environment;
    }

    // --suggest-settings with the given input options, with no display at all.
    Run suggest(const QStringList &arguments)
    {
        // No signal is ever sent here, so the arguments themselves must bring the listening to an
        // end, by a --duration or by a recording that runs out.
        return runMeter(QStringList{QStringLiteral("--suggest-settings")} + arguments, 0, {}, withoutDisplay());
    }

    // Waits (at most 2 s) until `signalNumber` is no longer pending for the process, as its
    // /proc status says, or the process has gone.
    static void waitUntilDelivered(pid_t pid, int signalNumber)
    {
        // In the masks of /proc, signal n is bit n − 1: SIGTERM, 15, is 1 << 14, or 4000 in
        // hexadecimal.
        const std::uint64_t bit = std::uint64_t(1) << (signalNumber - 1);
        waitUntil(
            [&] {
                // A status that cannot be opened means the process has gone, and with it whatever
                // was pending, so the wait is over.
                QFile status(QStringLiteral("/proc/%1/status").arg(pid));
                if (!status.open(QIODevice::ReadOnly))
                    return true;
                // SigPnd holds what is pending for the thread and ShdPnd what is pending for the
                // whole process, where a signal sent with kill() waits. Both are joined into one
                // mask, so the signal counts as delivered only when it is in neither.
                std::uint64_t pending = 0;
                for (const QByteArray &line : status.readAll().split('\n')) {
                    // Both labels are seven characters long with their colon, so mid(7) leaves the
                    // tab and the mask in either case; the mask is hexadecimal, hence base 16.
                    if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
                        pending |= line.mid(7).trimmed().toULongLong(nullptr, 16);
                }
                return (pending & bit) == 0;
            },
            2000);
    }

    Run runMeter(const QStringList &arguments, int signalAfterLines, const std::vector<int> &stopSignals,
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        // The child works in the temporary directory, so its scratch file and other files with
        // relative names land there. With signalAfterLines at 0 the run is simply waited for;
        // otherwise the lines are awaited first, which proves that the meter is measuring before a
        // signal reaches it.
        QProcess meter;
        meter.setWorkingDirectory(m_directory.path());
        meter.setProcessEnvironment(environment);
        meter.start(QStringLiteral(KOVARIN_BINARY), arguments);
        EXPECT_TRUE(meter.waitForStarted(10000));
        QByteArray output;
        if (signalAfterLines > 0) {
            // waitForReadyRead gives false after 10 seconds without output or when the process
            // ends, so a meter that prints too few lines ends this loop instead of holding the
            // test forever.
            while (output.count('\n') < signalAfterLines && meter.waitForReadyRead(10000))
                output += meter.readAllStandardOutput();
            for (const int stop : stopSignals) {
                ::kill(pid_t(meter.processId()), stop);
                // Signals pending together are delivered lowest number first, whatever the order
                // they were sent in: each is let in before the next, so the first sent is first.
                waitUntilDelivered(pid_t(meter.processId()), stop);
            }
        }
        // What was read while waiting for the lines is passed on, because QProcess does not hand
        // it out a second time; without it the result would lack the first lines of a run that was
        // signalled.
        return finishMeter(meter, 30000, output);
    }

    // Each test has a fixture object of its own and so a fresh directory, which is removed with
    // all its contents when the object goes. Nothing one test leaves there can be seen by the
    // next.
    QTemporaryDir m_directory;
};

// The recording has pulses in seconds 1, 3, 5 and 7 only, so the total stands still in between
// while the rate falls. That shows the rate is taken over the whole run so far, not over the last
// second.
TEST_F(HeadlessTest, replayPrintsTheFourTextsOfEverySecond)
{
    const QString file = writeRecording(QStringLiteral("seven.wav"), {1, 0, 2, 0, 1, 0, 1});
    const Run result = run({QStringLiteral("--replay"), file, QStringLiteral("--fast"), QStringLiteral("--sensitivity"),
                            QStringLiteral("100")});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    // CPM is total × 60 ÷ seconds: 5 × 60 ÷ 7 = 42.85714 in the last line. The dose is the rate in
    // counts per second over the sensitivity of 100, cut to three decimals rather than rounded:
    // the sixth second has 4 ÷ 6 ÷ 100 = 0.00667 and shows 0.006.
    const QStringList expected{"1\t1\t60\t0.01",       "2\t1\t30\t0.005",     "3\t3\t60\t0.01",
                               "4\t3\t45\t0.007",      "5\t4\t48\t0.008",     "6\t4\t40\t0.006",
                               "7\t5\t42.85714\t0.007"};
    EXPECT_EQ(result.lines, expected);
    EXPECT_FALSE(scratchExists());
}

TEST_F(HeadlessTest, lastPartialSecondArrivesAsOneShortUncountedBuffer)
{
    // The last buffer is half a second, 11,025 samples of baseline. It still gives a line and
    // moves the time on by a whole second: the total stays at 4, and the rate becomes 4 × 60 ÷ 3 =
    // 80 CPM.
    const QString file = writeRecording(QStringLiteral("short.wav"), {2, 2}, samplesPerSecond / 2);
    const Run result = run({QStringLiteral("--replay"), file, QStringLiteral("--fast"), QStringLiteral("--sensitivity"),
                            QStringLiteral("100")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.lines, QStringList({"1\t2\t120\t0.02", "2\t4\t120\t0.02", "3\t4\t80\t0.013"}));
}

TEST_F(HeadlessTest, settingsAreReadAsTheWindowReadsItsFields)
{
    // " 2.5 " is a usable step (2); full-width digits and ideographic spaces, as a Japanese
    // input method types them, read as their ASCII forms.
    const QString file = writeRecording(QStringLiteral("flat.wav"), {2, 0, 0});
    // The two dips are at samples 1 and 51, both odd, so a step of 2 can still meet both. The
    // duration, typed in full width too, shows in the result: two lines come from a recording of
    // three seconds.
    const Run result = run({QStringLiteral("--replay"), file, QStringLiteral("--fast"),
                            QStringLiteral("--sensitivity"), QStringLiteral("１００"), QStringLiteral("--step"),
                            QStringLiteral(" 2.5 "), QStringLiteral("--threshold"), QStringLiteral("\u3000３０\u3000"),
                            QStringLiteral("--duration"), QStringLiteral("２")});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    EXPECT_EQ(result.lines, QStringList({"1\t2\t120\t0.02", "2\t2\t60\t0.01"}));
}

TEST_F(HeadlessTest, theStationsNumbersInFullWidthDigitsAreReadAsTheirAsciiForms)
{
    // Nothing but acceptance is checked: a level or window that could not be read would be refused
    // with status 2 and no lines. The decimal point in the warn level is full width as well, and
    // the ideographic spaces around the alert level have to be dropped.
    const Run result = run({QStringLiteral("--simulate"), QStringLiteral("60"), QStringLiteral("--seed"),
                            QStringLiteral("1"), QStringLiteral("--fast"), QStringLiteral("--sensitivity"),
                            QStringLiteral("100"), QStringLiteral("--duration"), QStringLiteral("2"),
                            QStringLiteral("--no-record"), QStringLiteral("--warn-level"), QStringLiteral("０．２"),
                            QStringLiteral("--alert-level"), QStringLiteral("\u3000３\u3000"),
                            QStringLiteral("--alarm-window"), QStringLiteral("１５")});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    EXPECT_EQ(result.lines.size(), 2);
}

TEST_F(HeadlessTest, aFileNameThatIsNoUtf8IsReplayedAsTheBytesGiven)
{
    // "café.wav" in Latin-1: the shell hands the meter the name's bytes unchanged.
    const QString written = writeRecording(QStringLiteral("plain.wav"), {1, 1});
    // The recording first gets a plain name that Qt can write; the shell then moves it to the name
    // with the byte 0xE9, written for printf as octal 351. The program's path follows the script
    // and so becomes $0, and exec replaces the shell by the meter, so the status and the output
    // read here are the meter's own.
    ASSERT_TRUE(QFile::rename(written, path(QStringLiteral("renamed.wav"))));
    QProcess meter;
    meter.setWorkingDirectory(m_directory.path());
    meter.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("name=$(printf 'caf\\351.wav') && mv renamed.wav \"$name\" && "
                                "exec \"$0\" --headless --replay \"$name\" --fast --sensitivity 100"),
                 QStringLiteral(KOVARIN_BINARY)});
    ASSERT_TRUE(meter.waitForFinished(30000));
    EXPECT_EQ(meter.exitCode(), 0) << meter.readAllStandardError().constData();
    EXPECT_EQ(QString::fromUtf8(meter.readAllStandardOutput()), QStringLiteral("1\t1\t60\t0.01\n2\t2\t60\t0.01\n"));
}

// A Latin-1 name ("café" with é as the byte 0xE9), as the shell hands it over: the plot is
// written under exactly those bytes; the record, the export and the station's files, which go
// through Qt's UTF-8 file names, are refused rather than made under another name.
TEST_F(HeadlessTest, aFileNameThatIsNoUtf8IsUsedAsItsBytesOrRefused)
{
    // Each run makes the name afresh in a shell variable, and the arguments refer to it as "$name"
    // in double quotes, so the byte reaches the meter without passing through a QString.
    const auto runWithName = [this](const QString &arguments) {
        QProcess meter;
        meter.setWorkingDirectory(m_directory.path());
        meter.setProcessEnvironment(withoutDisplay());
        meter.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("name=$(printf 'caf\\351') && exec \"$0\" ") + arguments,
                     QStringLiteral(KOVARIN_BINARY)});
        EXPECT_TRUE(meter.waitForFinished(30000));
        return std::pair{meter.exitCode(), QString::fromUtf8(meter.readAllStandardError())};
    };
    // The names as bytes: Qt's own listing cannot show a name that is not UTF-8.
    const auto names = [this] {
        // The listing includes the entries for the directory itself and its parent. They do no
        // harm, since the sets are only compared with one another, before and after a run.
        std::set<QByteArray> found;
        if (DIR *directory = ::opendir(QFile::encodeName(m_directory.path()).constData())) {
            while (const dirent *entry = ::readdir(directory))
                found.insert(QByteArray(entry->d_name));
            ::closedir(directory);
        }
        return found;
    };
    // Taken before the first run, so every later comparison shows exactly what a run added. A
    // scratch file left behind would also appear as a name too many.
    std::set<QByteArray> expected = names();
    const auto [plotted, plotErrors] =
        runWithName(QStringLiteral("--headless --demo --fast --no-record --sensitivity 100 --plot \"$name.png\""));
    EXPECT_EQ(plotted, 0) << qPrintable(plotErrors);
    // A hexadecimal escape in a C++ literal takes in every hexadecimal digit that follows it. Here
    // the full stop ends it; a name with a letter from a to f right after the byte would need the
    // literal split in two.
    expected.insert(QByteArray("caf\xe9.png"));
    EXPECT_EQ(names(), expected);

    // Each refusal must also leave the listing as it was after the plot, so a file made under a
    // replaced or re-encoded name would be noticed, not only one under the name given.
    for (const char *arguments : {"--headless --demo --fast --duration 1 --sensitivity 100 --record \"$name.sqlite\"",
                                  "--export \"$name.csv\"",
                                  "--headless --demo --sensitivity 100 --mqtt-host 127.0.0.1 --mqtt-user u "
                                  "--mqtt-password-file \"$name.pem\""}) {
        const auto [status, errors] = runWithName(QString::fromLatin1(arguments));
        EXPECT_EQ(status, 2) << arguments;
        EXPECT_TRUE(errors.contains(QStringLiteral("is not UTF-8; give it a UTF-8 name."))) << qPrintable(errors);
        EXPECT_EQ(names(), expected) << arguments;
    }
}

TEST_F(HeadlessTest, durationEndsTheRunCleanly)
{
    // The simulation has no end of its own, so three lines and status 0 can only come from
    // --duration. The fixed seed makes every run of the test see the same pulses.
    const Run result = run({QStringLiteral("--simulate"), QStringLiteral("600"), QStringLiteral("--seed"),
                            QStringLiteral("7"), QStringLiteral("--fast"), QStringLiteral("--duration"),
                            QStringLiteral("3"), QStringLiteral("--sensitivity"), QStringLiteral("100")});
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.lines.size(), 3);
    EXPECT_TRUE(result.lines[2].startsWith(QStringLiteral("3\t")));
    EXPECT_FALSE(scratchExists());
}

// A password in the environment goes to the broker only with a user name: without one the
// meter says so, without showing the password, and measures on.
TEST_F(HeadlessTest, aPasswordInTheEnvironmentWithoutAUserIsSaidToGoUnused)
{
    QTcpServer probe; // a port with nothing behind it once the probe is closed
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.serverPort());
    probe.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KOVARIN_MQTT_PASSWORD"), QStringLiteral("hunter2"));
    // With nothing listening at the port, the broker cannot be reached during the whole run.
    // Status 0 and both lines show that neither this nor the unused password stops the
    // measurement.
    const Run result = runMeter({"--headless", "--simulate", "60", "--fast", "--duration", "2", "--sensitivity", "1",
                                 "--mqtt-host", "127.0.0.1", "--mqtt-port", port, "--station-id", "env-test"},
                                0, {}, environment);
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    EXPECT_EQ(result.lines.size(), 2);
    EXPECT_TRUE(result.errors.contains(QStringLiteral("KOVARIN_MQTT_PASSWORD is set, but without --mqtt-user")))
        << qPrintable(result.errors);
    // The warning may name the variable but must not repeat its value, since standard error often
    // ends up in a log.
    EXPECT_FALSE(result.errors.contains(QStringLiteral("hunter2")));
}

TEST_F(HeadlessTest, aPasswordLongerThanMqttAllowsIsRefusedNotCutShort)
{
    // MQTT gives the length of a password in two bytes, so 65,535 is the most it can carry. The
    // file holds one byte more than that even without its line end, so dropping the newline does
    // not bring it within the limit.
    QFile secret(path(QStringLiteral("password")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write(QByteArray(65536, 'p') + "\n");
    secret.close();
    // Readable by its owner alone, as a password file should be, so that its length is the one
    // unusual thing about it.
    secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const Run result = run({"--simulate", "60", "--fast", "--duration", "1", "--sensitivity", "1", "--mqtt-host",
                            "127.0.0.1", "--mqtt-user", "station", "--mqtt-password-file", secret.fileName()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.errors.contains(QStringLiteral("is longer than MQTT allows (65,535 bytes)")))
        << qPrintable(result.errors);
}

// Every way a live run can be ended by a signal: the lines so far flushed, the scratch file
// removed, and a status that says how it ended.
struct SignalCase
{
    // Becomes the last part of the test's name through the lambda at the end of the suite.
    // GoogleTest accepts only letters, digits and underscores there, and the names must differ
    // within a suite; the same holds for the other case structures below.
    const char *name;
    // Sent in this order by runMeter(), each one let in before the next is sent.
    std::vector<int> signalsSent;
    // An interrupt and a terminate are ordinary ways to stop and give 0. A hang-up and a quit
    // follow the shell's convention of 128 plus the signal's number: 129 for SIGHUP, 131 for
    // SIGQUIT.
    int exitCode;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base. The parameterised fixtures
// below are built in the same way.
class HeadlessSignal : public HeadlessTest, public testing::WithParamInterface<SignalCase>
{
};

TEST_P(HeadlessSignal, endsCleanlyAfterFlushedLines)
{
    // Run without --fast and without --duration: the meter keeps to real time and would go on for
    // ever, so it is still measuring when the signals arrive after its first line, and only they
    // can end it.
    const Run result = run({QStringLiteral("--simulate"), QStringLiteral("60"), QStringLiteral("--seed"),
                            QStringLiteral("3"), QStringLiteral("--sensitivity"), QStringLiteral("100")},
                           1, GetParam().signalsSent);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << qPrintable(result.errors);
    // A fatal check, because the next line reads the first element.
    ASSERT_GE(result.lines.size(), 1);
    EXPECT_TRUE(result.lines[0].startsWith(QStringLiteral("1\t")));
    EXPECT_FALSE(scratchExists());
}

// The last two cases fix that the first signal decides: after SIGINT a SIGHUP no longer turns the
// status into 129. The parentheses in vector<int>(20, SIGINT) matter, as they make twenty signals
// where braces would make a list of two numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessSignal,
    testing::Values(SignalCase{"interrupt", {SIGINT}, 0}, SignalCase{"terminate", {SIGTERM}, 0},
                    SignalCase{"terminal_hangs_up", {SIGHUP}, 128 + SIGHUP},
                    SignalCase{"quit", {SIGQUIT}, 128 + SIGQUIT},
                    // Repeated while shutting down: the first one decides, the rest change nothing.
                    SignalCase{"interrupt_repeated", std::vector<int>(20, SIGINT), 0},
                    SignalCase{"interrupt_then_terminate_and_hangup", {SIGINT, SIGTERM, SIGHUP, SIGTERM}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HeadlessTest, aReaderThatGoesAwayEndsTheRunAsAFailedWrite)
{
    // `| head -3`: the fourth line meets a closed pipe.
    QProcess shell;
    shell.setWorkingDirectory(m_directory.path());
    // Bash rather than sh, for its PIPESTATUS array: the status of the pipeline is that of head,
    // while element 0 is the meter's. The shell prints it, and that is the only thing on its
    // standard output, since head's goes to /dev/null. The meter has no --duration, so the failed
    // write is what ends it.
    shell.start(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$0\" --headless --simulate 600 --fast --sensitivity 100 2>err.txt | head -3 >/dev/null; "
                                "echo \"${PIPESTATUS[0]}\""),
                 QStringLiteral(KOVARIN_BINARY)});
    ASSERT_TRUE(shell.waitForFinished(30000));
    EXPECT_EQ(shell.readAllStandardOutput().trimmed(), QByteArray("1"));
    QFile errors(path(QStringLiteral("err.txt")));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_TRUE(errors.readAll().contains("Cannot write to standard output"));
    EXPECT_FALSE(scratchExists());
}

TEST_F(HeadlessTest, aFullDiskUnderTheOutputOrThePlotIsAFailure)
{
    // Every write to /dev/full fails for lack of space, which gives a full disk without filling
    // one.
    QProcess meter;
    meter.setWorkingDirectory(m_directory.path());
    meter.setStandardOutputFile(QStringLiteral("/dev/full"));
    meter.start(QStringLiteral(KOVARIN_BINARY), {QStringLiteral("--headless"), QStringLiteral("--demo"),
                                                 QStringLiteral("--fast"), QStringLiteral("--sensitivity"),
                                                 QStringLiteral("100")});
    ASSERT_TRUE(meter.waitForFinished(30000));
    EXPECT_EQ(meter.exitCode(), 1);
    EXPECT_TRUE(meter.readAllStandardError().contains("Cannot write to standard output (No space left on device)"));
    EXPECT_FALSE(scratchExists());

    // Opening /dev/full works and only writing to it fails, so this plot gets past the checks at
    // the start and fails once its second has been measured: status 1. A plot name that cannot be
    // opened is refused with status 2 in the refusal cases further down.
    const Run plot = run({QStringLiteral("--demo"), QStringLiteral("--fast"), QStringLiteral("--sensitivity"),
                          QStringLiteral("100"), QStringLiteral("--plot"), QStringLiteral("/dev/full")});
    EXPECT_EQ(plot.exitCode, 1);
    EXPECT_TRUE(plot.errors.contains(QStringLiteral("Cannot write the plot to \"/dev/full\": No space left on device")))
        << qPrintable(plot.errors);
    EXPECT_FALSE(scratchExists());
}

TEST_F(HeadlessTest, plotRendersTheFirstSecondAndStops)
{
    // Three seconds are recorded but one line is expected: --plot ends the run after the first.
    // Its three pulses give 180 CPM, and 3 ÷ 100 = 0.03.
    const QString file = writeRecording(QStringLiteral("plot.wav"), {3, 3, 3});
    const QString png = path(QStringLiteral("plot.png"));
    const Run result = run({QStringLiteral("--replay"), file, QStringLiteral("--fast"), QStringLiteral("--sensitivity"),
                            QStringLiteral("100"), QStringLiteral("--plot"), png});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    EXPECT_EQ(result.lines, QStringList({"1\t3\t180\t0.03"}));
    const QImage image(png);
    // Fatal, because a picture that could not be loaded has no size, and the pixels below would be
    // read from nothing.
    ASSERT_EQ(image.size(), QSize(721, 173));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));              // the first dip touches the top edge
    // Levels are drawn at 8 twips each and 15 twips make a pixel, with fractions dropped: the red
    // line is at 27 × 8 = 216, row 14, the blue one at 33 × 8 = 264, row 17, and the baseline at
    // 1,024, row 68. The 30 and the 3 are the settings used when none are given, so a change of
    // those defaults moves both lines.
    EXPECT_EQ(image.pixelColor(300, 216 / 15), QColor(255, 0, 0));   // (30 − 3) × 8 twips
    EXPECT_EQ(image.pixelColor(300, 264 / 15), QColor(0, 0, 255));   // (30 + 3) × 8 twips
    EXPECT_EQ(image.pixelColor(300, 1024 / 15), QColor(0, 0, 0));    // the baseline, 128 × 8 twips
    EXPECT_EQ(image.text(QStringLiteral("Description")), QStringLiteral("As the detector sees it"));
}

TEST_F(HeadlessTest, jsonPrintsEveryNumberOfEachSecondInPlaceOfTheTabLine)
{
    const QString file = writeRecording(QStringLiteral("seven.wav"), {1, 0, 2, 0, 1, 0, 1});
    // Both runs share these arguments, so they measure the same samples and their lines can be
    // compared second by second.
    const QStringList common{QStringLiteral("--replay"), file, QStringLiteral("--fast"),
                             QStringLiteral("--sensitivity"), QStringLiteral("100")};
    const Run tabs = run(common);
    // The dead time is given to this run alone. It adds the corrected rate to the object, while
    // cpm and dose must stay the uncorrected numbers the tab-separated line shows.
    const Run json = run(common + QStringList{QStringLiteral("--json"), QStringLiteral("--dead-time"),
                                              QStringLiteral("190e-6")});
    EXPECT_EQ(json.exitCode, 0) << qPrintable(json.errors);
    // Both sizes are checked fatally, because the loop indexes the two lists side by side.
    ASSERT_EQ(json.lines.size(), 7);
    ASSERT_EQ(tabs.lines.size(), 7);
    for (int i = 0; i < 7; ++i) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(json.lines[i].toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << qPrintable(json.lines[i]);
        // The same numbers as the four texts of the tab-separated line.
        const QStringList texts = tabs.lines[i].split(QLatin1Char('\t'));
        EXPECT_EQ(object[QStringLiteral("elapsedSeconds")].toInteger(), texts[0].toLongLong());
        EXPECT_EQ(object[QStringLiteral("totalCount")].toInteger(), texts[1].toLongLong());
        // The fields show at most 7 significant digits of the values the JSON carries.
        EXPECT_EQ(QString::number(object[QStringLiteral("cpm")].toDouble(), 'g', 7), texts[2]);
        EXPECT_EQ(QString::number(object[QStringLiteral("dose")].toDouble(), 'g', 7), texts[3]);
        // These have no counterpart in the four texts, so only their presence and their type are
        // checked. They must be there from the first second on, when little has been counted.
        EXPECT_TRUE(object[QStringLiteral("cpmHalfWidth95")].isDouble());
        EXPECT_TRUE(object[QStringLiteral("averages")].toObject()[QStringLiteral("1min")].isObject());
        EXPECT_TRUE(object[QStringLiteral("deadTimeCorrected")].toObject()[QStringLiteral("cps")].isDouble());
        EXPECT_EQ(object[QStringLiteral("source")].toString(), QStringLiteral("replay"));
    }
}

TEST_F(HeadlessTest, anInvertedRecordingOfPositivePulsesCountsAsItsUprightTwin)
{
    // The same pattern as in the replay test, so the last line is known in advance and the
    // comparison cannot succeed merely because both runs counted nothing.
    const std::vector<int> pulses{1, 0, 2, 0, 1, 0, 1};
    const QStringList options{QStringLiteral("--fast"), QStringLiteral("--sensitivity"), QStringLiteral("100")};
    const Run upright = run(QStringList{QStringLiteral("--replay"), writeRecording(QStringLiteral("down.wav"), pulses)}
                            + options);
    const QString positive = writeRecording(QStringLiteral("up.wav"), pulses, 0, true);
    const Run inverted = run(QStringList{QStringLiteral("--replay"), positive, QStringLiteral("--invert")} + options);
    EXPECT_EQ(inverted.exitCode, 0) << qPrintable(inverted.errors);
    EXPECT_EQ(inverted.lines, upright.lines);
    EXPECT_EQ(inverted.lines.value(6), QStringLiteral("7\t5\t42.85714\t0.007"));

    // Not inverted, the same file has no dips at all.
    const Run asIs = run(QStringList{QStringLiteral("--replay"), positive} + options);
    // Read as it is, the mirrored recording lies at 127 and jumps to 255. It never comes down to
    // the threshold, so seven seconds pass with a total of 0.
    EXPECT_EQ(asIs.lines.value(6), QStringLiteral("7\t0\t0\t0"));

    // The test plot shows what the detector saw, the dip to 0 at the top edge, and says so.
    const QString png = path(QStringLiteral("inverted.png"));
    // The plot ends this run after its first second, which has a single pulse at sample 1. After
    // the inversion that pulse is back at level 0 and so reaches the top row of the picture.
    const Run plotted = run(QStringList{QStringLiteral("--replay"), positive, QStringLiteral("--invert"),
                                        QStringLiteral("--plot"), png} + options);
    EXPECT_EQ(plotted.exitCode, 0) << qPrintable(plotted.errors);
    const QImage image(png);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(image.text(QStringLiteral("Description")),
              QStringLiteral("As the detector sees it: input inverted (255 − sample)"));
}

// The suggestion's settings, read from its report.
struct SuggestedSettings
{
    // The words after "Verdict: " without the full stop; it stays empty when the report has no
    // such line.
    QString verdict;
    QStringList options; // --threshold T --deadband D --step S [--invert], when there are settings
};

// Turns the report back into command-line options, so that a test can measure with exactly what
// was suggested. The values stand at places 1, 3 and 5, and --invert comes last when it is there,
// so six entries mean an upright input and seven an inverted one. Callers rely on that order.
SuggestedSettings readSuggestion(const QStringList &lines)
{
    SuggestedSettings result;
    // Anchored at both ends, so a line in any other wording, such as "Suggested settings: none.",
    // does not match and the options stay empty.
    const QRegularExpression settings(QStringLiteral("^Suggested settings: threshold (-?\\d+), dead band (-?\\d+), "
                                                     "sampling step (\\d+), input (inverted|not inverted)\\.$"));
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("Verdict: ")))
            result.verdict = line.mid(9).chopped(1);
        const QRegularExpressionMatch match = settings.match(line);
        if (match.hasMatch()) {
            result.options = {QStringLiteral("--threshold"), match.captured(1), QStringLiteral("--deadband"),
                              match.captured(2), QStringLiteral("--step"), match.captured(3)};
            if (match.captured(4) == QStringLiteral("inverted"))
                result.options << QStringLiteral("--invert");
        }
    }
    return result;
}

TEST_F(HeadlessTest, suggestedSettingsForTheSimulatedTubeCountWhatTheDefaultsCount)
{
    // The seed is part of the arguments shared by the suggestion and by both measurements, so all
    // of them hear the same simulated pulses, and what they count can be compared exactly.
    const QStringList tube{QStringLiteral("--simulate"), QStringLiteral("600"), QStringLiteral("--seed"),
                           QStringLiteral("5"), QStringLiteral("--fast"), QStringLiteral("--duration"),
                           QStringLiteral("10")};
    const Run suggestion = suggest(tube);
    EXPECT_EQ(suggestion.exitCode, 0) << qPrintable(suggestion.errors);
    const SuggestedSettings settings = readSuggestion(suggestion.lines);
    EXPECT_EQ(settings.verdict, QStringLiteral("confident")) << qPrintable(suggestion.lines.join(QLatin1Char('\n')));
    // Three options with their values and no --invert. Fatal, as the values are picked out by
    // their places below.
    ASSERT_EQ(settings.options.size(), 6) << "the simulated tube's pulses go down";
    EXPECT_FALSE(scratchExists());

    // The same as one JSON object, for scripts.
    const Run json = suggest(tube + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0) << qPrintable(json.errors);
    // The whole report has to be one line in this form, so that a script can parse it as a single
    // object.
    ASSERT_EQ(json.lines.size(), 1);
    const QJsonObject object = QJsonDocument::fromJson(json.lines.front().toUtf8()).object();
    EXPECT_EQ(object.value(QStringLiteral("verdict")).toString(), QStringLiteral("confident"));
    EXPECT_EQ(QString::number(object.value(QStringLiteral("threshold")).toInt()), settings.options.value(1));
    EXPECT_EQ(QString::number(object.value(QStringLiteral("dead_band")).toInt()), settings.options.value(3));
    EXPECT_EQ(QString::number(object.value(QStringLiteral("sample_step")).toInt()), settings.options.value(5));
    EXPECT_FALSE(object.value(QStringLiteral("invert")).toBool());
    EXPECT_GE(object.value(QStringLiteral("pulses_seen")).toInt(), 30);
    const QJsonObject plateau = object.value(QStringLiteral("plateau")).toObject();
    // The plateau runs from low to high with both ends included and has one count for each
    // threshold in it: from 20 to 30, for example, there are 30 − 20 + 1 = 11.
    EXPECT_EQ(plateau.value(QStringLiteral("counts")).toArray().size(),
              plateau.value(QStringLiteral("high")).toInt() - plateau.value(QStringLiteral("low")).toInt() + 1);

    const QStringList measure = tube + QStringList{QStringLiteral("--sensitivity"), QStringLiteral("100")};
    const Run defaults = run(measure);
    const Run suggested = run(measure + settings.options);
    ASSERT_EQ(suggested.lines.size(), 10);
    // Every line has to agree, not only the final total, so each pulse is also counted in the same
    // second under both settings.
    EXPECT_EQ(suggested.lines, defaults.lines);
    // Two runs that counted nothing would agree as well; this makes sure there was something to
    // count.
    EXPECT_NE(suggested.lines.back().split(QLatin1Char('\t')).value(1), QStringLiteral("0"));
}

TEST_F(HeadlessTest, autoSettingsListenFirstThenMeasureWithWhatWasChosenAndRecordIt)
{
    // Positive pulses that the start-up settings would never count.
    TubeSignal positive;
    positive.positive = true;
    const QString pulses = writeSamples(QStringLiteral("positive.wav"), positive.samples());
    const QString record = path(QStringLiteral("record.sqlite"));
    // The sensitivity of 1 plays no part in what is checked; it is given because the console mode
    // refuses to measure without one.
    const Run chosen = run({QStringLiteral("--replay"), pulses, QStringLiteral("--fast"), QStringLiteral("--auto-settings"),
                            QStringLiteral("--sensitivity"), QStringLiteral("1"), QStringLiteral("--record"), record});
    EXPECT_EQ(chosen.exitCode, 0) << qPrintable(chosen.errors);
    // The choice is announced on standard error, which leaves standard output to the lines of the
    // measurement. The three captured numbers are compared with the record below.
    const QRegularExpression said(QStringLiteral("Auto settings: threshold (\\d+), dead band (-?\\d+), sampling step "
                                                 "(\\d+), input inverted \\(confident after"));
    const QRegularExpressionMatch match = said.match(chosen.errors);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(chosen.errors);
    // The whole file is measured with them, from its beginning.
    ASSERT_EQ(chosen.lines.size(), positive.seconds);
    EXPECT_EQ(chosen.lines.back().split(QLatin1Char('\t')).value(1), QString::number(positive.totalPulses()));
    {
        // One run, the measurement's, with the chosen settings; the listening is not recorded.
        RawRecord raw(record);
        // The texts stored with the run must be the numbers announced. A record holding the
        // settings from before the listening would differ at least in invert_input, as no --invert
        // was given.
        const auto runs = raw.rows(QStringLiteral("SELECT threshold_text, dead_band_text, sample_step_text, "
                                                  "invert_input FROM runs"));
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], (QStringList{match.captured(1), match.captured(2), match.captured(3), QStringLiteral("1")}));
        EXPECT_TRUE(raw.value(QStringLiteral("SELECT detail FROM events WHERE kind = 'auto-settings'"))
                        .startsWith(QStringLiteral("Auto settings: threshold ")));
    }

    // Nothing to go by: the given settings stay, and the reason is said.
    TubeSignal silent;
    // Twelve seconds of input without a single pulse, so the listening has a signal but nothing to
    // choose settings from.
    silent.pulsesPerSecond = 0;
    silent.seconds = 12;
    const QString quiet = writeSamples(QStringLiteral("quiet.wav"), silent.samples());
    // A threshold is given so that it can be recognised afterwards, and --json is used because the
    // tab-separated line does not show the settings.
    const Run kept = run({QStringLiteral("--replay"), quiet, QStringLiteral("--fast"), QStringLiteral("--auto-settings"),
                          QStringLiteral("--sensitivity"), QStringLiteral("1"), QStringLiteral("--threshold"),
                          QStringLiteral("40"), QStringLiteral("--no-record"), QStringLiteral("--json")});
    EXPECT_EQ(kept.exitCode, 0) << qPrintable(kept.errors);
    EXPECT_TRUE(kept.errors.contains(QStringLiteral("Auto settings: the suggestion is not confident (no pulses seen")))
        << qPrintable(kept.errors);
    ASSERT_EQ(kept.lines.size(), silent.seconds);
    // Neither the failed listening nor a default has replaced the threshold given on the command
    // line.
    EXPECT_EQ(QJsonDocument::fromJson(kept.lines.back().toUtf8()).object().value(QStringLiteral("threshold")).toInt(), 40);
}

struct SuggestionCase
{
    // Also names the recording the test writes, besides ending the test's name.
    const char *name;
    TubeSignal signal;
    // Whether the listening itself is given --invert; the direction in the report must not depend
    // on it.
    bool invert;
    const char *verdict;
    const char *reportLine; // a line the report must hold, or ""
};

class HeadlessSuggestion : public HeadlessTest, public testing::WithParamInterface<SuggestionCase>
{
};

TEST_P(HeadlessSuggestion, saysHowSureItIsAndConfidentSettingsCountTheRecordingsPulses)
{
    const SuggestionCase &c = GetParam();
    // TubeSignal makes the samples and also tells how many seconds and pulses they hold, so the
    // expected totals come from the signal and not from numbers written down twice.
    const QString file = writeSamples(QStringLiteral("%1.wav").arg(QLatin1String(c.name)), c.signal.samples());
    QStringList input{QStringLiteral("--replay"), file, QStringLiteral("--fast")};
    if (c.invert)
        input << QStringLiteral("--invert");
    const Run suggestion = suggest(input);
    EXPECT_EQ(suggestion.exitCode, 0) << qPrintable(suggestion.errors);
    const QString report = suggestion.lines.join(QLatin1Char('\n'));
    const SuggestedSettings settings = readSuggestion(suggestion.lines);
    EXPECT_EQ(settings.verdict, QLatin1String(c.verdict)) << qPrintable(report);
    if (*c.reportLine) {
        EXPECT_TRUE(suggestion.lines.contains(QLatin1String(c.reportLine))) << qPrintable(report);
    }
    // Only a confident verdict promises settings worth counting with; for the other verdicts the
    // verdict and the line of the report are all there is to check.
    if (settings.verdict != QStringLiteral("confident"))
        return;
    ASSERT_GE(settings.options.size(), 6);
    // The suggested inversion is of the raw input, whatever the listening was given.
    QStringList counting = input;
    counting.removeAll(QStringLiteral("--invert"));
    const Run counted =
        run(counting + settings.options + QStringList{QStringLiteral("--sensitivity"), QStringLiteral("1")});
    ASSERT_EQ(counted.lines.size(), c.signal.seconds);
    // The strictest test of a suggestion: the total in the last line equals the number of pulses
    // put into the recording, with none missed and none counted twice.
    EXPECT_EQ(counted.lines.back().split(QLatin1Char('\t')).value(1), QString::number(c.signal.totalPulses()));
}

// Gives a signal that differs from the defaults in what the function changes, as one expression
// that fits inside the list of cases. It takes a plain function pointer, so the lambdas handed to
// it cannot capture anything.
TubeSignal recording(void (*change)(TubeSignal &))
{
    TubeSignal signal;
    change(signal);
    return signal;
}

// The first two cases hold the same recording, heard once as it is and once inverted. Both expect
// pulses "going up" because the report speaks of the raw input. The other two must end without
// confidence, each with its own reason, so a suggestion that always claimed to be sure would fail.
INSTANTIATE_TEST_SUITE_P(
    Recordings, HeadlessSuggestion,
    testing::Values(
        SuggestionCase{"positive_pulses", recording([](TubeSignal &s) { s.positive = true; }), false, "confident",
                       "Pulses seen: 50, going up from the baseline, typically 127 levels."},
        SuggestionCase{"positive_pulses_inverted", recording([](TubeSignal &s) { s.positive = true; }), true,
                       "confident", "Pulses seen: 50, going up from the baseline, typically 127 levels."},
        SuggestionCase{"heavy_noise", recording([](TubeSignal &s) { s.noiseSigma = 40.0; }), false, "noise too high",
                       "Suggested settings: none."},
        SuggestionCase{"no_pulses", recording([](TubeSignal &s) { s.pulsesPerSecond = 0; }), false, "no pulses seen",
                       "Pulses seen: none."}),
    [](const auto &info) { return std::string(info.param.name); });

// Something other than a free name stands where the scratch file goes.
struct ObstacleCase
{
    const char *name;
    bool directory; // a directory, or else a dangling symbolic link
};

class HeadlessScratchObstacle : public HeadlessTest, public testing::WithParamInterface<ObstacleCase>
{
};

// An obstacle at the scratch file's place costs the meter that file and nothing else: it measures
// to the end with status 0.
TEST_P(HeadlessScratchObstacle, isReportedOnceLeftAloneAndMeteringGoesOn)
{
    const QString scratch = path(QStringLiteral("~Record.tmp"));
    if (GetParam().directory)
        ASSERT_TRUE(QDir().mkdir(scratch));
    else
        ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere")), scratch));
    const Run result = run({QStringLiteral("--simulate"), QStringLiteral("600"), QStringLiteral("--seed"),
                            QStringLiteral("2"), QStringLiteral("--fast"), QStringLiteral("--duration"),
                            QStringLiteral("3"), QStringLiteral("--sensitivity"), QStringLiteral("100")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.lines.size(), 3);
    // Exactly one mention over three seconds, so the complaint is not repeated with every buffer.
    EXPECT_EQ(result.errors.count(QStringLiteral("~Record.tmp")), 1) << qPrintable(result.errors);
    const QFileInfo left(scratch);
    // The obstacle must still be what it was: neither removed nor replaced by a file of the
    // meter's.
    EXPECT_TRUE(GetParam().directory ? left.isDir() : left.isSymLink());
    // Writing through a dangling link creates its target. That this name does not exist shows that
    // the link was not followed.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("nowhere"))));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessScratchObstacle,
                         testing::Values(ObstacleCase{"directory", true}, ObstacleCase{"dangling_link", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HeadlessTest, secondCopyInTheSameDirectoryLeavesTheFirstCopysScratchFile)
{
    // Started without --fast or --duration, so it goes on in real time and holds its scratch file
    // for as long as the second copy runs.
    QProcess first;
    first.setWorkingDirectory(m_directory.path());
    first.start(QStringLiteral(KOVARIN_BINARY),
                {QStringLiteral("--headless"), QStringLiteral("--simulate"), QStringLiteral("60"),
                 QStringLiteral("--sensitivity"), QStringLiteral("100")});
    ASSERT_TRUE(first.waitForReadyRead(10000)); // the first second is in, so the file is held
    ASSERT_TRUE(scratchExists());

    // The second copy goes without the scratch file, says so, and still measures both its seconds.
    // It runs to its end before the next checks, so its cleaning up is tested too.
    const Run second = run({QStringLiteral("--simulate"), QStringLiteral("60"), QStringLiteral("--fast"),
                            QStringLiteral("--duration"), QStringLiteral("2"), QStringLiteral("--sensitivity"),
                            QStringLiteral("100")});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.lines.size(), 2);
    EXPECT_TRUE(second.errors.contains(QStringLiteral("another copy"))) << qPrintable(second.errors);
    // The second copy has ended by now, and the file still there belongs to the first. It may go
    // only when the first one stops, as the last check shows.
    EXPECT_TRUE(scratchExists());

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(scratchExists());
}

// Without any display: everything that needs no window works, and the window says why not.
struct NoDisplayCase
{
    const char *name;
    QStringList arguments;
    // Also decides where the text is looked for: a refusal speaks on standard error, while the
    // rest answers on standard output.
    int exitCode;
    const char *output; // expected in standard output, or in standard error when exitCode is 2
};

class HeadlessNoDisplay : public HeadlessTest, public testing::WithParamInterface<NoDisplayCase>
{
};

TEST_P(HeadlessNoDisplay, runsWithoutAbortingOnTheWindowSystem)
{
    // The process is run here directly so that its exit status can be asked for: an abort inside
    // Qt's platform start would be a crash exit, which a comparison of exit codes alone could
    // mistake for an ordinary failure.
    QProcess meter;
    QProcessEnvironment environment = withoutDisplay();
    // A sound server that is not there, so the user's own is never contacted.
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + path(QStringLiteral("no-server")));
    meter.setProcessEnvironment(environment);
    meter.setWorkingDirectory(m_directory.path());
    meter.start(QStringLiteral(KOVARIN_BINARY), GetParam().arguments);
    ASSERT_TRUE(meter.waitForFinished(30000));
    ASSERT_EQ(meter.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(meter.exitCode(), GetParam().exitCode);
    const QString output = QString::fromUtf8(GetParam().exitCode == 2 ? meter.readAllStandardError()
                                                                      : meter.readAllStandardOutput());
    EXPECT_TRUE(output.contains(QString::fromUtf8(GetParam().output))) << qPrintable(output);
    EXPECT_FALSE(scratchExists());
}

// The window case is the only one that needs a display, and it must be refused with a reason. The
// case for --version holds the program's number, so it has to move along whenever that number
// does.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessNoDisplay,
    testing::Values(NoDisplayCase{"help", {"--help"}, 0, "--headless"},
                    NoDisplayCase{"help_all", {"--help-all"}, 0, "--headless"},
                    NoDisplayCase{"version", {"--version"}, 0, "kovarin 1.1"},
                    NoDisplayCase{"bad_option", {"--bogus"}, 2, "bogus"},
                    NoDisplayCase{"console_option_without_headless", {"--sensitivity", "100"}, 2, "--headless"},
                    NoDisplayCase{"window", {"--demo"}, 2, "no display"},
                    NoDisplayCase{"console_mode",
                                  {"--headless", "--demo", "--fast", "--duration", "1", "--sensitivity", "100"}, 0,
                                  "1\t"}),
    [](const auto &info) { return std::string(info.param.name); });

// A display named but not there: our own line and status 2, never Qt's abort.
struct UnreachableDisplayCase
{
    const char *name;
    // Set on top of an environment without any display, so each case names the one display, or the
    // one platform, that it tries to reach.
    std::vector<std::pair<const char *, const char *>> environment;
    const char *reason;
};

class HeadlessUnreachableDisplay : public HeadlessTest, public testing::WithParamInterface<UnreachableDisplayCase>
{
};

TEST_P(HeadlessUnreachableDisplay, isRefusedWithOurMessage)
{
    QProcessEnvironment environment = withoutDisplay();
    for (const auto &[name, value] : GetParam().environment)
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    // A Wayland socket given by name is looked for in this directory. Pointing it at the test's
    // own directory keeps a running desktop session of the user from being found there.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_directory.path());
    // Passed to runMeter() directly, as run() would add --headless and no window would be tried.
    const Run result = runMeter({QStringLiteral("--demo"), QStringLiteral("--no-record")}, 0, {}, environment);
    EXPECT_EQ(result.exitCode, 2) << qPrintable(result.errors);
    // The beginning with its reason and the end with its advice are checked apart, so what the
    // display library adds between them is left open.
    EXPECT_TRUE(result.errors.contains(QStringLiteral("kovarin: cannot open a window: %1")
                                           .arg(QString::fromLatin1(GetParam().reason))))
        << qPrintable(result.errors);
    EXPECT_TRUE(result.errors.contains(QStringLiteral("; use --headless for the console mode.\n")));
    EXPECT_FALSE(scratchExists());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessUnreachableDisplay,
    testing::Values(UnreachableDisplayCase{"x_display_with_no_server", {{"DISPLAY", ":77"}},
                                           "could not connect to display :77"},
                    UnreachableDisplayCase{"missing_wayland_socket", {{"WAYLAND_DISPLAY", "no-such-socket"}},
                                           "could not connect to display"},
                    UnreachableDisplayCase{"xcb_chosen_without_a_display", {{"QT_QPA_PLATFORM", "xcb"}},
                                           "could not connect to display"}),
    [](const auto &info) { return std::string(info.param.name); });

// Help, the version, the suggestion and the console lines on a standard output that cannot
// take them: a full disk, or a reader that has gone, with SIGPIPE left to end the process or
// ignored. Each is said on standard error with status 1, never a silent 0 or a death by signal.
struct FailedOutputCase
{
    // GoneReader leaves SIGPIPE at its default, which would kill a program that does nothing about
    // it. With the signal ignored, the write itself returns an error. The meter has to come to the
    // same message and the same status on both ways.
    enum class Sink { FullDisk, GoneReader, GoneReaderSigpipeIgnored };
    const char *name;
    QStringList arguments;
    Sink sink;
};

class HeadlessFailedOutput : public HeadlessTest, public testing::WithParamInterface<FailedOutputCase>
{
};

TEST_P(HeadlessFailedOutput, isSaidWithStatusOne)
{
    using Sink = FailedOutputCase::Sink;
    // A pipe whose reading end is closed at once: whoever writes to the other end finds no reader,
    // with no race against a real reader that might still take some bytes.
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]); // the reader is gone before the first byte
    QProcess meter;
    meter.setProcessEnvironment(withoutDisplay());
    meter.setWorkingDirectory(m_directory.path());
    const Sink sink = GetParam().sink;
    // The modifier runs in the child between fork and exec. There dup2 makes the pipe's writing
    // end the standard output, and the handling of SIGPIPE is set explicitly in both cases,
    // because an ignored signal stays ignored through exec and the child would otherwise take over
    // whatever the test runner has.
    if (sink == Sink::FullDisk)
        meter.setStandardOutputFile(QStringLiteral("/dev/full"));
    else
        meter.setChildProcessModifier([sink, writeEnd = pipeEnds[1]] {
            ::dup2(writeEnd, STDOUT_FILENO);
            ::signal(SIGPIPE, sink == Sink::GoneReaderSigpipeIgnored ? SIG_IGN : SIG_DFL);
        });
    meter.start(QStringLiteral(KOVARIN_BINARY), GetParam().arguments);
    // The result is kept rather than asserted at once: a failing ASSERT returns from the test, and
    // the pipe's writing end, which must stay open until the child has finished, would never be
    // closed.
    const bool finished = meter.waitForFinished(30000);
    ::close(pipeEnds[1]);
    ASSERT_TRUE(finished);
    // Death by SIGPIPE would show here as a crash exit, before the status is looked at.
    ASSERT_EQ(meter.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(meter.exitCode(), 1);
    const QString errors = QString::fromUtf8(meter.readAllStandardError());
    const QString reason = sink == Sink::FullDisk ? QStringLiteral("No space left on device") : QStringLiteral("Broken pipe");
    EXPECT_TRUE(errors.contains(QStringLiteral("Cannot write to standard output (%1)").arg(reason))) << qPrintable(errors);
    EXPECT_FALSE(scratchExists());
}

// The suggestion is limited by --duration because its text comes only after the listening. The
// console case needs no limit, since its first line already meets the closed pipe.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessFailedOutput,
    testing::Values(
        FailedOutputCase{"help_on_a_full_disk", {"--help"}, FailedOutputCase::Sink::FullDisk},
        FailedOutputCase{"help_all_on_a_full_disk", {"--help-all"}, FailedOutputCase::Sink::FullDisk},
        FailedOutputCase{"version_on_a_full_disk", {"--version"}, FailedOutputCase::Sink::FullDisk},
        FailedOutputCase{"help_to_a_gone_reader", {"--help"}, FailedOutputCase::Sink::GoneReader},
        FailedOutputCase{"version_to_a_gone_reader_sigpipe_ignored", {"--version"},
                         FailedOutputCase::Sink::GoneReaderSigpipeIgnored},
        FailedOutputCase{"suggestion_on_a_full_disk", {"--suggest-settings", "--demo", "--fast", "--duration", "2"},
                         FailedOutputCase::Sink::FullDisk},
        FailedOutputCase{"suggestion_to_a_gone_reader", {"--suggest-settings", "--demo", "--fast", "--duration", "2"},
                         FailedOutputCase::Sink::GoneReader},
        FailedOutputCase{"console_lines_to_a_gone_reader",
                         {"--headless", "--demo", "--fast", "--no-record", "--sensitivity", "100"},
                         FailedOutputCase::Sink::GoneReader}),
    [](const auto &info) { return std::string(info.param.name); });

// Options that the mode chosen would ignore: refused, naming them, before anything starts.
struct CombinationCase
{
    const char *name;
    QStringList arguments;
    const char *message;
};

class HeadlessCombination : public HeadlessTest, public testing::WithParamInterface<CombinationCase>
{
};

TEST_P(HeadlessCombination, isRefusedNamingTheOption)
{
    // The cases name their modes themselves, so they do not go through run(). Without a display, a
    // combination wrongly let through could not open a window either.
    const Run result = runMeter(GetParam().arguments, 0, {}, withoutDisplay());
    EXPECT_EQ(result.exitCode, 2) << qPrintable(result.errors);
    EXPECT_TRUE(result.lines.isEmpty());
    EXPECT_TRUE(result.errors.contains(QString::fromUtf8(GetParam().message))) << qPrintable(result.errors);
    EXPECT_FALSE(scratchExists());
    // The export cases name out.csv without a folder, which is this very path in the child's
    // working directory; a refusal must come before that file is created.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out.csv"))));
}

// Several cases name things that do not exist, such as a.wav. The message expected is still the
// one about the combination, so the options have to be compared with each other before anything
// they name is opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessCombination,
    testing::Values(
        CombinationCase{"empty_mqtt_host", {"--headless", "--demo", "--sensitivity", "100", "--mqtt-host", ""},
                        "--mqtt-host needs the broker's host name"},
        CombinationCase{"suggestion_with_threshold", {"--suggest-settings", "--demo", "--threshold", "40"},
                        "--threshold does not go with --suggest-settings."},
        CombinationCase{"suggestion_with_sensitivity", {"--suggest-settings", "--demo", "--sensitivity", "100"},
                        "--sensitivity does not go with --suggest-settings."},
        CombinationCase{"suggestion_with_record", {"--suggest-settings", "--demo", "--record", "r.sqlite"},
                        "--record does not go with --suggest-settings."},
        CombinationCase{"suggestion_with_mqtt", {"--suggest-settings", "--demo", "--mqtt-host", "127.0.0.1"},
                        "--mqtt-host does not go with --suggest-settings."},
        CombinationCase{"suggestion_with_metrics", {"--suggest-settings", "--demo", "--metrics-port", "9100"},
                        "--metrics-port does not go with --suggest-settings."},
        CombinationCase{"export_with_device", {"--export", "out.csv", "--device", "usb"},
                        "--device does not go with --export"},
        CombinationCase{"export_with_replay", {"--export", "out.csv", "--replay", "a.wav"},
                        "--replay does not go with --export"},
        CombinationCase{"export_with_simulation", {"--export", "out.csv", "--simulate", "60", "--seed", "3"},
                        "--simulate does not go with --export"},
        CombinationCase{"export_with_fast", {"--export", "out.csv", "--fast"}, "--fast"},
        CombinationCase{"export_with_metrics", {"--export", "out.csv", "--metrics-port", "9100"},
                        "--metrics-port does not go with --export"},
        CombinationCase{"export_with_mqtt", {"--export", "out.csv", "--mqtt-host", "127.0.0.1"},
                        "--mqtt-host does not go with --export"},
        CombinationCase{"export_with_alarm_level", {"--export", "out.csv", "--warn-level", "1"},
                        "--warn-level does not go with --export"},
        CombinationCase{"source_without_record", {"--source", "replay", "--no-record", "--demo"},
                        "--source chooses the recorded runs to show; it cannot go with --no-record."},
        CombinationCase{"source_in_the_console_mode", {"--headless", "--demo", "--sensitivity", "100", "--source",
                                                       "replay"},
                        "--source chooses the runs the history window or --export shows"}),
    [](const auto &info) { return std::string(info.param.name); });

// An options file as editors write it is read as the service reads it: a byte-order mark,
// CRLF line ends, indented comments, blank lines, a very long line and a value on the line after
// its option.
TEST_F(HeadlessTest, anOptionsFileIsReadAsEditorsWriteIt)
{
    QFile file(path(QStringLiteral("station.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The three bytes are the UTF-8 byte-order mark. They stand directly before a comment, so the
    // reader has to drop them for the first line to be seen as one.
    file.write("\xEF\xBB\xBF# Options of the console station\r\n\r\n");
    file.write("   # " + QByteArray(100'000, 'x') + "\r\n");
    // Blanks before and after an option, a tab, a value on the next line after --seed, and a last
    // line with no line end, all in one go. The last one counts: if it were lost, the run would
    // have no --duration and would not end by itself.
    file.write("--sensitivity=100\r\n  --simulate=600  \r\n--seed\r\n7\r\n\t--fast\r\n--duration=3");
    file.close();
    const Run result = run({QStringLiteral("--options-file"), file.fileName()});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);
    EXPECT_EQ(result.lines.size(), 3);
    // The same seconds as the same options on the command line.
    const Run direct = run({QStringLiteral("--sensitivity=100"), QStringLiteral("--simulate=600"), QStringLiteral("--seed"),
                            QStringLiteral("7"), QStringLiteral("--fast"), QStringLiteral("--duration=3")});
    // The number of lines alone would not show a seed or a rate read wrongly; equal totals in
    // every second do.
    EXPECT_EQ(result.lines, direct.lines);
}

struct OptionsFileCase
{
    const char *name;
    // The whole content of the file, with the line ends written out, because the numbers in the
    // messages depend on them.
    const char *text;
    const char *message; // after "FILE:"
};

class OptionsFileRefusal : public HeadlessTest, public testing::WithParamInterface<OptionsFileCase>
{
};

// A line of an options file that cannot be read, or whose value cannot be used, is refused
// with status 2 and said with its number.
TEST_P(OptionsFileRefusal, saysTheLine)
{
    QFile file(path(QStringLiteral("station.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().text);
    file.close();
    // The sensitivity on the command line completes the run, so that the file is the only thing
    // wrong. It is also the other half of the case in which an option stands both here and in the
    // file.
    const Run result = run({QStringLiteral("--sensitivity"), QStringLiteral("100"), QStringLiteral("--options-file"),
                            file.fileName()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.lines.isEmpty());
    // The message starts with the file's name, a colon and the line's number, so the expected text
    // begins with that number.
    EXPECT_TRUE(result.errors.contains(file.fileName() + QLatin1Char(':') + QString::fromUtf8(GetParam().message)))
        << qPrintable(result.errors);
    EXPECT_FALSE(scratchExists());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsFileRefusal,
    testing::Values(
        OptionsFileCase{"unknown_option", "# a typo\n--simulat=60\n", "2: --simulat is no option of the meter"},
        OptionsFileCase{"not_an_option", "--demo\nduration=5\n", "2: \"duration=5\" is not an option"},
        OptionsFileCase{"value_after_a_blank", "\n\n--simulate 60\n", "3: write the option and its value as --simulate=60."},
        OptionsFileCase{"unusable_value", "--demo\r\n\r\n--duration=0\r\n", "3: --duration needs a whole number"},
        OptionsFileCase{"twice_in_the_file", "--demo\n--duration=5\n--duration=6\n",
                        "3: --duration is given more than once (also on line 2)."},
        OptionsFileCase{"also_on_the_command_line", "--demo\n--sensitivity=5\n", "2: --sensitivity is given more than once."},
        OptionsFileCase{"a_value_missing_at_the_end", "--demo\n--duration\n", "2: --duration needs a value"},
        OptionsFileCase{"a_value_on_a_flag", "--demo=yes\n", "1: --demo takes no value."}),
    [](const auto &info) { return std::string(info.param.name); });

struct RefusalCase
{
    const char *name;
    // May contain @dir, which the test replaces by its temporary directory; the cases are set up
    // before any fixture, and so before that directory exists.
    QStringList arguments;
    // A part of the message, long enough to name the option or the file at fault, so that a
    // refusal for some other reason does not pass.
    const char *message;
};

class HeadlessRefusal : public HeadlessTest, public testing::WithParamInterface<RefusalCase>
{
};

// A RIFF/WAVE file of unsigned 8-bit PCM: a format chunk claiming `formatChunkBytes` (16 when
// whole), then `chunksBeforeData`, then a data chunk of `dataBytes` at the baseline.
QByteArray waveBytes(quint16 channels, quint32 formatChunkBytes = 16, const QByteArray &chunksBeforeData = {},
                     int dataBytes = samplesPerSecond)
{
    // Both helpers copy the number as it lies in memory, which is the order RIFF wants on a
    // little-endian machine.
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    // 0x80 is 128, the baseline, so the sound in the file holds no pulses.
    const QByteArray data(dataBytes, '\x80');
    // After the chunk's size come the tag 1 for PCM, the channels, the rate, the bytes per second,
    // the bytes per frame and 8 bits per sample: 16 bytes, whatever size is claimed. With the 20
    // bytes before them the format chunk ends at byte 36 of the file, which is where the callers
    // cut it. With 0 channels both byte figures become 0 too.
    const QByteArray body = "WAVE" + QByteArray("fmt ") + le32(formatChunkBytes) + le16(1) + le16(channels)
        + le32(samplesPerSecond) + le32(samplesPerSecond * channels) + le16(channels) + le16(8) + chunksBeforeData
        + "data" + le32(quint32(data.size())) + data;
    return "RIFF" + le32(quint32(body.size())) + body;
}

// A FLAC file of nothing but its stream information, which promises `totalSamples` samples
// of 16-bit mono at 22,050 Hz: a file cut after its metadata.
QByteArray flacWithoutFrames(quint64 totalSamples)
{
    // The stream information packs four fields into 64 bits: 20 for the rate, 3 for the channels
    // less one, 5 for the bits per sample less one and 36 for the number of samples. Mono is
    // stored as 0 and needs no term of its own. The number of samples has to stay below 2^36 or it
    // would run into the field above it.
    const quint64 packed = quint64(samplesPerSecond) << 44 | quint64(16 - 1) << 36 | totalSamples;
    QByteArray information = QByteArray::fromHex("10001000") + QByteArray(6, '\0'); // block sizes; frame sizes unknown
    // From the highest byte down, as FLAC stores its numbers; shifting gives the same order on any
    // machine. With 4 bytes of block sizes, 6 of frame sizes, these 8 and 16 for the signature the
    // block has its 34 bytes.
    for (int shift = 56; shift >= 0; shift -= 8)
        information += char(packed >> shift);
    information += QByteArray(16, '\0'); // no MD5 signature
    return "fLaC" + QByteArray::fromHex("80000022") + information; // the last metadata block, 34 bytes
}

TEST_P(HeadlessRefusal, exitsWithStatusTwoStartingNothing)
{
    // The four size bytes are in little-endian order and read as 7FFFFFF0 in hexadecimal, or
    // 2,147,483,632. A reader that trusted them would skip or allocate that much in a file of 44
    // bytes.
    const QByteArray hugeChunk = QByteArray("junk") + QByteArray::fromHex("f0ffff7f"); // 2 GiB claimed, none there
    // Each name stands for one way of being unusable: no audio at all, a header cut short at byte
    // 30, no bytes, no channels, a chunk claiming far more than there is, and files that are well
    // formed but hold no sound. The FLAC file promises a second and has none of it, so what its
    // header says cannot be relied on.
    const std::vector<std::pair<QString, QByteArray>> files{
        {QStringLiteral("notes.wav"), "these are not samples"},
        {QStringLiteral("cut.wav"), waveBytes(1).left(30)}, // ends inside the format chunk
        {QStringLiteral("empty.wav"), {}},
        {QStringLiteral("nochannels.wav"), waveBytes(0)},
        {QStringLiteral("hugeformat.wav"), waveBytes(1, 0xFFFFFFF0u)},
        {QStringLiteral("hugechunk.wav"), waveBytes(1).left(36) + hugeChunk},
        {QStringLiteral("nosound.wav"), waveBytes(1, 16, {}, 0)},
        {QStringLiteral("nosound.flac"), flacWithoutFrames(samplesPerSecond)},
    };
    for (const auto &[name, bytes] : files) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A short write would make a different broken file from the one meant, so the length is
        // checked before the meter sees it.
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QStringList arguments;
    // replace() changes the string it is called on, hence the copy of the constant argument.
    for (const QString &argument : GetParam().arguments)
        arguments << QString(argument).replace(QStringLiteral("@dir"), m_directory.path());
    const Run result = run(arguments);
    EXPECT_EQ(result.exitCode, 2);
    // No line may have been printed: the refusal has to come before the first second is measured.
    EXPECT_TRUE(result.lines.isEmpty());
    EXPECT_TRUE(result.errors.contains(QString::fromUtf8(GetParam().message))) << qPrintable(result.errors);
    EXPECT_FALSE(scratchExists());
}

// The limits show in the values chosen. The threshold goes up to 32,767, so 40,000 is too much; a
// step of 0.4 rounds to 0, below the least step of 1; a sensitivity of 1e39 is past single
// precision, which ends near 3.4e38, and 1e-40 is so small that dividing by it overflows the dose.
// The last cases are about text that a lenient reader would accept in part, such as an address
// with more after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessRefusal,
    testing::Values(
        RefusalCase{"empty_sensitivity", {"--simulate", "60"}, "--sensitivity is needed"},
        RefusalCase{"missing_file", {"--replay", "@dir/absent.wav", "--sensitivity", "100"}, "absent.wav"},
        RefusalCase{"not_audio", {"--replay", "@dir/notes.wav", "--sensitivity", "100"}, "notes.wav"},
        RefusalCase{"truncated_header", {"--replay", "@dir/cut.wav", "--sensitivity", "100"}, "cut.wav\" as sound: "},
        RefusalCase{"empty_file", {"--replay", "@dir/empty.wav", "--sensitivity", "100"},
                    "empty.wav\" as sound: the file is empty."},
        RefusalCase{"no_sound_in_the_data_chunk", {"--replay", "@dir/nosound.wav", "--sensitivity", "100"},
                    "nosound.wav\" is not usable: it holds no sound"},
        RefusalCase{"no_sound_after_a_header_promising_some", {"--replay", "@dir/nosound.flac", "--sensitivity", "100"},
                    "nosound.flac\" is not usable: it holds no sound"},
        RefusalCase{"zero_channels", {"--replay", "@dir/nochannels.wav", "--sensitivity", "100"},
                    "nochannels.wav\" as sound: "},
        RefusalCase{"huge_format_chunk", {"--replay", "@dir/hugeformat.wav", "--sensitivity", "100"},
                    "hugeformat.wav\" as sound: "},
        RefusalCase{"huge_chunk_before_data", {"--replay", "@dir/hugechunk.wav", "--sensitivity", "100"},
                    "hugechunk.wav\" as sound: "},
        RefusalCase{"unknown_option", {"--sensitivty", "100"}, "sensitivty"},
        RefusalCase{"bad_duration", {"--simulate", "60", "--duration", "0", "--sensitivity", "1"}, "--duration"},
        RefusalCase{"fast_on_sound_card", {"--fast", "--sensitivity", "1"}, "--fast"},
        RefusalCase{"history_without_window", {"--simulate", "60", "--sensitivity", "1", "--history"}, "--history"},
        RefusalCase{"click_without_a_measurement", {"--simulate", "60", "--suggest-settings", "--click"},
                    "--click does not go with --suggest-settings."},
        RefusalCase{"dead_time_out_of_range", {"--simulate", "60", "--dead-time", "0.5", "--sensitivity", "1"},
                    "--dead-time needs a time in seconds"},
        // Every setting the window would mark as unusable; the console has no field to turn pink.
        RefusalCase{"threshold_with_a_letter_o", {"--simulate", "60", "--sensitivity", "100", "--threshold", "3O"},
                    "--threshold \"3O\" is not a whole number from -32768 to 32767."},
        RefusalCase{"threshold_past_16_bits", {"--simulate", "60", "--sensitivity", "100", "--threshold", "40000"},
                    "--threshold \"40000\""},
        RefusalCase{"dead_band_no_number", {"--simulate", "60", "--sensitivity", "100", "--deadband", "x"},
                    "--deadband \"x\""},
        RefusalCase{"step_zero", {"--simulate", "60", "--sensitivity", "100", "--step", "0"},
                    "--step \"0\" must be 1 or more"},
        RefusalCase{"step_rounding_to_zero", {"--simulate", "60", "--sensitivity", "100", "--step", "0.4"},
                    "--step \"0.4\" must be 1 or more"},
        RefusalCase{"step_empty", {"--simulate", "60", "--sensitivity", "100", "--step", ""}, "--step \"\""},
        RefusalCase{"sensitivity_no_number", {"--simulate", "60", "--sensitivity", "abc"},
                    "--sensitivity \"abc\" gives no dose rate"},
        RefusalCase{"sensitivity_of_spaces", {"--simulate", "60", "--sensitivity", "   "}, "gives no dose rate"},
        RefusalCase{"sensitivity_zero", {"--simulate", "60", "--sensitivity", "0"}, "gives no dose rate"},
        RefusalCase{"sensitivity_negative", {"--simulate", "60", "--sensitivity", "-100"}, "must be a number above 0"},
        RefusalCase{"sensitivity_overflowing_the_dose", {"--simulate", "60", "--sensitivity", "1e-40"},
                    "gives no dose rate"},
        RefusalCase{"sensitivity_past_single_precision", {"--simulate", "60", "--sensitivity", "1e39"},
                    "gives no dose rate"},
        // Options that cannot be honoured.
        RefusalCase{"empty_plot_name", {"--simulate", "60", "--sensitivity", "100", "--plot", ""},
                    "--plot needs a file name."},
        RefusalCase{"plot_in_a_missing_folder", {"--simulate", "60", "--sensitivity", "100", "--plot", "@dir/no/p.png"},
                    "Cannot write the plot to \""},
        RefusalCase{"plot_onto_a_folder", {"--simulate", "60", "--sensitivity", "100", "--plot", "@dir"},
                    "Cannot write the plot to \""},
        RefusalCase{"plot_with_duration",
                    {"--simulate", "60", "--sensitivity", "100", "--plot", "@dir/p.png", "--duration", "5"},
                    "--duration cannot be used with it"},
        RefusalCase{"device_with_replay", {"--device", "usb", "--replay", "@dir/notes.wav", "--sensitivity", "100"},
                    "--device chooses a sound input"},
        RefusalCase{"device_with_simulation", {"--device", "usb", "--demo", "--sensitivity", "100"},
                    "--device chooses a sound input"},
        RefusalCase{"empty_device", {"--device", "", "--sensitivity", "100"}, "--device needs"},
        RefusalCase{"seed_without_simulation", {"--seed", "3", "--replay", "@dir/notes.wav", "--sensitivity", "100"},
                    "--seed works only with --simulate or --demo."},
        RefusalCase{"rate_past_the_simulator", {"--simulate", "1e30", "--sensitivity", "100"}, "--simulate needs"},
        RefusalCase{"negative_rate", {"--simulate", "-5", "--sensitivity", "100"}, "--simulate needs"},
        RefusalCase{"option_given_twice", {"--simulate", "60", "--sensitivity", "100", "--threshold", "30",
                                           "--threshold", "40"},
                    "--threshold is given more than once."},
        // Digits of other scripts than ASCII's and its full-width forms are no number.
        RefusalCase{"infinite_alarm_level", {"--simulate", "60", "--sensitivity", "100", "--alert-level", "inf"},
                    "--alert-level needs a number, not \"inf\"."},
        RefusalCase{"arabic_indic_metrics_port",
                    {"--simulate", "60", "--sensitivity", "100", "--metrics-port", "٩١٠٠"},
                    "--metrics-port needs a whole number from 1 to 65535"},
        // An address the C library's reader would take as far as the space.
        RefusalCase{"metrics_address_with_more_after_it",
                    {"--simulate", "60", "--sensitivity", "100", "--metrics-port", "9100", "--metrics-address",
                     "127.0.0.1 x"},
                    "--metrics-address needs an IP address, not \"127.0.0.1 x\"."},
        RefusalCase{"web_address_that_is_a_name", {"--simulate", "60", "--sensitivity", "100", "--web-port", "8080",
                                                   "--web-address", "localhost"},
                    "--web-address needs an IP address, not \"localhost\"."},
        // Full-width digits are read as ASCII: the levels are read as 3 and 2, which cannot be.
        RefusalCase{"full_width_alarm_levels",
                    {"--simulate", "60", "--sensitivity", "100", "--warn-level", "３", "--alert-level", "２"},
                    "the alert level must be above the warn level"},
        // A trailing newline would end up inside every topic and label.
        RefusalCase{"station_id_ending_in_a_newline", {"--demo", "--sensitivity", "1", "--metrics-port", "1",
                                                       "--station-id", "lab\n"},
                    "--station-id needs 1-64 letters"},
        RefusalCase{"mqtt_prefix_ending_in_a_newline", {"--demo", "--sensitivity", "1", "--mqtt-host", "127.0.0.1",
                                                        "--mqtt-prefix", "home\n"},
                    "--mqtt-prefix needs topic levels"},
        RefusalCase{"list_devices_with_other_options", {"--list-devices", "--sensitivity", "100"},
                    "--list-devices takes no other option."}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

// The program copied to a folder of its own with only some of its modules, or one that is not a
// library: the run is one line on standard error and status 1, before anything is measured or
// written, never a crash.
struct ModuleCase
{
    // As for the other suites, the ending of the test's name.
    const char *name;
    QStringList modulesBeside; // copied beside the program
    bool brokenConsoleModule;  // a kovarin-console.so there that is no library
    QStringList arguments;
    // What follows "kovarin: " at the start of the only line on standard error.
    const char *said;
};

class HeadlessModule : public HeadlessTest, public testing::WithParamInterface<ModuleCase>
{
};

TEST_P(HeadlessModule, missingOrBrokenIsOneLineAndStatusOne)
{
    // The program looks for its modules beside itself, so a copy in a folder of its own finds only
    // what the test puts there and not the modules of the build. QFile::copy takes the permissions
    // along, which keeps the copy executable.
    const QString program = path(QStringLiteral("bin/kovarin"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("bin"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOVARIN_BINARY), program));
    for (const QString &module : GetParam().modulesBeside)
        ASSERT_TRUE(QFile::copy(module, path(QStringLiteral("bin/") + QFileInfo(module).fileName())));
    if (GetParam().brokenConsoleModule) {
        // Here the module exists under its right name and fails only when it is loaded, which must
        // end just like a module that is absent.
        QFile broken(path(QStringLiteral("bin/kovarin-console.so")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a library\n");
    }
    QStringList arguments;
    for (const QString &argument : GetParam().arguments)
        arguments << QString(argument).replace(QStringLiteral("@dir"), m_directory.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Gives the window case a platform to work with. With no display it could be refused for that
    // reason, with status 2, before the window module was ever asked for.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess meter;
    meter.setWorkingDirectory(m_directory.path());
    meter.setProcessEnvironment(environment);
    meter.start(program, arguments);
    ASSERT_TRUE(meter.waitForStarted(10000));
    const Run result = finishMeter(meter, 30000);
    EXPECT_EQ(result.exitCode, 1) << qPrintable(result.errors);
    EXPECT_TRUE(result.lines.isEmpty());
    // A single line end in all of standard error: one message, with nothing from the loader or
    // from Qt around it.
    EXPECT_EQ(result.errors.count(QLatin1Char('\n')), 1) << qPrintable(result.errors);
    EXPECT_TRUE(result.errors.startsWith(QStringLiteral("kovarin: ") + QLatin1String(GetParam().said)))
        << qPrintable(result.errors);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("p.png"))));
    EXPECT_FALSE(scratchExists());
}

// The history window asked for at start, from the charts module: beside the program, it is
// loaded and uses the window module already there (one kovarin-window.so mapped, the copy beside
// the program); missing, it is one line on standard error and the window goes on until stopped.
TEST_F(HeadlessTest, historyAtStartLoadsTheChartsModuleOrSaysItIsMissing)
{
    for (const bool chartsBeside : {true, false}) {
        SCOPED_TRACE(chartsBeside ? "the charts module beside the program" : "no charts module");
        // A folder for each round, so the charts module copied in the first cannot be found in the
        // second.
        const QString folder = path(chartsBeside ? QStringLiteral("with") : QStringLiteral("without"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QStringList files{QStringLiteral(KOVARIN_BINARY), QStringLiteral(KOVARIN_WINDOW_MODULE)};
        if (chartsBeside)
            files << QStringLiteral(KOVARIN_CHARTS_MODULE);
        for (const QString &file : files)
            ASSERT_TRUE(QFile::copy(file, folder + QLatin1Char('/') + QFileInfo(file).fileName()));
        // The kernel lists mapped files by their resolved paths, while the temporary directory may
        // have been reached through a symbolic link. Without the canonical form the comparison
        // with /proc could fail although the right module was loaded.
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess meter;
        meter.setWorkingDirectory(m_directory.path());
        meter.setProcessEnvironment(environment);
        meter.start(folder + QStringLiteral("/kovarin"), {QStringLiteral("--simulate"), QStringLiteral("60"),
                                                          QStringLiteral("--history")});
        ASSERT_TRUE(meter.waitForStarted(10000));
        const QString maps = QStringLiteral("/proc/%1/maps").arg(meter.processId());
        QByteArray errors;
        QStringList mapped;
        bool reached = false;
        const QDeadlineTimer deadline(30000);
        // The program goes on running in both rounds, so there is no end to wait for. Each turn
        // waits up to 100 ms for output, collects standard error and looks for its sign: the
        // charts module among the mappings, or the message that it cannot be loaded. The loop also
        // ends when the program does, or after 30 seconds.
        while (!reached && !deadline.hasExpired() && meter.state() == QProcess::Running) {
            meter.waitForReadyRead(100);
            errors += meter.readAllStandardError();
            if (chartsBeside) {
                // Read again on every turn, because the module is mapped some time after the
                // start. When the file cannot be opened, the list from the turn before is kept.
                QFile mapsFile(maps);
                if (mapsFile.open(QIODevice::ReadOnly))
                    mapped = QString::fromUtf8(mapsFile.readAll()).split(QLatin1Char('\n'));
                reached = mapped.join(QLatin1Char('\n')).contains(canonicalFolder + QStringLiteral("/kovarin-charts.so"));
            } else {
                reached = errors.contains("cannot load the charts module");
            }
        }
        // On failure this leaves the test with the program still running; QProcess kills it when
        // the object is destroyed.
        ASSERT_TRUE(reached) << errors.constData();
        if (chartsBeside) {
            // A library takes several mappings, for its code and its data, so its path stands on
            // several lines. The set leaves the different paths: exactly one is expected, and a
            // window module loaded a second time from elsewhere would add another.
            std::set<QString> windowModules;
            for (const QString &line : std::as_const(mapped)) {
                if (line.endsWith(QStringLiteral("/kovarin-window.so")))
                    windowModules.insert(line.section(QLatin1Char(' '), -1));
            }
            EXPECT_EQ(windowModules, std::set<QString>{canonicalFolder + QStringLiteral("/kovarin-window.so")});
        }
        ::kill(pid_t(meter.processId()), SIGTERM);
        ASSERT_TRUE(meter.waitForFinished(30000));
        // What the program wrote after the loop ended is added, so the count below covers the
        // whole run and would notice a message said again on the way out.
        errors += meter.readAllStandardError();
        EXPECT_EQ(meter.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(meter.exitCode(), 0) << errors.constData();
        EXPECT_EQ(errors.count("cannot load the charts module"), chartsBeside ? 0 : 1) << errors.constData();
        EXPECT_FALSE(scratchExists());
    }
}

// The modules put beside the program let it come as far as the one under test. The sound card case
// needs the services module too, since a run records unless told otherwise; the metrics case has
// --no-record, so that only the publishing can be what asks for the module.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessModule,
    testing::Values(
        ModuleCase{"console_mode_without_its_module", {}, false,
                   {"--headless", "--simulate", "60", "--fast", "--duration", "2", "--sensitivity", "100"},
                   "cannot load the console module"},
        ModuleCase{"console_mode_with_a_broken_module", {}, true,
                   {"--headless", "--simulate", "60", "--fast", "--duration", "2", "--sensitivity", "100"},
                   "cannot load the console module"},
        ModuleCase{"plot_without_its_module",
                   {QStringLiteral(KOVARIN_CONSOLE_MODULE), QStringLiteral(KOVARIN_SERVICES_MODULE)}, false,
                   {"--headless", "--simulate", "60", "--fast", "--sensitivity", "100", "--plot", "@dir/p.png"},
                   "cannot load the plot module"},
        // The record and the publishers, and the sound card, are modules of their own that only a
        // run using them needs.
        ModuleCase{"record_without_its_module", {QStringLiteral(KOVARIN_CONSOLE_MODULE)}, false,
                   {"--headless", "--simulate", "60", "--fast", "--duration", "2", "--sensitivity", "100"},
                   "cannot load the record and publishing module"},
        ModuleCase{"metrics_without_their_module", {QStringLiteral(KOVARIN_CONSOLE_MODULE)}, false,
                   {"--headless", "--simulate", "60", "--fast", "--duration", "2", "--sensitivity", "100",
                    "--no-record", "--metrics-port", "1"},
                   "cannot load the record and publishing module"},
        ModuleCase{"export_without_its_module", {QStringLiteral(KOVARIN_CONSOLE_MODULE)}, false,
                   {"--export", "@dir/out.csv"}, "cannot load the record and publishing module"},
        ModuleCase{"sound_card_without_its_module",
                   {QStringLiteral(KOVARIN_CONSOLE_MODULE), QStringLiteral(KOVARIN_SERVICES_MODULE)}, false,
                   {"--headless", "--duration", "2", "--sensitivity", "100"}, "cannot load the sound card module"},
        ModuleCase{"device_list_without_its_module", {QStringLiteral(KOVARIN_CONSOLE_MODULE)}, false,
                   {"--list-devices"}, "cannot load the sound card module"},
        ModuleCase{"window_without_its_module", {QStringLiteral(KOVARIN_CONSOLE_MODULE)}, false,
                   {"--simulate", "60"}, "cannot load the window module"}),
    [](const testing::TestParamInfo<ModuleCase> &info) { return std::string(info.param.name); });
