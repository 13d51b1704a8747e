#include "MeterOptions.h"

#include "ArgumentText.h"
#include "BufferedCapture.h"
#include "CsvExporter.h"
#include "DeadTime.h"
#include "FileReplayCapture.h"
#include "Meter.h"
#include "NumberText.h"
#include "RateCalculator.h"
#include "Recorder.h"
#include "SettingsSuggester.h"
#include "SimulatedTubeCapture.h"
#include "SoundCardCapture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether the plot can be written, found out before measuring: an existing file is opened for
// writing (not truncated), a new one is created and removed again.
QString plotFileProblem(const QByteArray &path)
{
    int descriptor = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    bool created = false;
    if (descriptor < 0 && errno == ENOENT) {
        descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = descriptor >= 0;
    }
    if (descriptor < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(descriptor);
    if (created)
        ::unlink(path.constData());
    return {};
}

} // namespace

std::optional<MeterOptions> MeterOptions::parse(int argc, char **argv, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A count-rate and dose-rate meter for a Geiger-Mueller tube wired to a sound card's input."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Capture from the first input whose description or id contains <text>."),
                                    QStringLiteral("text"));
    const QCommandLineOption listDevices(QStringLiteral("list-devices"), QStringLiteral("List the sound inputs and exit."));
    const QCommandLineOption replay(QStringLiteral("replay"),
                                    QStringLiteral("Measure from a sound file instead of the sound card."),
                                    QStringLiteral("file"));
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Measure a simulated tube at a mean rate of <cpm> counts per minute."),
                                      QStringLiteral("cpm"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Measure a simulated tube at a typical background rate (%1 CPM).")
                                      .arg(demoCountsPerMinute));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the simulated tube, for a repeatable run."), QStringLiteral("n"));
    const QCommandLineOption fast(QStringLiteral("fast"),
                                  QStringLiteral("Replay or simulate as fast as buffers are taken, not in real time."));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Measure without a window: one line per second on standard output."));
    const QCommandLineOption threshold(QStringLiteral("threshold"), QStringLiteral("Threshold (console mode)."),
                                       QStringLiteral("text"), QString::fromUtf8(Meter::startUpThreshold));
    const QCommandLineOption deadBand(QStringLiteral("deadband"), QStringLiteral("Dead band (console mode)."),
                                      QStringLiteral("text"), QString::fromUtf8(Meter::startUpDeadBand));
    const QCommandLineOption step(QStringLiteral("step"), QStringLiteral("Sampling step (console mode)."),
                                  QStringLiteral("text"), QString::fromUtf8(Meter::startUpSampleStep));
    const QCommandLineOption sensitivity(QStringLiteral("sensitivity"),
                                         QStringLiteral("Tube sensitivity in counts per second per uSv/h (console mode)."),
                                         QStringLiteral("text"));
    const QCommandLineOption duration(QStringLiteral("duration"),
                                      QStringLiteral("End after <n> handled seconds (console mode)."), QStringLiteral("n"));
    const QCommandLineOption plot(QStringLiteral("plot"),
                                  QStringLiteral("Plot the first handled second into a PNG file, then stop (console mode)."),
                                  QStringLiteral("file"));
    const QCommandLineOption invert(QStringLiteral("invert"),
                                    QStringLiteral("Invert the input (255 - sample), for a counter with positive-going "
                                                   "pulses (console mode and --suggest-settings)."));
    const QCommandLineOption deadTime(QStringLiteral("dead-time"),
                                      QStringLiteral("The tube's dead time in seconds, e.g. 190e-6, for the dead-time "
                                                     "corrected rate of --json (console mode)."),
                                      QStringLiteral("seconds"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object a line instead of the tab-separated texts "
                                                 "(console mode)."));
    const QCommandLineOption suggest(QStringLiteral("suggest-settings"),
                                     QStringLiteral("Listen to the input (%1 s or more, until %2 pulses are seen, unless "
                                                    "--duration says), print suggested detector settings (with --json as "
                                                    "one JSON object), and exit.")
                                         .arg(SuggestionListener::minimumSeconds)
                                         .arg(ThresholdSuggestion::pulsesWanted));
    const QCommandLineOption autoSettings(
        QStringLiteral("auto-settings"),
        QStringLiteral("Listen first as --suggest-settings does, then measure with the suggested detector settings when "
                       "the suggestion is confident, else with the given ones (console mode)."));
    const QCommandLineOption record(QStringLiteral("record"),
                                    QStringLiteral("Keep the readings in <file> instead of %1.")
                                        .arg(QStringLiteral("$XDG_DATA_HOME/kovarin/record.sqlite")),
                                    QStringLiteral("file"));
    const QCommandLineOption noRecord(QStringLiteral("no-record"), QStringLiteral("Keep no record of the readings."));
    const QCommandLineOption recordSource(
        QStringLiteral("source"),
        QStringLiteral("Show or export the recorded runs of <kind>: sound-card, replay or simulation (default: the "
                       "input measured from)."),
        QStringLiteral("kind"));
    const QCommandLineOption exportCsv(QStringLiteral("export"),
                                       QStringLiteral("Write the record as CSV to <file> and exit, measuring nothing."),
                                       QStringLiteral("file"));
    const QCommandLineOption from(QStringLiteral("from"),
                                  QStringLiteral("Export from this ISO 8601 time on (UTC unless it has an offset)."),
                                  QStringLiteral("time"));
    const QCommandLineOption to(QStringLiteral("to"),
                                QStringLiteral("Export up to this ISO 8601 time (UTC unless it has an offset)."),
                                QStringLiteral("time"));
    const QCommandLineOption perMinute(QStringLiteral("per-minute"),
                                       QStringLiteral("Export one row per minute instead of one per second."));
    const QCommandLineOption history(QStringLiteral("history"),
                                     QStringLiteral("Open the history window at start (window only)."));
    const QList<QCommandLineOption> all{device,   listDevices, replay,       simulate,  demo, seed, fast,
                                        headless, threshold,   deadBand,     step,      sensitivity,
                                        duration, plot,        record,       noRecord,  recordSource,
                                        exportCsv, from,       to,           perMinute, history,
                                        invert,   deadTime,    json,         suggest,   autoSettings};
    parser.addOptions(all);
    const QStringList stationNames = StationOptions::addOptions(parser);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << ArgumentText::fromArgument(argv[i]);
    const auto refuse = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // The meter takes no Qt options, so --help-all has nothing to add to --help.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        MeterOptions options;
        options.answer = parser.helpText();
        return options;
    }
    if (parser.isSet(version)) {
        MeterOptions options;
        options.answer = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
            + QLatin1Char('\n');
        return options;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().constFirst()));
    // A repeated option would silently take one of its values.
    const QStringList given = parser.optionNames();
    for (const QString &name : given) {
        if (given.count(name) > 1)
            return refuse(QStringLiteral("--%1 is given more than once.").arg(name));
    }
    const auto isSet = [&parser](const QCommandLineOption &option) { return parser.isSet(option); };

    MeterOptions options;
    options.headless = isSet(headless);
    options.listDevices = isSet(listDevices);
    options.device = parser.value(device);
    options.fast = isSet(fast);
    options.threshold = parser.value(threshold);
    options.deadBand = parser.value(deadBand);
    options.sampleStep = parser.value(step);
    options.sensitivity = parser.value(sensitivity);
    options.plotFile = ArgumentText::bytes(parser.value(plot));
    options.invertInput = isSet(invert);
    options.json = isSet(json);
    options.suggestSettings = isSet(suggest);
    options.autoSettings = isSet(autoSettings);

    if (options.listDevices && given.size() > 1)
        return refuse(QStringLiteral("--list-devices takes no other option."));
    const int sourceOptions = int(isSet(replay)) + int(isSet(simulate)) + int(isSet(demo));
    if (sourceOptions > 1)
        return refuse(QStringLiteral("Choose one of --replay, --simulate and --demo."));
    if (sourceOptions > 0 && isSet(device))
        return refuse(QStringLiteral("--device chooses a sound input; it cannot be used with --replay, --simulate or --demo."));
    if (isSet(device) && options.device.isEmpty())
        return refuse(QStringLiteral("--device needs a part of an input's description or id (see --list-devices)."));
    if (isSet(replay)) {
        options.source = Source::Replay;
        options.replayFile = ArgumentText::bytes(parser.value(replay));
        if (options.replayFile.isEmpty())
            return refuse(QStringLiteral("--replay needs a file name."));
    } else if (isSet(simulate) || isSet(demo)) {
        options.source = Source::Simulation;
        options.simulatedCountsPerMinute = demoCountsPerMinute;
        if (isSet(simulate)) {
            bool ok = false;
            options.simulatedCountsPerMinute = ArgumentText::number(parser.value(simulate)).toDouble(&ok);
            if (!ok || !(options.simulatedCountsPerMinute >= 0
                         && options.simulatedCountsPerMinute <= SimulatedTubeCapture::MaxCountsPerMinute))
                return refuse(QStringLiteral("--simulate needs a rate from 0 to %1 counts per minute, not \"%2\".")
                                  .arg(QLocale::c().toString(SimulatedTubeCapture::MaxCountsPerMinute, 'f', 0),
                                       parser.value(simulate)));
        }
    }
    if (isSet(seed)) {
        if (options.source != Source::Simulation)
            return refuse(QStringLiteral("--seed works only with --simulate or --demo."));
        bool ok = false;
        options.seed = ArgumentText::number(parser.value(seed)).toULongLong(&ok);
        if (!ok)
            return refuse(QStringLiteral("--seed needs a whole number of zero or more, not \"%1\".").arg(parser.value(seed)));
    }
    if (options.fast && options.source == Source::SoundCard)
        return refuse(QStringLiteral("--fast works only with --replay, --simulate or --demo."));
    if (isSet(duration)) {
        bool ok = false;
        const qint64 seconds = ArgumentText::number(parser.value(duration)).toLongLong(&ok);
        if (!ok || seconds < 1)
            return refuse(QStringLiteral("--duration needs a whole number of seconds, 1 or more, not \"%1\".")
                              .arg(parser.value(duration)));
        options.duration = seconds;
    }
    if (isSet(deadTime)) {
        bool ok = false;
        const double seconds = ArgumentText::number(parser.value(deadTime)).toDouble(&ok);
        if (!ok || !DeadTime::isUsable(seconds))
            return refuse(QStringLiteral("--dead-time needs a time in seconds from 0 to %1, not \"%2\".")
                              .arg(DeadTime::maximumSeconds)
                              .arg(parser.value(deadTime)));
        options.deadTimeSeconds = seconds;
    }
    // The suggestion only listens: it detects nothing, doubts no dose, keeps no record and runs
    // no station; the export measures nothing. An option either would ignore is refused.
    const auto firstGiven = [&](const QList<const QCommandLineOption *> &options) -> QString {
        for (const QCommandLineOption *option : options) {
            if (isSet(*option))
                return option->names().constFirst();
        }
        for (const QString &name : stationNames) {
            if (parser.isSet(name))
                return name;
        }
        return {};
    };
    if (options.suggestSettings) {
        const QString unused = firstGiven({&plot, &deadTime, &exportCsv, &threshold, &deadBand, &step,
                                           &sensitivity, &record, &recordSource, &autoSettings});
        if (!unused.isEmpty())
            return refuse(QStringLiteral("--%1 does not go with --suggest-settings.").arg(unused));
    }
    if (isSet(exportCsv)) {
        const QString unused = firstGiven({&device, &replay, &simulate, &demo, &seed, &fast});
        if (!unused.isEmpty())
            return refuse(QStringLiteral("--%1 does not go with --export, which measures nothing (choose the runs to "
                                         "export with --source).")
                              .arg(unused));
    }
    if (isSet(record) && isSet(noRecord))
        return refuse(QStringLiteral("Choose one of --record and --no-record."));
    if (isSet(record) && parser.value(record).isEmpty())
        return refuse(QStringLiteral("--record needs a file name."));
    // The record and the export go through Qt's file names, which are UTF-8 text: a name that
    // is not (a Latin-1 or Shift-JIS one) would silently name another file.
    for (const QCommandLineOption *named : {&record, &exportCsv}) {
        if (isSet(*named) && !ArgumentText::isUtf8(parser.value(*named)))
            return refuse(QStringLiteral("--%1: the file name \"%2\" is not UTF-8; give it a UTF-8 name.")
                              .arg(named->names().constFirst(),
                                   QString::fromLocal8Bit(ArgumentText::bytes(parser.value(*named)))));
    }
    if (!isSet(noRecord))
        options.recordFile = isSet(record) ? parser.value(record) : Recorder::defaultPath();
    switch (options.source) {
    case Source::SoundCard:
        options.recordSource = CaptureComponent::SourceKind::SoundCard;
        break;
    case Source::Replay:
        options.recordSource = CaptureComponent::SourceKind::Replay;
        break;
    case Source::Simulation:
        options.recordSource = CaptureComponent::SourceKind::Simulation;
        break;
    }
    if (isSet(recordSource)) {
        if (isSet(noRecord))
            return refuse(QStringLiteral("--source chooses the recorded runs to show; it cannot go with --no-record."));
        if (options.headless)
            return refuse(QStringLiteral("--source chooses the runs the history window or --export shows; the console "
                                         "mode records the input it measures."));
        const auto kind = CaptureComponent::sourceKindFromName(parser.value(recordSource));
        if (!kind)
            return refuse(QStringLiteral("--source needs sound-card, replay or simulation, not \"%1\".")
                              .arg(parser.value(recordSource)));
        options.recordSource = *kind;
    }
    options.exportFile = parser.value(exportCsv);
    if (isSet(exportCsv)) {
        if (options.exportFile.isEmpty())
            return refuse(QStringLiteral("--export needs a file name."));
        if (options.headless)
            return refuse(QStringLiteral("--export measures nothing; it cannot go with --headless."));
        if (options.recordFile.isEmpty())
            return refuse(QStringLiteral("--export reads the record; it cannot go with --no-record."));
        for (const QCommandLineOption *bound : {&from, &to}) {
            if (!isSet(*bound))
                continue;
            const std::optional<std::int64_t> time = CsvExporter::parseUtcTime(parser.value(*bound));
            if (!time)
                return refuse(QStringLiteral("--%1 needs an ISO 8601 time such as 2026-12-22, 2026-12-22T05:49:12 "
                                             "(UTC) or 2026-12-22T14:49:12+09:00, not \"%2\".")
                                  .arg(bound->names().constFirst(), parser.value(*bound)));
            (bound == &from ? options.exportFrom : options.exportTo) = *time;
        }
        if (options.exportFrom && options.exportTo && *options.exportFrom >= *options.exportTo)
            return refuse(QStringLiteral("--from must come before --to."));
        options.exportPerMinute = isSet(perMinute);
    } else {
        for (const QCommandLineOption *exportOnly : {&from, &to, &perMinute}) {
            if (isSet(*exportOnly))
                return refuse(QStringLiteral("--%1 works only with --export.").arg(exportOnly->names().constFirst()));
        }
    }
    options.history = isSet(history);
    if (options.history && (options.headless || options.suggestSettings || !options.exportFile.isEmpty()))
        return refuse(QStringLiteral("--history opens a window; it cannot go with --headless, --suggest-settings or "
                                     "--export."));

    const std::optional<StationOptions> station = StationOptions::read(parser, error);
    if (!station)
        return std::nullopt;
    options.station = *station;

    if (!options.headless && !options.suggestSettings) {
        for (const QCommandLineOption *consoleOnly :
             {&threshold, &deadBand, &step, &sensitivity, &duration, &plot, &invert, &deadTime, &json, &autoSettings}) {
            if (isSet(*consoleOnly))
                return refuse(QStringLiteral("--%1 works only with --headless; in the window, use its fields and menus.")
                                  .arg(consoleOnly->names().constFirst()));
        }
        return options;
    }
    // The suggestion only listens: it needs no sensitivity and counts nothing anyone reads.
    if (options.suggestSettings)
        return options;

    // The console has no field to turn pink: a setting the window would mark is refused here.
    const NumberText numbers(QLocale::system().decimalPoint().toStdString());
    const auto integerProblem = [&](const QCommandLineOption &option, const QString &text) -> QString {
        if (!numbers.readInteger(text.toStdString()))
            return QStringLiteral("--%1 \"%2\" is not a whole number from -32768 to 32767.")
                .arg(option.names().constFirst(), text);
        return {};
    };
    for (const auto &[option, text] : {std::pair{&threshold, options.threshold}, std::pair{&deadBand, options.deadBand},
                                       std::pair{&step, options.sampleStep}}) {
        const QString problem = integerProblem(*option, text);
        if (!problem.isEmpty())
            return refuse(problem);
    }
    if (*numbers.readInteger(options.sampleStep.toStdString()) < 1)
        return refuse(QStringLiteral("--step \"%1\" must be 1 or more: the detector looks at every <step>-th sample.")
                          .arg(options.sampleStep));
    if (options.sensitivity.isEmpty())
        return refuse(QStringLiteral("--sensitivity is needed: the tube's gamma sensitivity in counts per second per uSv/h."));
    // Usable when it gives a dose at every rate a second of sound can show: from 0 up to every
    // sample counting a pulse.
    const auto tube = numbers.readSingle(options.sensitivity.toStdString());
    constexpr float highestCountsPerMinute = 60.0f * CaptureComponent::SamplesPerSecond;
    if (!RateCalculator::givesDose(tube, 0.0f) || !RateCalculator::givesDose(tube, highestCountsPerMinute))
        return refuse(QStringLiteral("--sensitivity \"%1\" gives no dose rate: it must be a number other than 0, in "
                                     "counts per second per uSv/h.")
                          .arg(options.sensitivity));

    if (isSet(plot)) {
        if (options.plotFile.isEmpty())
            return refuse(QStringLiteral("--plot needs a file name."));
        if (options.duration)
            return refuse(QStringLiteral("--plot ends the run after its first second; --duration cannot be used with it."));
        const QString problem = plotFileProblem(options.plotFile);
        if (!problem.isEmpty())
            return refuse(QStringLiteral("Cannot write the plot to \"%1\": %2.")
                              .arg(QString::fromLocal8Bit(options.plotFile), problem));
    }
    return options;
}

std::unique_ptr<CaptureComponent> MeterOptions::createCapture(QString *error) const
{
    switch (source) {
    case Source::Replay: {
        auto replayCapture = std::make_unique<FileReplayCapture>(replayFile, fast);
        if (!replayCapture->openError().isEmpty()) {
            *error = replayCapture->openError();
            return nullptr;
        }
        return replayCapture;
    }
    case Source::Simulation:
        return std::make_unique<SimulatedTubeCapture>(simulatedCountsPerMinute, seed, fast);
    case Source::SoundCard:
        break;
    }
    return std::make_unique<SoundCardCapture>(device);
}
