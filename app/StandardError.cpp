/*
 * Prints each message as UTF-8 through stdio, flushed at once, with or without the program's name.
 */
#include "StandardError.h"

#include <cstdio>

void StandardError::error(const QString &message)
{
    std::fprintf(stderr, "kovarin: %s\n", qUtf8Printable(message));
    std::fflush(stderr);
}

void StandardError::notice(const QString &message)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    std::fflush(stderr);
}
