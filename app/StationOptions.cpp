/*
 * Describes the options for the alarms, the station's name, MQTT, metrics, the web page and
 * uploads, and checks them together once they are read. Each row of the table pairs a reader,
 * which judges one text alone, with a setter that stores the value in MeterOptions. The MQTT,
 * metrics and web settings come into being with the first option that touches them, which lets
 * complete notice an option given without the one it depends on. complete also loads the uploads
 * file and the broker password, and returns the first problem as text, or an empty text when there
 * is none.
 */
#include "StationOptions.h"

#include "ListenAddress.h"
#include "MeterOptions.h"
#include "StationId.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>


namespace {

using Option = CommandLineOption;

// The MQTT settings the options fill in, made when the first of them is read.
MqttPublisher::Settings &mqttOf(MeterOptions &options)
{
    // emplace on settings already there would throw them away, hence the test: --mqtt-port=1884
    // makes them, and a --mqtt-host after it finds the same ones with the port kept. The options
    // can so come in any order.
    return options.station.mqtt ? *options.station.mqtt : options.station.mqtt.emplace();
}

StationSettings::Metrics &metricsOf(MeterOptions &options)
{
    // --metrics-address alone makes these settings too, without setting a port; complete looks for
    // that case.
    return options.station.metrics ? *options.station.metrics : options.station.metrics.emplace();
}

PageServer::Settings &webOf(MeterOptions &options)
{
    return options.station.web ? *options.station.web : options.station.web.emplace();
}

// A reader that takes a text `rule` matches, else says `needs`.
Option::Reader<QString> matching(QRegularExpression rule, int longest, QString needs)
{
    // The rule and the wording are moved into the returned reader, which outlives this call in its
    // row of the table; captured by reference they would dangle.
    return [rule = std::move(rule), longest, needs = std::move(needs)](const QString &name, const QString &text,
                                                                      QString *why) -> std::optional<QString> {
        // match finds the rule anywhere in the text, so the caller must pass an anchored one to
        // hold the whole text to it. The length is tested first and spares the rule an overlong
        // text. It counts UTF-16 units, the same as bytes when the rule admits ASCII characters
        // alone.
        if (text.size() > longest || !rule.match(text).hasMatch()) {
            *why = QStringLiteral("--%1 needs %2, not \"%3\".").arg(name, needs, text);
            return std::nullopt;
        }
        return text;
    };
}

// The options only MQTT uses, refused without --mqtt-host.
const QStringList mqttOnly{QStringLiteral("mqtt-port"),     QStringLiteral("mqtt-user"),
                           QStringLiteral("mqtt-password-file"), QStringLiteral("mqtt-tls"),
                           QStringLiteral("mqtt-cafile"),   QStringLiteral("mqtt-certfile"),
                           QStringLiteral("mqtt-keyfile"),  QStringLiteral("mqtt-prefix"),
                           QStringLiteral("mqtt-interval")};

} // namespace

