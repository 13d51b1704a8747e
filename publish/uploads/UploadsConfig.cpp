/*
 * Turns the text of the uploads file into checked upload targets, stopping at the first problem
 * and describing it in `error`. Reading a file first makes sure of its permissions and size, then
 * hands the text to the parser, which gathers one section's keys at a time and passes them on when
 * the next header or the end of the text closes the section. The section is then held against a
 * fixed table of networks, which gives the defaults, the permitted keys and the ranges. `error` is
 * written without a null check, so callers must pass a real string.
 */
#include "UploadsConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

// What a key must hold.
enum class Kind { Text, Identifier, Whole, Latitude, Longitude, Number };

// One key a network's section may hold. The table fills it by position, so the order of the fields
// matters; a row that leaves out the last field has no environment variable.
struct Key
{
    const char *name;
    Kind kind;
    // A required key may be satisfied by its environment variable as well as by the file.
    bool required;
    // The environment variable that may hold it instead, for a secret.
    const char *variable = nullptr;
};

// One network's row in the table, also filled by position: its defaults and limits, and the keys
// it takes beside `interval` and `url`, which all sections accept.
struct Network
{
    const char *name;
    const char *baseUrl;
    // This and the two limits below are in seconds, and both limits are themselves permitted:
    // radmon takes 30 and 1800, but not 29 or 1801.
    int defaultInterval;
    int lowestInterval;
    int highestInterval;
    // The least time between two requests, in seconds.
    int spacingSeconds;
    std::vector<Key> keys;
};

// The table is built on the first call and never changed, so pointers and iterators into it stay
// valid. Names of networks and keys must be in lower case here, because the parser lowers what it
// reads before comparing. In each row the spacing is no longer than the lowest interval, so even
// the shortest interval leaves room for one request per interval.
const std::vector<Network> &networks()
{
    static const std::vector<Network> all{
        {"radmon", "http://radmon.org", 60, 30, 1800, 30,
         {{"user", Kind::Text, true}, {"password", Kind::Text, true, "KOVARIN_RADMON_PASSWORD"}}},
        {"gmcmap", "http://www.gmcmap.com", 300, 60, 3600, 60,
         {{"account", Kind::Identifier, true}, {"counter", Kind::Identifier, true}}},
        {"safecast", "https://api.safecast.org", 300, 60, 86400, 2,
         {{"api_key", Kind::Text, true, "KOVARIN_SAFECAST_API_KEY"},
          {"device_id", Kind::Whole, true},
          {"latitude", Kind::Latitude, true},
          {"longitude", Kind::Longitude, true},
          {"height", Kind::Number, false},
          {"location_name", Kind::Text, false}}},
        {"opensensemap", "https://api.opensensemap.org", 60, 10, 86400, 10,
         {{"box", Kind::Identifier, true},
          {"sensor", Kind::Identifier, true},
          {"dose_sensor", Kind::Identifier, false},
          {"token", Kind::Text, true, "KOVARIN_OPENSENSEMAP_TOKEN"}}},
        {"thingspeak", "https://api.thingspeak.com", 60, 15, 86400, 15,
         {{"api_key", Kind::Text, true, "KOVARIN_THINGSPEAK_API_KEY"}, {"channel", Kind::Whole, false}}},
        {"sensor.community", "http://api.sensor.community", 150, 150, 3600, 150, {{"sensor", Kind::Identifier, false}}},
    };
    return all;
}

// Returns what is wrong with a value as the end of a sentence, or an empty string when it will do.
// The text never contains the value, so the caller can put it in a message even for a secret.
QString problemWith(Kind kind, const QString &value)
{
    // Anchoring makes the pattern cover the whole value; without it "a b" would pass because of
    // its "a". Being static, it is compiled only once.
    static const QRegularExpression identifier(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]{1,128}")));
    bool ok = false;
    switch (kind) {
    case Kind::Text:
        return value.isEmpty() ? QStringLiteral("needs a value") : QString();
    case Kind::Identifier:
        return identifier.match(value).hasMatch() ? QString()
                                                  : QStringLiteral("needs letters, digits, '-', '_' or '.'");
    // The number is parsed only to test it: the setting stays text. An empty value, a fraction or
    // a number beyond 64 unsigned bits is refused.
    case Kind::Whole:
        value.toULongLong(&ok);
        return ok ? QString() : QStringLiteral("needs a whole number");
    case Kind::Latitude:
    case Kind::Longitude:
    case Kind::Number: {
        const double number = value.toDouble(&ok);
        const double most = kind == Kind::Latitude ? 90.0 : kind == Kind::Longitude ? 180.0 : 1e9;
        // The finite test is needed beside the range test, since "nan" can parse as a number and
        // compares false with any limit. For a latitude of 91 the limit is 90, and the one
        // argument fills both places: "needs a number from -90 to 90".
        if (!ok || !std::isfinite(number) || std::abs(number) > most)
            return kind == Kind::Number ? QStringLiteral("needs a number")
                                        : QStringLiteral("needs a number from -%1 to %1").arg(most);
        return {};
    }
    }
    return {};
}

