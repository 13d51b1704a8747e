/*
 * Turns the command line, with an optional options file, into one checked MeterOptions, or into a
 * sentence saying why it cannot be used. The table of rows is the hub: the parser is built from
 * it, given options are read and stored through their rows, and the refusal bits in the rows tell
 * which modes turn an option down. Parsing comes first, then the reading of single values, then
 * the rules between options. That last step also settles fields that depend on several options,
 * the record's path and source among them, so the settings handed to the station are complete only
 * after it has run.
 */
#include "MeterOptions.h"

#include "ArgumentText.h"
#include "UtcTime.h"
#include "DeadTime.h"
#include "Meter.h"
#include "NumberText.h"
#include "OptionsFile.h"
#include "RateCalculator.h"
#include "Recorder.h"
#include "SimulatedTubeCapture.h"
#include "SoundFormat.h"
#include "SuggestionListener.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Option = CommandLineOption;

// The refusals are bits, joined here and tested with & in checkTogether. A row with this pair is
// turned down both in the window and with --suggest-settings, which leaves it to the console
// measurement.
constexpr unsigned consoleSetting = Option::NotInWindow | Option::NotWhenSuggesting;
// Shared by the row in the table and by parse, which has to look for this option before any row is
// read.
const QString optionsFileName = QStringLiteral("options-file");

// Whether the plot can be written, found out before measuring: an existing file is opened for
// writing (not truncated), a new one is created and removed again.
QString plotFileProblem(const QByteArray &path)
{
    int descriptor = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    bool created = false;
    // Only a missing file leads to an attempt to create one; any other failure, such as no
    // permission, keeps its errno for the message below. O_EXCL makes the attempt fail if the file
    // has appeared in the meantime, so `created` is true only for a file made by this very call.
    if (descriptor < 0 && errno == ENOENT) {
        descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = descriptor >= 0;
    }
    // errno still belongs to the last open that failed: the second one if it was tried, else the
    // first.
    if (descriptor < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(descriptor);
    // An existing file must not be removed here, hence the flag. The run itself creates the plot
    // anew when it writes it, and reports its own failure then, since a disk can still fill up
    // after this test has passed.
    if (created)
        ::unlink(path.constData());
    // As with the other checks here, an empty string means that no problem was found.
    return {};
}

// A file name as the bytes given, whatever their encoding; never empty.
Option::Reader<QByteArray> byteFileName()
{
    return [](const QString &name, const QString &text, QString *why) -> std::optional<QByteArray> {
        // textNeeding builds a reader, which is called at once with the same arguments. Only
        // whether it accepts the text matters here; the value itself comes from the conversion
        // below.
        if (!Option::textNeeding(QStringLiteral("a file name"))(name, text, why))
            return std::nullopt;
        // The counterpart of ArgumentText::fromArgument in parse, which turned the argument's
        // bytes into this text.
        return ArgumentText::bytes(text);
    };
}

// A file name that names the file through Qt's UTF-8 file names; never empty.
Option::Reader<QString> textFileName()
{
    return [](const QString &name, const QString &text, QString *why) -> std::optional<QString> {
        if (!Option::textNeeding(QStringLiteral("a file name"))(name, text, why))
            return std::nullopt;
        return Option::fileName(false)(name, text, why);
    };
}

// A number from `lowest` to `highest`, or else `needs`.
Option::Reader<double> numberWithin(double lowest, double highest, QString needs)
{
    // The limits and the wording are captured by value, because the reader is kept in a table row
    // and called long after numberWithin has returned.
    return [lowest, highest, needs = std::move(needs)](const QString &name, const QString &text,
                                                       QString *why) -> std::optional<double> {
        bool ok = false;
        const double value = ArgumentText::number(text).toDouble(&ok);
        if (!ok || !(value >= lowest && value <= highest)) {
            *why = QStringLiteral("--%1 needs %2, not \"%3\".").arg(name, needs, text);
            return std::nullopt;
        }
        return value;
    };
}

// Builds a parser that knows the rows of `table` besides --help and --version. It is returned by
// pointer because a QCommandLineParser cannot be copied, and parse needs to replace its first one
// when an options file is joined in.
std::unique_ptr<QCommandLineParser> parserFor(const QList<CommandLineOption> &table)
{
    auto parser = std::make_unique<QCommandLineParser>();
    parser->setApplicationDescription(QStringLiteral(
        "A count-rate and dose-rate meter for a Geiger-Mueller tube wired to a sound card's input."));
    parser->addHelpOption();
    parser->addVersionOption();
    for (const CommandLineOption &row : table) {
        // An empty value name is what marks a row as a flag. parse applies the same test when it
        // decides whether to ask the parser for a value, so the two have to agree.
        parser->addOption(row.valueName.isEmpty() ? QCommandLineOption(row.name, row.help)
                                                  : QCommandLineOption(row.name, row.help, row.valueName));
    }
    return parser;
}

} // namespace

