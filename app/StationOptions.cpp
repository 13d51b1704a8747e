#include "StationOptions.h"

#include "ArgumentText.h"
#include "RateAverages.h"
#include "StationId.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

bool readNumber(const QCommandLineParser &parser, const char *name, double *value, QString *error)
{
    if (!parser.isSet(text(name)))
        return true;
    bool ok = false;
    *value = ArgumentText::number(parser.value(text(name))).toDouble(&ok);
    // QString::toDouble() also takes "inf" and "nan", which are no level.
    if (!ok || !std::isfinite(*value)) {
        *error = QStringLiteral("--%1 needs a number, not \"%2\".").arg(text(name), parser.value(text(name)));
        return false;
    }
    return true;
}

bool readWhole(const QCommandLineParser &parser, const char *name, int lowest, int highest, int *value, QString *error)
{
    if (!parser.isSet(text(name)))
        return true;
    bool ok = false;
    *value = ArgumentText::number(parser.value(text(name))).toInt(&ok);
    if (!ok || *value < lowest || *value > highest) {
        *error = QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\".")
                     .arg(text(name))
                     .arg(lowest)
                     .arg(highest)
                     .arg(parser.value(text(name)));
        return false;
    }
    return true;
}

bool readableFile(const QCommandLineParser &parser, const char *name, QString *file, QString *error)
{
    if (!parser.isSet(text(name)))
        return true;
    *file = parser.value(text(name));
    // Read through Qt's file names, which are UTF-8: another name would open another file.
    if (!ArgumentText::isUtf8(*file)) {
        *error = QStringLiteral("--%1: the file name \"%2\" is not UTF-8; give it a UTF-8 name.")
                     .arg(text(name), QString::fromLocal8Bit(ArgumentText::bytes(*file)));
        return false;
    }
    if (!QFileInfo(*file).isFile() || !QFileInfo(*file).isReadable()) {
        *error = QStringLiteral("--%1: cannot read %2.").arg(text(name), *file);
        return false;
    }
    return true;
}

} // namespace

QStringList StationOptions::addOptions(QCommandLineParser &parser)
{
    QStringList names;
    const auto option = [&parser, &names](const char *name, const QString &description,
                                          const char *valueName = nullptr) {
        parser.addOption(valueName ? QCommandLineOption(text(name), description, text(valueName))
                                   : QCommandLineOption(text(name), description));
        names << text(name);
    };
    const StationWatch::Settings defaults;
    option("warn-level", QStringLiteral("Raise the warn alarm above <usv_h> µSv/h (default %1).").arg(defaults.warnLevel), "usv_h");
    option("alert-level", QStringLiteral("Raise the alert alarm above <usv_h> µSv/h (default %1).").arg(defaults.alertLevel), "usv_h");
    option("alarm-window",
           QStringLiteral("Judge the alarms on the mean over <minutes>: 1, 5, 15 or 60 (default %1).")
               .arg(defaults.windowSeconds / 60),
           "minutes");
    option("no-alarm-sound", QStringLiteral("Make no sound when an alarm or a tube-health problem is raised."));
    option("station-id",
           QStringLiteral("Name this station <id> in topics and metrics (default: one made once and kept in "
                          "$XDG_CONFIG_HOME/kovarin/station-id)."),
           "id");
    option("mqtt-host", QStringLiteral("Publish to the MQTT broker at <host>."), "host");
    option("mqtt-port", QStringLiteral("The broker's port (default 1883, or 8883 with --mqtt-tls)."), "port");
    option("mqtt-user", QStringLiteral("Log in to the broker as <name>."), "name");
    option("mqtt-password-file",
           QStringLiteral("Read the broker password from the first line of <file> (or set %1).").arg(text(passwordVariable)),
           "file");
    option("mqtt-tls", QStringLiteral("Talk TLS to the broker, trusting the system's CA certificates."));
    option("mqtt-cafile", QStringLiteral("With --mqtt-tls, trust the CA certificates in <file> (PEM) instead."), "file");
    option("mqtt-certfile", QStringLiteral("With --mqtt-tls, show the client certificate in <file> (PEM)."), "file");
    option("mqtt-keyfile", QStringLiteral("With --mqtt-tls, the client certificate's private key in <file> (PEM)."), "file");
    option("mqtt-prefix", QStringLiteral("Publish under <prefix>/<station>/ (default kovarin)."), "prefix");
    option("mqtt-interval", QStringLiteral("Publish the state every <n> seconds (default 10)."), "n");
    option("metrics-port", QStringLiteral("Serve Prometheus metrics on /metrics at port <n>."), "n");
    option("metrics-address", QStringLiteral("Serve the metrics on <address> (default 127.0.0.1)."), "address");
    option("web-port", QStringLiteral("Serve the station's page and its JSON API at port <n>."), "n");
    option("web-address",
           QStringLiteral("Serve the page on <address> (default 127.0.0.1; it has no login: open it only to a "
                          "trusted network)."),
           "address");
    option("uploads",
           QStringLiteral("Send the readings to the public maps that <file> names (default: "
                          "$XDG_CONFIG_HOME/kovarin/uploads.conf, if there)."),
           "file");
    return names;
}