// Checks one section and makes its target; `line` is where it began.
std::optional<UploadsConfig::Target> target(const QString &name, QMap<QString, QString> keys,
                                            const QMap<QString, int> &lines, const QString &where, int line,
                                            QString *error)
{
    // Points into the static table, so it remains usable for the rest of the function.
    const Network *network = nullptr;
    for (const Network &candidate : networks()) {
        if (name == QLatin1String(candidate.name))
            network = &candidate;
    }
    if (!network) {
        QStringList known;
        for (const Network &candidate : networks())
            known << QLatin1String(candidate.name);
        *error = QStringLiteral("%1 line %2: unknown network [%3]; the networks are %4.")
                     .arg(where)
                     .arg(line)
                     .arg(name, known.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    UploadsConfig::Target target;
    target.network = name;
    Uploader::Settings &settings = target.settings;
    settings.intervalSeconds = network->defaultInterval;
    // Widened before multiplying, so the product is computed in 64 bits; safecast's 2 seconds
    // become 2000 ms. Settings not assigned in this function keep the defaults of their struct.
    settings.spacingMilliseconds = std::int64_t(network->spacingSeconds) * 1000;
    settings.baseUrl = QUrl(QLatin1String(network->baseUrl));
    // The map is sorted by key, so with several bad values the one reported is the first by name,
    // not by line. Only values written in the file pass through this loop.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const QString &key = it.key();
        const QString at = QStringLiteral("%1 line %2").arg(where).arg(lines.value(key));
        if (key == QLatin1String("interval")) {
            bool ok = false;
            const int seconds = it.value().toInt(&ok);
            // A value out of range is refused rather than clamped: 20 for radmon is an error, not
            // 30.
            if (!ok || seconds < network->lowestInterval || seconds > network->highestInterval) {
                *error = QStringLiteral("%1: [%2] interval needs a whole number of seconds from %3 to %4.")
                             .arg(at, name)
                             .arg(network->lowestInterval)
                             .arg(network->highestInterval);
                return std::nullopt;
            }
            settings.intervalSeconds = seconds;
            continue;
        }
        if (key == QLatin1String("url")) {
            // Strict mode refuses a malformed address instead of repairing it. A path is allowed
            // in the address, whereas a query, a fragment or a user name is not.
            const QUrl url(it.value(), QUrl::StrictMode);
            if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
                url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
                *error = QStringLiteral("%1: [%2] url needs an http:// or https:// address without a query, not \"%3\".")
                             .arg(at, name, it.value());
                return std::nullopt;
            }
            settings.baseUrl = url;
            continue;
        }
        const auto known = std::find_if(network->keys.begin(), network->keys.end(),
                                        [&key](const Key &k) { return key == QLatin1String(k.name); });
        if (known == network->keys.end()) {
            QStringList names{QStringLiteral("interval"), QStringLiteral("url")};
            for (const Key &k : network->keys)
                names << QLatin1String(k.name);
            *error = QStringLiteral("%1: [%2] has no key \"%3\"; its keys are %4.")
                         .arg(at, name, key, names.join(QStringLiteral(", ")));
            return std::nullopt;
        }
        // Never the value itself: it may be a secret.
        if (const QString problem = problemWith(known->kind, it.value()); !problem.isEmpty()) {
            *error = QStringLiteral("%1: [%2] %3 %4.").arg(at, name, key, problem);
            return std::nullopt;
        }
    }
    // Runs after the checks above, so a value taken from the environment is not passed to
    // problemWith(). That suffices while the keys with a variable are all Text, whose one demand,
    // not being empty, is tested here; a variable for another kind would need its own check.
    for (const Key &k : network->keys) {
        const QString key = QLatin1String(k.name);
        // The file wins over the environment. An empty `password =` does not fall back to the
        // variable, since it has already been refused as needing a value.
        if (!keys.contains(key) && k.variable && !qEnvironmentVariableIsEmpty(k.variable))
            keys.insert(key, qEnvironmentVariable(k.variable));
        // A missing key has no line of its own, so the message gives the line of the section's
        // header.
        if (k.required && !keys.contains(key)) {
            *error = k.variable ? QStringLiteral("%1 line %2: [%3] needs %4 (or the environment variable %5).")
                                      .arg(where)
                                      .arg(line)
                                      .arg(name, key, QLatin1String(k.variable))
                                : QStringLiteral("%1 line %2: [%3] needs %4.").arg(where).arg(line).arg(name, key);
            return std::nullopt;
        }
    }
    // These two now live in their own settings, so what remains in the map is only the network's
    // own keys. The map was passed by value, so the parser's copy is untouched.
    keys.remove(QStringLiteral("interval"));
    keys.remove(QStringLiteral("url"));
    settings.keys = keys;
    return target;
}

} // namespace