// Each row ties an option's name and help to a reader, which gives a value or a reason for
// refusing the text, and to a setter, which stores the value in a MeterOptions. The order of the
// rows counts: parse reads them in this order, not in that of the command line, so with two bad
// values the one whose row comes first is reported.
QList<CommandLineOption> MeterOptions::table()
{
    const auto readSeed = [](const QString &name, const QString &text, QString *why) -> std::optional<quint64> {
        bool ok = false;
        const quint64 seed = ArgumentText::number(text).toULongLong(&ok);
        // ok is also cleared when the number does not fit 64 bits, so 18446744073709551615 is the
        // highest seed accepted and one more is refused.
        if (!ok) {
            *why = QStringLiteral("--%1 needs a whole number of zero or more, not \"%2\".").arg(name, text);
            return std::nullopt;
        }
        return seed;
    };
    const auto readDuration = [](const QString &name, const QString &text, QString *why) -> std::optional<qint64> {
        bool ok = false;
        const qint64 seconds = ArgumentText::number(text).toLongLong(&ok);
        // Zero is refused because the console compares its count with the duration only after a
        // second has been printed: with 0 the run would still print one line, just as with 1.
        if (!ok || seconds < 1) {
            *why = QStringLiteral("--%1 needs a whole number of seconds, 1 or more, not \"%2\".").arg(name, text);
            return std::nullopt;
        }
        return seconds;
    };
    const auto readDeadTime = [](const QString &name, const QString &text, QString *why) -> std::optional<double> {
        bool ok = false;
        const double seconds = ArgumentText::number(text).toDouble(&ok);
        // The text goes into the message last, so that a %1 typed by the user is not taken for a
        // placeholder and filled in.
        if (!ok || !DeadTime::isUsable(seconds)) {
            *why = QStringLiteral("--%1 needs a time in seconds from 0 to %2, not \"%3\".")
                       .arg(name)
                       .arg(DeadTime::maximumSeconds)
                       .arg(text);
            return std::nullopt;
        }
        return seconds;
    };
    const auto readKind = [](const QString &name, const QString &text, QString *why) -> std::optional<SourceKind> {
        const std::optional<SourceKind> kind = sourceKindFromName(text.toStdString());
        if (!kind)
            *why = QStringLiteral("--%1 needs sound-card, replay or simulation, not \"%2\".").arg(name, text);
        // For an unknown name this is an empty optional, the sign of refusal that goes with the
        // reason set above.
        return kind;
    };
    const auto readTime = [](const QString &name, const QString &text, QString *why) -> std::optional<qint64> {
        const std::optional<std::int64_t> time = UtcTime::parse(text);
        if (!time)
            *why = QStringLiteral("--%1 needs an ISO 8601 time such as 2026-12-22, 2026-12-22T05:49:12 (UTC) or "
                                  "2026-12-22T14:49:12+09:00, not \"%2\".")
                       .arg(name, text);
        // A time that could not be read is passed on as an empty optional. The conversion is
        // needed because qint64 and std::int64_t can be different types of the same width.
        return time;
    };
    // Makes a setter that moves the text unchanged into the given field, for rows that need no
    // more than that. Detector settings take this way too, so they stay text until checkTogether
    // reads them as numbers.
    const auto text = [](QString MeterOptions::*field) {
        return [field](MeterOptions &o, QString value) { o.*field = std::move(value); };
    };
    // The setter ignores its bool: parse reads a flag's row only when the flag was given, so there
    // is only true to store.
    const auto set = [](bool MeterOptions::*field) { return [field](MeterOptions &o, bool) { o.*field = true; }; };

    // The last argument of a row holds the refusal bits that checkTogether looks up. Rows without
    // one, such as --from or --history, pass those lookups, and their limits are spelled out as
    // rules of their own there.
    QList<CommandLineOption> rows{
        Option::value<QString>(QStringLiteral("device"), QStringLiteral("text"),
                               QStringLiteral("Capture from the first input whose description or id contains <text>."),
                               Option::textNeeding(QStringLiteral("a part of an input's description or id (see "
                                                                  "--list-devices)")),
                               text(&MeterOptions::device), Option::NotWhenExporting),
        Option::flag(QStringLiteral("list-devices"), QStringLiteral("List the sound inputs and exit."),
                     set(&MeterOptions::listDevices)),
        Option::value<QByteArray>(QStringLiteral("replay"), QStringLiteral("file"),
                                  QStringLiteral("Measure from a sound file instead of the sound card."), byteFileName(),
                                  [](MeterOptions &o, QByteArray file) {
                                      // Naming the file also chooses the input. The rules in
                                      // checkTogether can therefore look at `source` without
                                      // asking which option set it.
                                      o.source = SourceKind::Replay;
                                      o.replayFile = std::move(file);
                                  },
                                  Option::NotWhenExporting),
        Option::value<double>(QStringLiteral("simulate"), QStringLiteral("cpm"),
                              QStringLiteral("Measure a simulated tube at a mean rate of <cpm> counts per minute."),
                              numberWithin(0.0, SimulatedTubeCapture::MaxCountsPerMinute,
                                           QStringLiteral("a rate from 0 to %1 counts per minute")
                                               .arg(QLocale::c().toString(SimulatedTubeCapture::MaxCountsPerMinute, 'f', 0))),
                              [](MeterOptions &o, double countsPerMinute) {
                                  // Stores into the same two fields as --demo below. Given
                                  // together, the later row would win without a word, which is why
                                  // checkTogether refuses the combination first.
                                  o.source = SourceKind::Simulation;
                                  o.simulatedCountsPerMinute = countsPerMinute;
                              },
                              Option::NotWhenExporting),
        Option::flag(QStringLiteral("demo"),
                     QStringLiteral("Measure a simulated tube at a typical background rate (%1 CPM).").arg(demoCountsPerMinute),
                     [](MeterOptions &o, bool) {
                         o.source = SourceKind::Simulation;
                         o.simulatedCountsPerMinute = demoCountsPerMinute;
                     },
                     Option::NotWhenExporting),
        Option::value<quint64>(QStringLiteral("seed"), QStringLiteral("n"),
                               QStringLiteral("Seed of the simulated tube, for a repeatable run."), readSeed,
                               [](MeterOptions &o, quint64 seed) { o.seed = seed; }, Option::NotWhenExporting),
        Option::flag(QStringLiteral("fast"),
                     QStringLiteral("Replay or simulate as fast as buffers are taken, not in real time."),
                     set(&MeterOptions::fast), Option::NotWhenExporting),
        Option::flag(QStringLiteral("headless"),
                     QStringLiteral("Measure without a window: one line per second on standard output."),
                     set(&MeterOptions::headless)),
        Option::value<QString>(QStringLiteral("threshold"), QStringLiteral("text"),
                               QStringLiteral("Threshold (console mode)."), Option::anyText(),
                               text(&MeterOptions::threshold), consoleSetting),
        Option::value<QString>(QStringLiteral("deadband"), QStringLiteral("text"),
                               QStringLiteral("Dead band (console mode)."), Option::anyText(),
                               text(&MeterOptions::deadBand), consoleSetting),
        Option::value<QString>(QStringLiteral("step"), QStringLiteral("text"),
                               QStringLiteral("Sampling step (console mode)."), Option::anyText(),
                               text(&MeterOptions::sampleStep), consoleSetting),
        Option::value<QString>(QStringLiteral("sensitivity"), QStringLiteral("text"),
                               QStringLiteral("Tube sensitivity in counts per second per uSv/h (console mode)."),
                               Option::anyText(), text(&MeterOptions::sensitivity), consoleSetting),
        Option::value<qint64>(QStringLiteral("duration"), QStringLiteral("n"),
                              QStringLiteral("End after <n> handled seconds (console mode)."), readDuration,
                              [](MeterOptions &o, qint64 seconds) { o.duration = seconds; }, Option::NotInWindow),
        Option::value<QByteArray>(QStringLiteral("plot"), QStringLiteral("file"),
                                  QStringLiteral("Plot the first handled second into a PNG file, then stop (console "
                                                 "mode)."),
                                  byteFileName(), [](MeterOptions &o, QByteArray file) { o.plotFile = std::move(file); },
                                  consoleSetting),
        Option::value<QString>(QStringLiteral("record"), QStringLiteral("file"),
                               QStringLiteral("Keep the readings in <file> instead of %1.")
                                   .arg(QStringLiteral("$XDG_DATA_HOME/kovarin/record.sqlite")),
                               textFileName(), text(&MeterOptions::recordFile), Option::NotWhenSuggesting),
        Option::flag(QStringLiteral("no-record"), QStringLiteral("Keep no record of the readings."),
                     set(&MeterOptions::noRecord)),
        Option::value<SourceKind>(QStringLiteral("source"), QStringLiteral("kind"),
                                  QStringLiteral("Show or export the recorded runs of <kind>: sound-card, replay or "
                                                 "simulation (default: the input measured from; --export writes "
                                                 "every run)."),
                                  readKind,
                                  [](MeterOptions &o, SourceKind kind) {
                                      // Two fields because they differ when --source is absent:
                                      // recordSource then follows the input measured from, while
                                      // the export takes in the runs of every kind.
                                      o.recordSource = kind;
                                      o.exportSource = kind;
                                  },
                                  Option::NotWhenSuggesting),
        Option::value<QString>(QStringLiteral("export"), QStringLiteral("file"),
                               QStringLiteral("Write the record as CSV to <file> and exit, measuring nothing."),
                               textFileName(), text(&MeterOptions::exportFile), Option::NotWhenSuggesting),
        Option::value<qint64>(QStringLiteral("from"), QStringLiteral("time"),
                              QStringLiteral("Export from this ISO 8601 time on (UTC unless it has an offset)."), readTime,
                              [](MeterOptions &o, qint64 time) { o.exportFrom = time; }),
        Option::value<qint64>(QStringLiteral("to"), QStringLiteral("time"),
                              QStringLiteral("Export up to this ISO 8601 time (UTC unless it has an offset)."), readTime,
                              [](MeterOptions &o, qint64 time) { o.exportTo = time; }),
        Option::flag(QStringLiteral("per-minute"), QStringLiteral("Export one row per minute instead of one per second."),
                     set(&MeterOptions::exportPerMinute)),
        Option::flag(QStringLiteral("history"), QStringLiteral("Open the history window at start (window only)."),
                     set(&MeterOptions::history)),
        Option::flag(QStringLiteral("click"),
                     QStringLiteral("Click on the default sound output for every counted pulse, about a second after "
                                    "it (the window: View > Click)."),
                     set(&MeterOptions::click), Option::NotWhenSuggesting | Option::NotWhenExporting),
        Option::flag(QStringLiteral("invert"),
                     QStringLiteral("Invert the input (255 - sample), for a counter with positive-going pulses (console "
                                    "mode and --suggest-settings)."),
                     set(&MeterOptions::invertInput), Option::NotInWindow),
        Option::value<double>(QStringLiteral("dead-time"), QStringLiteral("seconds"),
                              QStringLiteral("The tube's dead time in seconds, e.g. 190e-6, for the dead-time corrected "
                                             "rate of --json (console mode)."),
                              readDeadTime, [](MeterOptions &o, double seconds) { o.deadTimeSeconds = seconds; },
                              consoleSetting),
        Option::flag(QStringLiteral("json"),
                     QStringLiteral("Print one JSON object a line instead of the tab-separated texts (console mode)."),
                     set(&MeterOptions::json), Option::NotInWindow),
        Option::flag(QStringLiteral("suggest-settings"),
                     QStringLiteral("Listen to the input (%1 s or more, until %2 pulses are seen, unless --duration "
                                    "says), print suggested detector settings (with --json as one JSON object), and exit.")
                         .arg(SuggestionListener::minimumSeconds)
                         .arg(ThresholdSuggestion::pulsesWanted),
                     set(&MeterOptions::suggestSettings)),
        Option::flag(QStringLiteral("auto-settings"),
                     QStringLiteral("Listen first as --suggest-settings does, then measure with the suggested detector "
                                    "settings when the suggestion is confident, else with the given ones (console mode)."),
                     set(&MeterOptions::autoSettings), consoleSetting),
        // Read before the table (OptionsFile), its lines joining the command line's.
        Option::value<QString>(optionsFileName, QStringLiteral("file"),
                               QStringLiteral("Read more options from <file>, one a line, as --option or --option=value "
                                              "(blank lines and lines starting with # are skipped)."),
                               Option::fileName(true), text(&MeterOptions::optionsFile)),
    };
    // The station's and the figures' rows join the same table, so the parser, the options file,
    // the check for repeats and the refusal lookups treat them like the rows above.
    rows += StationOptions::table();
    rows += FigureOptions::table();
    return rows;
}

