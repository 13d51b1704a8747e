#pragma once

#include "SourceKind.h"
#include "RecordReader.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QFileDevice;

// Writes part of the record as CSV that a spreadsheet opens as it is: RFC 4180 (CRLF line
// ends, fields quoted where needed), UTF-8 with a byte-order mark, a header row, times in
// ISO 8601 UTC ("2026-12-22T05:49:12Z") and "." as the decimal point whatever the locale.
// The console's --export and the history window's File menu both write through it.
//
// An export is written a slice of rows at a time (writeSome), so that the window can keep
// handling its seconds between slices; the file is written under a temporary name beside it
// and takes its name only once every row is in, so a failed or cancelled export leaves nothing.
// An export that finds no row writes nothing either, and says what the record does hold.
class CsvExporter
{
    Q_DECLARE_TR_FUNCTIONS(CsvExporter)

public:
    enum class Rows {
        Seconds, // one row per recorded second
        Minutes, // one row per minute in which something was recorded
    };

    struct Request
    {
        // The runs of one input kind, or of every kind (nothing); each row names its kind.
        RecordReader::Sources source;
        // The seconds that ended in [fromUtc, toUtc); the minutes that begin there, with
        // fromUtc rounded down to a whole minute. The defaults take everything.
        std::int64_t fromUtcMilliseconds = 0;
        std::int64_t toUtcMilliseconds = std::numeric_limits<std::int64_t>::max();
        Rows rows = Rows::Seconds;
    };

    enum class State {
        NotBegun,
        Writing,   // rows remain
        Written,   // complete, under its name
        Refused,   // the output may not take an export (see refusal()): bad input
        Failed,    // the record could not be read or the file written
        Cancelled, // stopped by cancel()
        Empty,     // no row was found: nothing is written; error() says what the record holds
    };

    // The header rows, as written (without the line end).
    static const char *const secondsHeader;
    static const char *const minutesHeader;

    // An export of `request`'s rows of `reader`, which must outlive it, to `outputPath`.
    CsvExporter(const RecordReader &reader, const Request &request, const QString &outputPath);
    // One that was not written to its end leaves nothing under the name.
    ~CsvExporter();
    CsvExporter(const CsvExporter &) = delete;
    CsvExporter &operator=(const CsvExporter &) = delete;

    // Checks the output and opens a temporary file beside it: Writing, or Refused or Failed
    // with the reason in error().
    State begin();
    // Writes the next `rows` rows (a few more where several seconds ended in the same
    // millisecond, since a slice ends between two times): Writing while rows remain, then
    // Written once the file has taken its name; Failed, leaving nothing, when the record
    // cannot be read or the file cannot be written; Empty, leaving nothing, when there was
    // no row to write. The header goes out with the first row.
    State writeSome(std::int64_t rows);
    // Stops, leaving nothing under the name.
    void cancel();

    State state() const { return m_state; }
    const QString &outputPath() const { return m_outputPath; }
    const QString &error() const { return m_error; }
    // The data rows written so far.
    std::int64_t rowsWritten() const { return m_rowsWritten; }
    // How far through the recorded part of the span the rows written reach, from 0 to 1.
    double progress() const;

    // Writes the whole export at once: Written, Refused, Failed or Empty, with the reason in
    // `error`.
    static State write(const RecordReader &reader, const Request &request, const QString &outputPath, QString *error,
                       std::int64_t *rowsWritten = nullptr);

    // Why `outputPath` may not take an export of the record at `recordPath`, or "": it is the
    // record or one of the files SQLite keeps beside it (-wal, -shm, -journal), compared as
    // files, so that another spelling of the path, a symbolic or a hard link is caught too; it
    // is another SQLite database; or it is a folder or a disk. A terminal, a pipe or a
    // character device (/dev/stdout) takes the rows directly, with no temporary file.
    static QString refusal(const QString &recordPath, const QString &outputPath);

    // "2026-12-22T05:49:12Z": the UTC second `utcMilliseconds` falls in.
    static std::string utcText(std::int64_t utcMilliseconds);

private:
    class Writer;

    State fail(const QString &error);
    // Puts the written file in place; false when it could not be.
    bool finishFile();
    // Drops the file, leaving nothing under the name.
    void discardFile();
    // The runs' input labels, for the seconds of the runs overlapping [fromUtc, toUtc).
    void readInputs(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds);
    // What was looked for and found nothing, and what the record holds instead.
    QString nothingFound() const;

    const RecordReader &m_reader;
    Request m_request;
    QString m_outputPath;
    State m_state = State::NotBegun;
    QString m_error;
    // A QSaveFile, or for a terminal, pipe or device a plain QFile.
    std::unique_ptr<QFileDevice> m_file;
    std::unique_ptr<Writer> m_writer;
    bool m_headerWritten = false;
    // The next slice reads from here on: every row before it has been written, none after.
    std::int64_t m_cursorUtcMilliseconds = 0;
    std::int64_t m_rowsWritten = 0;
    std::map<std::int64_t, QString> m_inputs; // run → its input's label
    // The recorded part of the span, for progress().
    std::int64_t m_recordedFromUtcMilliseconds = 0;
    std::int64_t m_recordedToUtcMilliseconds = 0;
};
