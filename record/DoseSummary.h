#pragma once

#include "SourceKind.h"
#include "CsvExporter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

class RecordReader;

// The dose received, as CSV in the export's conventions (UTF-8 with a byte-order mark, CRLF,
// "." decimals, UTC times): one row per UTC day, month and year of a span in which something
// was recorded, then one for the whole time since a start date, each with its standard
// uncertainties (counting, sensitivity, combined), its 95 % interval and the hours of it
// that have no dose (DoseReceived).
class DoseSummary
{
public:
    static const char *const header;

    struct Request
    {
        SourceKind source = SourceKind::SoundCard;
        // The periods that begin in [fromUtc, toUtc), each counted up to toUtc or now at most.
        std::int64_t fromUtcMilliseconds = 0;
        std::int64_t toUtcMilliseconds = std::numeric_limits<std::int64_t>::max();
        // The start of the "since" row; 0 for the hour the record of the input began.
        std::int64_t sinceUtcMilliseconds = 0;
        double sensitivityRelativeUncertainty = 0.0; // u_rel(S), 0–1
        std::int64_t nowUtcMilliseconds = 0;
    };

    // The whole CSV text; nothing, with the reason in `error`, when the record cannot be read.
    static std::optional<QByteArray> csv(const RecordReader &reader, const Request &request, QString *error);
    // Writes it to `outputPath` as the export does (under a temporary name until complete):
    // Written, Refused (an output that may not take an export), Empty (the record holds no
    // second of the kind: nothing is written, and the error says what it holds) or Failed.
    static CsvExporter::State write(const RecordReader &reader, const Request &request, const QString &outputPath,
                                    QString *error);
};
