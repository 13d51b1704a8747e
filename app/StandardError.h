#pragma once

#include <QString>

// Standard error for everything the meter says there: each message one flushed line, so that
// it comes out whole and in order beside the readings on standard output.
class StandardError
{
public:
    // A refusal or a failure, named as the program's ("kovarin: …").
    static void error(const QString &message);
    // A notice that names itself already (the station's, the record's, the chosen settings).
    static void notice(const QString &message);
};