QString UploadsConfig::defaultPath()
{
    // The generic location does not include the application's name, so the folder is spelled out
    // here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kovarin/uploads.conf");
}

std::optional<std::vector<UploadsConfig::Target>> UploadsConfig::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the uploads file %1: %2.").arg(path, file.errorString());
        return std::nullopt;
    }
    // It holds passwords and keys: like a private key, it is for its owner's eyes only.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        *error = QStringLiteral("The uploads file %1 can be read by others, and it holds passwords and keys: "
                                "chmod 600 it.")
                     .arg(path);
        return std::nullopt;
    }
    // Reading one byte past the limit tells a file of exactly 1 MiB, which is accepted, from a
    // larger one, without loading all of the latter.
    constexpr qint64 mostBytes = 1 << 20;
    const QByteArray text = file.read(mostBytes + 1);
    if (text.size() > mostBytes) {
        *error = QStringLiteral("The uploads file %1 is larger than 1 MiB; it is not one.").arg(path);
        return std::nullopt;
    }
    return parse(text, path, error);
}

// Targets come back in the order of their sections. A text with only blank lines and comments
// gives an empty list, which is a success, unlike the nullopt of an error.
std::optional<std::vector<UploadsConfig::Target>> UploadsConfig::parse(const QByteArray &text, const QString &source,
                                                                       QString *error)
{
    std::vector<Target> targets;
    QSet<QString> seen;
    QString section;
    int sectionLine = 0;
    QMap<QString, QString> keys;
    QMap<QString, int> lines;
    // Checks the section gathered so far and appends its target. It captures by reference, so it
    // must run before the section's name, keys and lines are replaced. Before the first header
    // there is nothing to close, and that counts as success.
    const auto close = [&]() {
        if (section.isEmpty())
            return true;
        const std::optional<Target> made = target(section, keys, lines, source, sectionLine, error);
        if (!made)
            return false;
        targets.push_back(*made);
        return true;
    };
    const QList<QByteArray> rows = text.split('\n');
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Skipped lines are counted too, so the number matches what an editor shows.
        const int number = int(i + 1);
        // Trimming also removes the carriage return of files with Windows line ends.
        const QString line = QString::fromUtf8(rows[i]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                *error = QStringLiteral("%1 line %2: a section is written [name].").arg(source).arg(number);
                return std::nullopt;
            }
            // The previous section is checked before the new header is looked at, so its errors
            // are reported first, even when the new header is itself a repeat.
            if (!close())
                return std::nullopt;
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            sectionLine = number;
            keys.clear();
            lines.clear();
            if (seen.contains(section)) {
                *error = QStringLiteral("%1 line %2: [%3] is given twice.").arg(source).arg(number).arg(section);
                return std::nullopt;
            }
            seen.insert(section);
            continue;
        }
        // Only the first equals sign divides the line, so a value may contain more: `token = ab==`
        // gives "ab==". The test below refuses both a line without one (-1) and a line with no key
        // before it (0).
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            *error = QStringLiteral("%1 line %2: a line is key = value.").arg(source).arg(number);
            return std::nullopt;
        }
        if (section.isEmpty()) {
            *error = QStringLiteral("%1 line %2: a key before any [network] section.").arg(source).arg(number);
            return std::nullopt;
        }
        const QString key = line.left(equals).trimmed().toLower();
        // Keys are compared in lower case, so `User` and `user` in one section are duplicates.
        // Without this test the later value would silently replace the earlier.
        if (keys.contains(key)) {
            *error = QStringLiteral("%1 line %2: [%3] %4 is given twice.").arg(source).arg(number).arg(section, key);
            return std::nullopt;
        }
        // Both maps get the same key together, which lets target() find a line number for each key
        // it checks.
        keys.insert(key, line.mid(equals + 1).trimmed());
        lines.insert(key, number);
    }
    // No header follows the last section, so it has to be closed here or it would be dropped.
    if (!close())
        return std::nullopt;
    return targets;
}