std::optional<StationOptions> StationOptions::read(const QCommandLineParser &parser, QString *error)
{
    StationOptions options;
    if (!readNumber(parser, "warn-level", &options.alarms.warnLevel, error) ||
        !readNumber(parser, "alert-level", &options.alarms.alertLevel, error))
        return std::nullopt;
    int windowMinutes = int(options.alarms.windowSeconds / 60);
    if (!readWhole(parser, "alarm-window", 1, 60, &windowMinutes, error))
        return std::nullopt;
    options.alarms.windowSeconds = windowMinutes * 60;
    if (const QString problem = StationWatch::settingsProblem(options.alarms); !problem.isEmpty()) {
        *error = QStringLiteral("Unusable alarm settings: %1.").arg(problem);
        return std::nullopt;
    }
    options.alarmSound = !parser.isSet(QStringLiteral("no-alarm-sound"));

    if (parser.isSet(QStringLiteral("station-id"))) {
        options.stationId = parser.value(QStringLiteral("station-id"));
        if (!StationId::isValid(options.stationId)) {
            *error = QStringLiteral("--station-id needs 1-64 letters, digits, '-' or '_', not \"%1\".").arg(options.stationId);
            return std::nullopt;
        }
    }

    const char *mqttOnly[] = {"mqtt-port", "mqtt-user", "mqtt-password-file", "mqtt-tls", "mqtt-cafile",
                              "mqtt-certfile", "mqtt-keyfile", "mqtt-prefix", "mqtt-interval"};
    if (parser.isSet(QStringLiteral("mqtt-host"))) {
        MqttPublisher::Settings mqtt;
        mqtt.host = parser.value(QStringLiteral("mqtt-host"));
        if (mqtt.host.trimmed().isEmpty()) {
            *error = QStringLiteral("--mqtt-host needs the broker's host name or address.");
            return std::nullopt;
        }
        mqtt.user = parser.value(QStringLiteral("mqtt-user"));
        mqtt.tls = parser.isSet(QStringLiteral("mqtt-tls"));
        if (!readWhole(parser, "mqtt-port", 1, 65535, &mqtt.port, error) ||
            !readWhole(parser, "mqtt-interval", 1, 3600, &mqtt.intervalSeconds, error))
            return std::nullopt;
        if (parser.isSet(QStringLiteral("mqtt-prefix"))) {
            static const QRegularExpression levels(
                QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*")));
            mqtt.prefix = parser.value(QStringLiteral("mqtt-prefix"));
            if (mqtt.prefix.size() > 128 || !levels.match(mqtt.prefix).hasMatch()) {
                *error = QStringLiteral("--mqtt-prefix needs topic levels of letters, digits, '-' or '_' "
                                        "joined by '/', not \"%1\".")
                             .arg(mqtt.prefix);
                return std::nullopt;
            }
        }

        QString passwordFile;
        if (!readableFile(parser, "mqtt-password-file", &passwordFile, error))
            return std::nullopt;
        if (!passwordFile.isEmpty()) {
            QFile file(passwordFile);
            file.open(QIODevice::ReadOnly);
            // MQTT carries a password of at most 65,535 bytes; one more is read, with the line end,
            // so that a longer one is refused rather than cut short without a word.
            constexpr qint64 mqttPasswordBytes = 65535;
            QByteArray line = file.readLine(mqttPasswordBytes + 3);
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (line.size() > mqttPasswordBytes) {
                *error = QStringLiteral("--mqtt-password-file: the password on the first line of %1 is longer than "
                                        "MQTT allows (65,535 bytes).")
                             .arg(passwordFile);
                return std::nullopt;
            }
            mqtt.password = QString::fromUtf8(line);
            if (mqtt.password.isEmpty()) {
                *error = QStringLiteral("--mqtt-password-file: %1 holds no password on its first line.").arg(passwordFile);
                return std::nullopt;
            }
            if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
                options.warnings << QStringLiteral("The MQTT password file %1 can be read by others; "
                                                   "chmod 600 it.")
                                        .arg(passwordFile);
        } else {
            mqtt.password = qEnvironmentVariable(passwordVariable);
        }
        if (!mqtt.password.isEmpty() && mqtt.user.isEmpty()) {
            if (!passwordFile.isEmpty()) {
                *error = QStringLiteral("--mqtt-password-file needs --mqtt-user.");
                return std::nullopt;
            }
            // The broker is asked without a name, so the password goes unused: say so rather
            // than leave a refusal to be puzzled over.
            options.warnings << QStringLiteral("%1 is set, but without --mqtt-user no password is given to the broker.")
                                    .arg(text(passwordVariable));
        }

        if (!readableFile(parser, "mqtt-cafile", &mqtt.caFile, error) ||
            !readableFile(parser, "mqtt-certfile", &mqtt.certFile, error) ||
            !readableFile(parser, "mqtt-keyfile", &mqtt.keyFile, error))
            return std::nullopt;
        if (!mqtt.tls && !(mqtt.caFile + mqtt.certFile + mqtt.keyFile).isEmpty()) {
            *error = QStringLiteral("--mqtt-cafile, --mqtt-certfile and --mqtt-keyfile work only with --mqtt-tls.");
            return std::nullopt;
        }
        if (mqtt.certFile.isEmpty() != mqtt.keyFile.isEmpty()) {
            *error = QStringLiteral("--mqtt-certfile and --mqtt-keyfile go together.");
            return std::nullopt;
        }
        if (!mqtt.certFile.isEmpty() && mqtt.caFile.isEmpty()) {
            *error = QStringLiteral("--mqtt-certfile needs --mqtt-cafile.");
            return std::nullopt;
        }
        options.mqtt = mqtt;
    } else {
        for (const char *name : mqttOnly) {
            if (parser.isSet(text(name))) {
                *error = QStringLiteral("--%1 works only with --mqtt-host.").arg(text(name));
                return std::nullopt;
            }
        }
    }

    const auto listening = [&parser, error](const char *portName, const char *addressName, QHostAddress *address,
                                            quint16 *port) {
        int number = 0;
        if (!readWhole(parser, portName, 1, 65535, &number, error))
            return false;
        *port = quint16(number);
        if (parser.isSet(text(addressName))) {
            const QString given = parser.value(text(addressName));
            if (!address->setAddress(given)) {
                *error = QStringLiteral("--%1 needs an IP address, not \"%2\".").arg(text(addressName), given);
                return false;
            }
        }
        return true;
    };
    const auto onlyWith = [&parser, error](const char *name, const char *needed) {
        if (!parser.isSet(text(name)))
            return true;
        *error = QStringLiteral("--%1 works only with --%2.").arg(text(name), text(needed));
        return false;
    };
    if (parser.isSet(QStringLiteral("metrics-port"))) {
        Metrics metrics;
        if (!listening("metrics-port", "metrics-address", &metrics.address, &metrics.port))
            return std::nullopt;
        options.metrics = metrics;
    } else if (!onlyWith("metrics-address", "metrics-port")) {
        return std::nullopt;
    }
    // The uploads file is read now, so that a mistake in it stops the meter before it starts.
    QString uploadsFile = parser.value(QStringLiteral("uploads"));
    if (uploadsFile.isEmpty() && !parser.isSet(QStringLiteral("uploads")) && QFileInfo::exists(UploadsConfig::defaultPath()))
        uploadsFile = UploadsConfig::defaultPath();
    if (parser.isSet(QStringLiteral("uploads")) && uploadsFile.isEmpty()) {
        *error = QStringLiteral("--uploads needs the uploads file.");
        return std::nullopt;
    }
    if (!uploadsFile.isEmpty()) {
        std::optional<std::vector<UploadsConfig::Target>> uploads = UploadsConfig::read(uploadsFile, error);
        if (!uploads)
            return std::nullopt;
        options.uploads = std::move(*uploads);
    }
    if (parser.isSet(QStringLiteral("web-port"))) {
        PageServer::Settings web;
        if (!listening("web-port", "web-address", &web.address, &web.port))
            return std::nullopt;
        options.web = web;
    } else if (!onlyWith("web-address", "web-port")) {
        return std::nullopt;
    }
    return options;
}
