#include "UtcTime.h"

#include <QByteArray>

#include <chrono>

std::optional<std::int64_t> UtcTime::parse(const QString &text)
{
    // Parsed by hand, in UTC only: the local time zone never takes part, so a time that falls
    // in a local clock change means what it says, and nothing but the forms named is read.
    // A character beyond Latin-1 becomes "?", which no form holds.
    const QByteArray bytes = text.trimmed().toLatin1();
    std::size_t at = 0;
    const auto number = [&bytes, &at](std::size_t digits) -> std::optional<int> {
        if (at + digits > std::size_t(bytes.size()))
            return std::nullopt;
        int value = 0;
        for (std::size_t k = 0; k < digits; ++k) {
            const char c = bytes[qsizetype(at + k)];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        at += digits;
        return value;
    };
    const auto take = [&bytes, &at](char c) {
        if (at >= std::size_t(bytes.size()) || bytes[qsizetype(at)] != c)
            return false;
        ++at;
        return true;
    };
    const auto done = [&bytes, &at] { return at == std::size_t(bytes.size()); };

    using namespace std::chrono;
    const std::optional<int> yearNumber = number(4);
    if (!yearNumber || !take('-'))
        return std::nullopt;
    const std::optional<int> monthNumber = number(2);
    if (!monthNumber || !take('-'))
        return std::nullopt;
    const std::optional<int> dayNumber = number(2);
    if (!dayNumber)
        return std::nullopt;
    const year_month_day date{year{*yearNumber}, month{unsigned(*monthNumber)}, day{unsigned(*dayNumber)}};
    if (!date.ok())
        return std::nullopt;
    milliseconds time = sys_days{date}.time_since_epoch();

    if (take('T') || take(' ')) {
        const std::optional<int> hours = number(2);
        if (!hours || *hours > 23 || !take(':'))
            return std::nullopt;
        const std::optional<int> minutes = number(2);
        if (!minutes || *minutes > 59)
            return std::nullopt;
        time += std::chrono::hours{*hours} + std::chrono::minutes{*minutes};
        if (take(':')) {
            // No leap second: the record's clock has none, so 60 names no second of it.
            const std::optional<int> seconds = number(2);
            if (!seconds || *seconds > 59)
                return std::nullopt;
            time += std::chrono::seconds{*seconds};
            if (take('.') || take(',')) {
                // Any number of digits; what lies below a millisecond is dropped.
                int scale = 100;
                std::size_t digits = 0;
                while (at < std::size_t(bytes.size()) && bytes[qsizetype(at)] >= '0' && bytes[qsizetype(at)] <= '9') {
                    time += milliseconds{(bytes[qsizetype(at)] - '0') * scale};
                    scale /= 10;
                    ++at;
                    ++digits;
                }
                if (digits == 0)
                    return std::nullopt;
            }
        }
    }

    if (take('Z'))
        return done() ? std::optional<std::int64_t>(time.count()) : std::nullopt;
    const bool ahead = take('+');
    if (ahead || take('-')) {
        const std::optional<int> hours = number(2);
        if (!hours || !take(':'))
            return std::nullopt;
        const std::optional<int> minutes = number(2);
        if (!minutes || *minutes > 59)
            return std::nullopt;
        // The offsets in use run from -12:00 to +14:00; ISO 8601 and RFC 3339 allow no more.
        const std::chrono::minutes offset = std::chrono::hours{*hours} + std::chrono::minutes{*minutes};
        if (offset > std::chrono::hours{14})
            return std::nullopt;
        time += ahead ? -offset : offset;
    }
    return done() ? std::optional<std::int64_t>(time.count()) : std::nullopt;
}