// Returns the options, or nothing with the reason in `error`, which must not be null and is
// written only on refusal. For --help and --version the result carries just the text in `answer`;
// no value is read and no rule checked, so the other fields keep their defaults.
std::optional<MeterOptions> MeterOptions::parse(int argc, char **argv, QString *error)
{
    const QList<CommandLineOption> table = MeterOptions::table();
    std::unique_ptr<QCommandLineParser> parser = parserFor(table);
    QStringList arguments;
    // The program's name, argv[0], is passed along because QCommandLineParser skips the first
    // entry of its list.
    for (int i = 0; i < argc; ++i)
        arguments << ArgumentText::fromArgument(argv[i]);
    const auto refuse = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    // parse() rather than process(), which would print its message and end the program by itself.
    if (!parser->parse(arguments))
        return refuse(parser->errorText());
    // The meter takes no Qt options, so --help-all has nothing to add to --help.
    if (parser->isSet(QStringLiteral("help")) || parser->isSet(QStringLiteral("help-all"))) {
        // Answered before any value is read or rule applied: --help together with --replay and
        // --demo still prints the help. An option the parser does not know has already been
        // refused above.
        MeterOptions options;
        options.answer = parser->helpText();
        return options;
    }
    if (parser->isSet(QStringLiteral("version"))) {
        MeterOptions options;
        options.answer = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
            + QLatin1Char('\n');
        return options;
    }
    // The lines of an options file are read as if they followed the command line's arguments.
    std::optional<OptionsFile> file;
    if (parser->isSet(optionsFileName)) {
        // Checked ahead of the general test for repeats, because value() gives the last of several
        // names and the file has to be settled before it is read.
        if (parser->values(optionsFileName).size() > 1)
            return refuse(QStringLiteral("--%1 is given more than once.").arg(optionsFileName));
        QString why;
        // The row of this option has not been read yet, so its reader is run by hand on the name;
        // the value is stored later, with the other rows.
        if (!Option::fileName(true)(optionsFileName, parser->value(optionsFileName), &why))
            return refuse(why);
        file = OptionsFile::read(parser->value(optionsFileName), table, &why);
        if (!file)
            return refuse(why);
        // The second pass covers the arguments and the file's lines together, and its result
        // replaces the first. Neither overrides the other: --threshold 20 as an argument and
        // --threshold=30 in the file make two occurrences, which are refused as a repeat below.
        parser = parserFor(table);
        if (!parser->parse(arguments + file->arguments()))
            return refuse(parser->errorText());
    }
    // What the options file says about an option is said with the line it came from.
    const auto located = [&file](const QString &name, const QString &why) {
        return file ? file->locate(name, why) : why;
    };
    // Words that belong to no option end up here, for instance a bare sound.wav without --replay
    // before it.
    if (!parser->positionalArguments().isEmpty())
        return refuse(QStringLiteral("Unexpected argument: %1").arg(parser->positionalArguments().constFirst()));
    // A repeated option would silently take one of its values.
    const QStringList names = parser->optionNames();
    // optionNames() lists a name once for each time it occurs, so a count above one is a repeat.
    for (const QString &name : names) {
        if (names.count(name) > 1)
            return refuse(located(name, QStringLiteral("--%1 is given more than once.").arg(name)));
    }

    MeterOptions options;
    QStringList given;
    for (const CommandLineOption &row : table) {
        if (!parser->isSet(row.name))
            continue;
        // Collected in the table's order. The list tells an option that was given from a field
        // that merely holds its default, which the values alone cannot show.
        given << row.name;
        // read both checks the text and stores the value; an empty result means it was accepted.
        if (const QString why = row.read(row.valueName.isEmpty() ? QString() : parser->value(row.name), options);
            !why.isEmpty())
            return refuse(located(row.name, why));
    }
    // Only now are all values in place, as the rules compare options whose rows may lie far apart,
    // such as --seed with --demo.
    const QString problem = options.checkTogether(given);
    if (!problem.isEmpty())
        return refuse(problem);
    // Filled in only once the options are accepted, which is why checkTogether receives the list
    // as an argument.
    options.given = given;
    return options;
}

