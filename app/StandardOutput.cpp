/*
 * Writes a whole text to stdout and flushes it at once, since a buffered write may fail only then.
 */
#include "StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

QString StandardOutput::write(const QByteArray &text)
{
    errno = 0;
    const bool written = std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout) == std::size_t(text.size());
    if (written && std::fflush(stdout) == 0)
        return {};
    // Read before another library call can change it. EIO serves when errno stayed 0, so a failure
    // never returns an empty text.
    const int failure = errno;
    std::clearerr(stdout);
    return QString::fromLocal8Bit(std::strerror(failure != 0 ? failure : EIO));
}

bool StandardOutput::answer(const QString &text)
{
    const QString failure = write(text.toUtf8());
    if (failure.isEmpty())
        return true;
    std::fprintf(stderr, "kovarin: Cannot write to standard output (%s).\n", qUtf8Printable(failure));
    return false;
}