// A row holds the option's name, the name of its value, the help text, the reader, the setter and
// the kinds of run it is not for. A new MQTT option also belongs in mqttOnly, or complete will not
// name it when --mqtt-host is missing.
QList<CommandLineOption> StationOptions::table()
{
    // The station's options tell others, alarm or watch: the suggestion and the export have no
    // use for any of them.
    constexpr unsigned notListeningOrExporting = Option::NotWhenSuggesting | Option::NotWhenExporting;
    // The alarm rows take the defaults in their help from here, so those texts follow a change in
    // StationWatch. The default ports, addresses and interval in the other rows are written out
    // and have to be changed by hand.
    const StationWatch::Settings defaults;
    const auto readWindow = [](const QString &name, const QString &text, QString *why) -> std::optional<std::int64_t> {
        // The setting is in seconds, so 15 minutes become 900. This reader holds just the range 1
        // to 60, so 7 passes here as 420; complete later hands the alarm settings as a whole to
        // StationWatch::settingsProblem.
        const std::optional<int> minutes = Option::wholeNumber(1, 60)(name, text, why);
        return minutes ? std::optional<std::int64_t>(*minutes * 60) : std::nullopt;
    };
    const auto readAddress = [](const QString &name, const QString &text, QString *why) -> std::optional<ListenAddress> {
        // Turned into an address while the options are read, so that a mistake is reported with
        // the option's name and not when the server starts to listen.
        std::optional<ListenAddress> address = ListenAddress::fromText(text);
        if (!address)
            *why = QStringLiteral("--%1 needs an IP address, not \"%2\".").arg(name, text);
        return address;
    };
    // anchoredPattern holds the whole text to the rule: home/lab-1 passes, while /home, home/ and
    // home//lab are refused for an empty level, and + and #, the MQTT wildcards, for not being
    // among the characters.
    static const QRegularExpression topicLevels(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*")));

    return {
        Option::value<double>(QStringLiteral("warn-level"), QStringLiteral("usv_h"),
                              QStringLiteral("Raise the warn alarm above <usv_h> µSv/h (default %1).").arg(defaults.warnLevel),
                              Option::number(), [](MeterOptions &o, double v) { o.station.alarms.warnLevel = v; },
                              notListeningOrExporting),
        Option::value<double>(QStringLiteral("alert-level"), QStringLiteral("usv_h"),
                              QStringLiteral("Raise the alert alarm above <usv_h> µSv/h (default %1).").arg(defaults.alertLevel),
                              Option::number(), [](MeterOptions &o, double v) { o.station.alarms.alertLevel = v; },
                              notListeningOrExporting),
        Option::value<std::int64_t>(
            QStringLiteral("alarm-window"), QStringLiteral("minutes"),
            QStringLiteral("Judge the alarms on the mean over <minutes>: 1, 5, 15 or 60 (default %1).")
                .arg(defaults.windowSeconds / 60),
            readWindow, [](MeterOptions &o, std::int64_t seconds) { o.station.alarms.windowSeconds = seconds; },
            notListeningOrExporting),
        Option::value<double>(
            QStringLiteral("rise-years"), QStringLiteral("years"),
            QStringLiteral("Tune the rise alarm to one false alarm in <years> at the learned background, 0 for none "
                           "(default %1).")
                .arg(defaults.riseYearsBetweenFalseAlarms),
            Option::number(), [](MeterOptions &o, double v) { o.station.alarms.riseYearsBetweenFalseAlarms = v; },
            notListeningOrExporting),
        Option::flag(QStringLiteral("no-alarm-sound"),
                     QStringLiteral("Make no sound when an alarm or a tube-health problem is raised."),
                     [](MeterOptions &o, bool) { o.station.alarmSound = false; }, notListeningOrExporting),
        Option::value<QString>(QStringLiteral("station-id"), QStringLiteral("id"),
                               QStringLiteral("Name this station <id> in topics and metrics (default: one made once and "
                                              "kept in $XDG_CONFIG_HOME/kovarin/station-id)."),
                               [](const QString &name, const QString &text, QString *why) -> std::optional<QString> {
                                   // The id goes into topic names, where a '/' would open a
                                   // further level; a bad one is refused, not repaired.
                                   if (!StationId::isValid(text)) {
                                       *why = QStringLiteral("--%1 needs 1-64 letters, digits, '-' or '_', not \"%2\".")
                                                  .arg(name, text);
                                       return std::nullopt;
                                   }
                                   return text;
                               },
                               [](MeterOptions &o, QString id) { o.station.stationId = std::move(id); },
                               notListeningOrExporting),
        Option::value<QString>(QStringLiteral("mqtt-host"), QStringLiteral("host"),
                               QStringLiteral("Publish to the MQTT broker at <host>."),
                               Option::textNeeding(QStringLiteral("the broker's host name or address"), true),
                               [](MeterOptions &o, QString host) { mqttOf(o).host = std::move(host); },
                               notListeningOrExporting),
        Option::value<int>(QStringLiteral("mqtt-port"), QStringLiteral("port"),
                           QStringLiteral("The broker's port (default 1883, or 8883 with --mqtt-tls)."),
                           Option::wholeNumber(1, 65535), [](MeterOptions &o, int port) { mqttOf(o).port = port; },
                           notListeningOrExporting),
        Option::value<QString>(QStringLiteral("mqtt-user"), QStringLiteral("name"),
                               QStringLiteral("Log in to the broker as <name>."), Option::anyText(),
                               [](MeterOptions &o, QString user) { mqttOf(o).user = std::move(user); },
                               notListeningOrExporting),
        Option::value<QString>(
            QStringLiteral("mqtt-password-file"), QStringLiteral("file"),
            QStringLiteral("Read the broker password from the first line of <file> (or set %1).")
                .arg(QLatin1String(passwordVariable)),
            Option::fileName(true), [](MeterOptions &o, QString file) {
                // Called for its effect alone. The file's name is kept outside the MQTT settings,
                // so without this a lone --mqtt-password-file would leave them unmade, and
                // complete would return before it could say that --mqtt-host is missing.
                mqttOf(o);
                o.station.mqttPasswordFile = std::move(file);
            },
            notListeningOrExporting),
        Option::flag(QStringLiteral("mqtt-tls"),
                     QStringLiteral("Talk TLS to the broker, trusting the system's CA certificates."),
                     [](MeterOptions &o, bool) { mqttOf(o).tls = true; }, notListeningOrExporting),
        Option::value<QString>(QStringLiteral("mqtt-cafile"), QStringLiteral("file"),
                               QStringLiteral("With --mqtt-tls, trust the CA certificates in <file> (PEM) instead."),
                               Option::fileName(true), [](MeterOptions &o, QString file) { mqttOf(o).caFile = std::move(file); },
                               notListeningOrExporting),
        Option::value<QString>(QStringLiteral("mqtt-certfile"), QStringLiteral("file"),
                               QStringLiteral("With --mqtt-tls, show the client certificate in <file> (PEM)."),
                               Option::fileName(true),
                               [](MeterOptions &o, QString file) { mqttOf(o).certFile = std::move(file); },
                               notListeningOrExporting),
        Option::value<QString>(QStringLiteral("mqtt-keyfile"), QStringLiteral("file"),
                               QStringLiteral("With --mqtt-tls, the client certificate's private key in <file> (PEM)."),
                               Option::fileName(true), [](MeterOptions &o, QString file) { mqttOf(o).keyFile = std::move(file); },
                               notListeningOrExporting),
        Option::value<QString>(QStringLiteral("mqtt-prefix"), QStringLiteral("prefix"),
                               QStringLiteral("Publish under <prefix>/<station>/ (default kovarin)."),
                               matching(topicLevels, 128,
                                        QStringLiteral("topic levels of letters, digits, '-' or '_' joined by '/'")),
                               [](MeterOptions &o, QString prefix) { mqttOf(o).prefix = std::move(prefix); },
                               notListeningOrExporting),
        Option::value<int>(QStringLiteral("mqtt-interval"), QStringLiteral("n"),
                           QStringLiteral("Publish the state every <n> seconds (default 10)."), Option::wholeNumber(1, 3600),
                           [](MeterOptions &o, int seconds) { mqttOf(o).intervalSeconds = seconds; },
                           notListeningOrExporting),
        Option::value<int>(QStringLiteral("metrics-port"), QStringLiteral("n"),
                           QStringLiteral("Serve Prometheus metrics on /metrics at port <n>."), Option::wholeNumber(1, 65535),
                           [](MeterOptions &o, int port) { metricsOf(o).port = quint16(port); }, notListeningOrExporting),
        Option::value<ListenAddress>(QStringLiteral("metrics-address"), QStringLiteral("address"),
                                    QStringLiteral("Serve the metrics on <address> (default 127.0.0.1)."), readAddress,
                                    [](MeterOptions &o, ListenAddress address) { metricsOf(o).address = std::move(address); },
                                    notListeningOrExporting),
        Option::value<int>(QStringLiteral("web-port"), QStringLiteral("n"),
                           QStringLiteral("Serve the station's page and its JSON API at port <n>."),
                           Option::wholeNumber(1, 65535), [](MeterOptions &o, int port) { webOf(o).port = quint16(port); },
                           notListeningOrExporting),
        Option::value<ListenAddress>(QStringLiteral("web-address"), QStringLiteral("address"),
                                    QStringLiteral("Serve the page on <address> (default 127.0.0.1; it has no login: open "
                                                   "it only to a trusted network)."),
                                    readAddress, [](MeterOptions &o, ListenAddress address) { webOf(o).address = std::move(address); },
                                    notListeningOrExporting),
        Option::value<QString>(QStringLiteral("uploads"), QStringLiteral("file"),
                               QStringLiteral("Send the readings to the public maps that <file> names (default: "
                                              "$XDG_CONFIG_HOME/kovarin/uploads.conf, if there)."),
                               Option::textNeeding(QStringLiteral("the uploads file")),
                               [](MeterOptions &o, QString file) { o.station.uploadsFile = std::move(file); },
                               notListeningOrExporting),
    };
}

QString StationOptions::complete(const QStringList &given, bool measuring)
{
    // Checked even when no alarm option was given. The readers saw each value alone; here the
    // settings are judged together.
    if (const QString problem = StationWatch::settingsProblem(alarms); !problem.isEmpty())
        return QStringLiteral("Unusable alarm settings: %1.").arg(problem);
    // A port that was given is at least 1, as its reader takes nothing lower, so 0 means that
    // --metrics-address came alone. The reader's upper limit of 65535 is what lets the setter
    // narrow the port to quint16 without loss.
    if (metrics && metrics->port == 0)
        return QStringLiteral("--metrics-address works only with --metrics-port.");
    if (web && web->port == 0)
        return QStringLiteral("--web-address works only with --web-port.");
    // The uploads file is read now, so that a mistake in it stops the meter before it starts.
    if (uploadsFile.isEmpty() && measuring && QFileInfo::exists(UploadsConfig::defaultPath()))
        uploadsFile = UploadsConfig::defaultPath();
    // The name is now the one given, or the default path when measuring and that file exists. A
    // missing default file is therefore no error, and a run that does not measure does not pick it
    // up by itself; a file named with --uploads is read in either case.
    if (!uploadsFile.isEmpty()) {
        QString error;
        std::optional<std::vector<UploadsConfig::Target>> targets = UploadsConfig::read(uploadsFile, &error);
        if (!targets)
            return error;
        uploads = std::move(*targets);
    }
    // The checks and the uploads above hold without MQTT too, so they have to come before this
    // return.
    if (!mqtt)
        return {};
    // The settings exist without a host when another MQTT option made them. The first match in the
    // order of mqttOnly is named: --mqtt-tls and --mqtt-port together are reported as --mqtt-port.
    if (mqtt->host.isEmpty()) {
        for (const QString &name : mqttOnly) {
            if (given.contains(name))
                return QStringLiteral("--%1 works only with --mqtt-host.").arg(name);
        }
    }
    if (!mqttPasswordFile.isEmpty()) {
        QFile file(mqttPasswordFile);
        file.open(QIODevice::ReadOnly);
        // MQTT carries a password of at most 65,535 bytes; one more is read, with the line end,
        // so that a longer one is refused rather than cut short without a word.
        constexpr qint64 mqttPasswordBytes = 65535;
        // At most 65,538 bytes: the longest password, one byte over it and a CR LF. A password of
        // 65,535 bytes with CR LF comes in as 65,537 and passes once the line end is cut; one of
        // 65,536 keeps that size and is refused.
        QByteArray line = file.readLine(mqttPasswordBytes + 3);
        // Only line ends are cut; blanks belong to the password.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // Compared in bytes, before decoding: é is two bytes in UTF-8 but a single unit in a
        // QString.
        if (line.size() > mqttPasswordBytes)
            return QStringLiteral("--mqtt-password-file: the password on the first line of %1 is longer than MQTT "
                                  "allows (65,535 bytes).")
                .arg(mqttPasswordFile);
        mqtt->password = QString::fromUtf8(line);
        if (mqtt->password.isEmpty())
            return QStringLiteral("--mqtt-password-file: %1 holds no password on its first line.").arg(mqttPasswordFile);
        // Either bit is enough: modes 0640 and 0604 bring the warning, 0600 does not. The run goes
        // on.
        if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            warnings << QStringLiteral("The MQTT password file %1 can be read by others; chmod 600 it.").arg(mqttPasswordFile);
    } else {
        // Read only when no file was named, so the file wins over the variable. An unset variable
        // gives an empty text, which counts as no password.
        mqtt->password = qEnvironmentVariable(passwordVariable);
    }
    // The source decides how strict this is: a password file was asked for by an option and is
    // refused, while the variable brings only a warning.
    if (!mqtt->password.isEmpty() && mqtt->user.isEmpty()) {
        if (!mqttPasswordFile.isEmpty())
            return QStringLiteral("--mqtt-password-file needs --mqtt-user.");
        // The broker is asked without a name, so the password goes unused: say so rather than
        // leave a refusal to be puzzled over.
        warnings << QStringLiteral("%1 is set, but without --mqtt-user no password is given to the broker.")
                        .arg(QLatin1String(passwordVariable));
    }
    // The joined text is empty only when all three names are, so one test covers them.
    if (!mqtt->tls && !(mqtt->caFile + mqtt->certFile + mqtt->keyFile).isEmpty())
        return QStringLiteral("--mqtt-cafile, --mqtt-certfile and --mqtt-keyfile work only with --mqtt-tls.");
    // True when just one of the two is set; both or neither passes.
    if (mqtt->certFile.isEmpty() != mqtt->keyFile.isEmpty())
        return QStringLiteral("--mqtt-certfile and --mqtt-keyfile go together.");
    if (!mqtt->certFile.isEmpty() && mqtt->caFile.isEmpty())
        return QStringLiteral("--mqtt-certfile needs --mqtt-cafile.");
    return {};
}