// Applies the rules in order and returns the first one broken, or "". It is more than a check: it
// settles recordFile, recordSource and the figures' source on the way, and later rules rely on
// those values, so the steps cannot be moved freely. Every row has to be read before it is called.
QString MeterOptions::checkTogether(const QStringList &given)
{
    const QList<CommandLineOption> table = MeterOptions::table();
    const auto isGiven = [&given](const char *name) { return given.contains(QLatin1String(name)); };
    // The first option given that `refusal` names; "" when none is.
    const auto firstRefused = [&](CommandLineOption::Refusal refusal) -> QString {
        // Goes by the table, so the option named is the first in the table's order, whatever the
        // order typed.
        for (const CommandLineOption &row : table) {
            if ((row.refusals & refusal) && given.contains(row.name))
                return row.name;
        }
        return {};
    };

    // --list-devices is itself in the list, so two entries mean that something else was given;
    // even --options-file counts.
    if (listDevices && given.size() > 1)
        return QStringLiteral("--list-devices takes no other option.");
    // Adds up how many were given: --replay with --demo makes 2 and is refused, none leaves the
    // sound card as the input.
    if (int(isGiven("replay")) + int(isGiven("simulate")) + int(isGiven("demo")) > 1)
        return QStringLiteral("Choose one of --replay, --simulate and --demo.");
    if (source != SourceKind::SoundCard && isGiven("device"))
        return QStringLiteral("--device chooses a sound input; it cannot be used with --replay, --simulate or --demo.");
    if (seed && source != SourceKind::Simulation)
        return QStringLiteral("--seed works only with --simulate or --demo.");
    if (fast && source == SourceKind::SoundCard)
        return QStringLiteral("--fast works only with --replay, --simulate or --demo.");
    // The suggestion only listens: it detects nothing, doubts no dose, keeps no record and runs
    // no station; the export measures nothing. An option either would ignore is refused.
    if (suggestSettings) {
        if (const QString unused = firstRefused(CommandLineOption::NotWhenSuggesting); !unused.isEmpty())
            return QStringLiteral("--%1 does not go with --suggest-settings.").arg(unused);
    }
    if (isGiven("export")) {
        if (const QString unused = firstRefused(CommandLineOption::NotWhenExporting); !unused.isEmpty())
            return QStringLiteral("--%1 does not go with --export, which measures nothing (choose the runs to export "
                                  "with --source).")
                .arg(unused);
    }

    if (isGiven("record") && noRecord)
        return QStringLiteral("Choose one of --record and --no-record.");
    // Three cases: --no-record empties the path, --record keeps the one it stored, and otherwise
    // the default applies. From here on an empty path stands for keeping no record.
    if (noRecord)
        recordFile.clear();
    else if (!isGiven("record"))
        recordFile = Recorder::defaultPath();
    if (isGiven("source")) {
        if (noRecord)
            return QStringLiteral("--source chooses the recorded runs to show; it cannot go with --no-record.");
        if (headless)
            return QStringLiteral("--source chooses the runs the history window or --export shows; the console mode "
                                  "records the input it measures.");
    } else {
        // Without --source the record shown is that of the input being measured, so --demo shows
        // simulated runs. `source` is final by now.
        recordSource = source;
    }
    if (isGiven("export")) {
        if (headless)
            return QStringLiteral("--export measures nothing; it cannot go with --headless.");
        if (recordFile.isEmpty())
            return QStringLiteral("--export reads the record; it cannot go with --no-record.");
        // Compared only when both are given; one alone leaves the other end open. Equal times are
        // refused as well, not just reversed ones.
        if (exportFrom && exportTo && *exportFrom >= *exportTo)
            return QStringLiteral("--from must come before --to.");
    } else {
        for (const char *exportOnly : {"from", "to", "per-minute"}) {
            if (isGiven(exportOnly))
                return QStringLiteral("--%1 works only with --export.").arg(QLatin1String(exportOnly));
        }
    }
    if (history && (headless || suggestSettings || isGiven("export")))
        return QStringLiteral("--history opens a window; it cannot go with --headless, --suggest-settings or --export.");

    // The second argument is false for the suggestion, the device list and the export, none of
    // which runs a station.
    if (const QString problem = station.complete(given, !suggestSettings && !listDevices && !isGiven("export"));
        !problem.isEmpty())
        return problem;
    // Has to stand between the settling of recordSource above and the call below: complete is
    // const and receives these options as they are, so it would otherwise see a source not yet
    // filled in.
    figures.record.source = recordSource;
    if (const QString problem = figures.complete(given, *this); !problem.isEmpty())
        return problem;

    // All but the console mode and the suggestion end their checks here, the export and the device
    // list included. The detector texts below are not looked at for them.
    if (!headless && !suggestSettings) {
        if (const QString consoleOnly = firstRefused(CommandLineOption::NotInWindow); !consoleOnly.isEmpty())
            return QStringLiteral("--%1 works only with --headless; in the window, use its fields and menus.")
                .arg(consoleOnly);
        return {};
    }
    // The suggestion only listens: it needs no sensitivity and counts nothing anyone reads.
    if (suggestSettings)
        return {};

    // The console has no field to turn pink: a setting the window would mark is refused here.
    const NumberText numbers(QLocale::system().decimalPoint().toStdString());
    // Defaults pass through this loop as well as given texts. The decimal sign is the system
    // locale's, and the range is that of a 16-bit number, so a threshold of 40000 is refused.
    for (const auto &[name, text] : {std::pair{"threshold", threshold}, std::pair{"deadband", deadBand},
                                     std::pair{"step", sampleStep}}) {
        if (!numbers.readInteger(text.toStdString()))
            return QStringLiteral("--%1 \"%2\" is not a whole number from -32768 to 32767.")
                .arg(QLatin1String(name), text);
    }
    // The value can be taken without a test because the loop above has already returned for a step
    // that cannot be read. What remains to refuse is 0 and below.
    if (*numbers.readInteger(sampleStep.toStdString()) < 1)
        return QStringLiteral("--step \"%1\" must be 1 or more: the detector looks at every <step>-th sample.")
            .arg(sampleStep);
    if (sensitivity.isEmpty())
        return QStringLiteral("--sensitivity is needed: the tube's gamma sensitivity in counts per second per uSv/h.");
    // Usable when it gives a dose at every rate a second of sound can show, from 0 up to every
    // sample counting a pulse; one of 0 or below gives no dose beyond the dose field.
    const auto tube = numbers.readSingle(sensitivity.toStdString());
    constexpr float highestCountsPerMinute = 60.0f * SoundFormat::samplesPerSecond;
    // The order of the tests matters: a text that is no number leaves `tube` empty, and it is
    // dereferenced only after givesDose has accepted it at both ends of the range.
    if (!RateCalculator::givesDose(tube, 0.0f) || !RateCalculator::givesDose(tube, highestCountsPerMinute)
        || *tube <= 0.0f)
        return QStringLiteral("--sensitivity \"%1\" gives no dose rate: it must be a number above 0, in counts per "
                              "second per uSv/h.")
            .arg(sensitivity);

    if (!plotFile.isEmpty()) {
        if (duration)
            return QStringLiteral("--plot ends the run after its first second; --duration cannot be used with it.");
        // Kept for last because it touches the disk and may create the file for a moment; a
        // command line refused for another reason never gets that far. The path is decoded only
        // for the message, the bytes themselves are what is opened.
        if (const QString problem = plotFileProblem(plotFile); !problem.isEmpty())
            return QStringLiteral("Cannot write the plot to \"%1\": %2.").arg(QString::fromLocal8Bit(plotFile), problem);
    }
    return {};
}

// Gathers what the station needs, and expects options that checkTogether has accepted, since the
// record's path and source are settled there. The threshold, dead band, step and sensitivity are
// not passed on here: the console meter takes them from MeterOptions and hands them to its session
// itself.
StationSettings MeterOptions::stationSettings() const
{
    StationSettings settings;
    // The input to measure. It can differ from recordSource below, which picks the recorded runs
    // to show: the window may measure the sound card while --source replay shows the runs of
    // replays.
    settings.input.kind = source;
    settings.input.device = device;
    settings.input.replayFile = replayFile;
    settings.input.simulatedCountsPerMinute = simulatedCountsPerMinute;
    settings.input.seed = seed;
    settings.input.fast = fast;
    // Empty with --no-record.
    settings.recordFile = recordFile;
    settings.alarms = station.alarms;
    settings.alarmSound = station.alarmSound;
    settings.stationId = station.stationId;
    settings.mqtt = station.mqtt;
    settings.metrics = station.metrics;
    settings.web = station.web;
    settings.uploads = station.uploads;
    settings.recordSource = recordSource;
    settings.figures = figures.record;
    return settings;
}
