/*
 * Writes the seconds or minutes of a record as CSV in slices, so a caller can do other work
 * between them. begin() checks and opens the output, writeSome() is then called until the state is
 * no longer Writing, and write() runs both in one go. Rows pass from the reader's callbacks
 * through Writer, which formats them into a text buffer, to the file. The state, the error and the
 * cursor for the next slice stay in the exporter between calls. refusal() keeps the output from
 * being the record or a file beside it.
 */
#include "CsvExporter.h"

#include "RateAverages.h"
#include "RecordReader.h"
#include "RecordSchema.h"
#include "SoundFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>

#include <sys/stat.h>

namespace {

constexpr double samplesPerSecond = SoundFormat::samplesPerSecond;
// Written out once this much is buffered.
constexpr std::size_t chunkBytes = 1 << 20;

// The files SQLite keeps beside a database while it writes: its log, the log's index, and
// the rollback journal.
const char *const companionSuffixes[] = {"", "-wal", "-shm", "-journal"};

// The file `path` names once its symbolic links are followed, as QSaveFile follows them,
// spelt canonically (absolute, with no link, "." or ".." in its folders), also when it does
// not exist yet.
QString resolvedPath(const QString &path)
{
    QFileInfo info(path);
    // The bound ends the walk when links form a ring, such as a to b and back to a.
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    if (info.exists())
        return info.canonicalFilePath();
    // A file yet to be created has no canonical path, so its folder is resolved and the name
    // added: "out/../new.csv" seen from /home/data becomes "/home/data/new.csv". The folder's
    // canonical path is empty when the folder does not exist either, and the plain absolute one
    // then stands in.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

// Follows symbolic links, as stat() does, so the answer is about the target. Nothing is returned
// when stat() fails, a missing file included.
std::optional<struct stat> fileStatus(const QString &path)
{
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// Device and inode together name one file whatever its path, so two hard links compare equal. The
// inode alone would not do, as another file system can use the same number.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString &path)
{
    const std::optional<struct stat> status = fileStatus(path);
    if (!status)
        return std::nullopt;
    return std::pair{status->st_dev, status->st_ino};
}

// A terminal, a pipe or a device like /dev/null takes the rows as they come: there is no file
// to put in place at the end, and a temporary one beside it would take the device's name.
bool takesRowsDirectly(const QString &path)
{
    const std::optional<struct stat> status = fileStatus(path);
    return status && (S_ISCHR(status->st_mode) || S_ISFIFO(status->st_mode) || S_ISSOCK(status->st_mode));
}

} // namespace

// The CSV text being written, flushed to the file in chunks.
class CsvExporter::Writer
{
public:
    explicit Writer(QFileDevice &file)
        : m_file(file)
    {
        // The room beyond one chunk lets the row that crosses the limit usually fit without moving
        // the buffer; a longer row just makes it grow.
        m_text.reserve(chunkBytes + 4096);
    }

    // Appends without quoting, so it is for text that needs none, such as a time or a finished
    // header row; free text goes through text().
    void raw(std::string_view text) { m_text.append(text); }
    void separator() { m_text.push_back(','); }
    void endRow()
    {
        m_text.append("\r\n");
        // The size is checked at row ends, so the buffer may pass the limit by part of a row. A
        // failed flush is not reported here: it stays in m_failed, which writeSome() asks for
        // after each row.
        if (m_text.size() >= chunkBytes)
            flush();
    }

    void integer(std::int64_t value)
    {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters. to_chars writes no
        // terminating zero, hence the append up to `end`.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_text.append(digits, end);
    }
    // A value the meter computed in single precision, in the shortest text that reads back
    // as the same value ("0.005", "17.142857").
    void single(double value)
    {
        char digits[32];
        // The cast to float picks the shortest text for single precision. Without it, 0.005 held
        // as a float and widened to double would come out as 0.004999999888241291.
        const auto end = std::to_chars(digits, digits + sizeof digits, float(value)).ptr;
        m_text.append(digits, end);
    }
    // to_chars knows no locale, so the decimal point stays "." and cannot turn into a comma that
    // would split the field.
    void fixed(double value, int decimals)
    {
        char digits[64];
        const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
        m_text.append(digits, end);
    }
    // Free text: quoted when it holds a separator, a quote or a line end; and a leading
    // character a spreadsheet would take for a formula gets an apostrophe before it, so a
    // file name never runs as one.
    void text(const QString &value)
    {
        // Testing single bytes works on UTF-8, since the bytes of a character outside ASCII are
        // all 0x80 or above and cannot match a comma, a quote or a line end.
        QByteArray bytes = value.toUtf8();
        // Done before the quoting test, so the apostrophe lands inside the quotes: =a,b becomes
        // "'=a,b". Numbers do not pass through here, so a negative one keeps its plain minus sign.
        if (!bytes.isEmpty() && QByteArrayView("=+-@\t\r").contains(bytes.front()))
            bytes.prepend('\'');
        const bool quoted = bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n');
        if (!quoted) {
            m_text.append(bytes.constData(), std::size_t(bytes.size()));
            return;
        }
        m_text.push_back('"');
        // A quote inside a quoted field is doubled: Mic "A", left becomes "Mic ""A"", left".
        for (const char c : bytes) {
            if (c == '"')
                m_text.push_back('"');
            m_text.push_back(c);
        }
        m_text.push_back('"');
    }

    // Appends the 15 fields in the order of secondsHeader; a column added or moved here must be
    // changed there too. A missing dose or sensitivity leaves its field empty but keeps its
    // separators, so later columns do not shift.
    void second(const RecordReader::Second &second, const QString &input)
    {
        const QString source = QString::fromLatin1(sourceKindName(second.source));
        raw(CsvExporter::utcText(second.endedUtcMilliseconds));
        separator();
        integer(second.runId);
        separator();
        text(source);
        separator();
        text(input);
        separator();
        integer(second.elapsedSeconds);
        separator();
        integer(second.pulses);
        separator();
        integer(second.totalCount);
        separator();
        single(second.countsPerMinute);
        separator();
        if (second.doseMicrosievertsPerHour)
            single(*second.doseMicrosievertsPerHour);
        separator();
        integer(second.counted ? 1 : 0);
        separator();
        integer(second.threshold);
        separator();
        integer(second.deadBand);
        separator();
        integer(second.sampleStep);
        separator();
        if (second.sensitivity)
            single(*second.sensitivity);
        separator();
        integer(second.samplesLost);
        endRow();
    }

    // Appends the nine fields in the order of minutesHeader. Both branches of the rate put out two
    // separators, so the dose stays in its column with or without a rate.
    void minute(const RecordReader::Bin &minute)
    {
        const QString source = QString::fromLatin1(sourceKindName(minute.source));
        raw(CsvExporter::utcText(minute.startUtcMilliseconds));
        separator();
        text(source);
        separator();
        integer(minute.countedSeconds);
        separator();
        integer(minute.counts);
        separator();
        // A minute without a counted second has no rate: its rate fields stay empty.
        if (minute.countedSeconds > 0) {
            const RateAverages::Average rate = RateAverages::average(minute.counts, minute.countedSeconds);
            fixed(rate.countsPerMinute(), 2);
            separator();
            // The bounds are per second and the columns per minute: a bound of 0.5 is written as
            // 30.00.
            fixed(rate.lower95() * 60.0, 2);
            separator();
            fixed(rate.upper95() * 60.0, 2);
        } else {
            separator();
            separator();
        }
        separator();
        // The mean over the seconds that have a dose, not over the whole minute. With no such
        // second the field stays empty, which also avoids dividing by zero.
        if (minute.doseSeconds > 0)
            fixed(minute.doseSum / double(minute.doseSeconds), 5);
        separator();
        fixed(double(minute.samplesLost) / samplesPerSecond, 2);
        endRow();
    }

    // A short write is tried on from where it stopped: the next attempt fails with the reason
    // (a full disk, a file-size limit), which the error then names.
    bool flush()
    {
        // If 600 of 1000 bytes are taken, the next turn offers the remaining 400 from offset 600.
        // Once m_failed is set the loop is not entered again, so nothing is written after a gap.
        for (std::size_t done = 0; !m_failed && done < m_text.size();) {
            const qint64 written = m_file.write(m_text.data() + done, qint64(m_text.size() - done));
            if (written <= 0)
                m_failed = true;
            else
                done += std::size_t(written);
        }
        // The text goes even after a failure, since the export then ends and its file is dropped.
        m_text.clear();
        return !m_failed;
    }
    bool failed() const { return m_failed; }

private:
    // Not owned: the exporter holds the file and must destroy the writer first.
    QFileDevice &m_file;
    std::string m_text;
    bool m_failed = false;
};

// The column order is tied to Writer::second().
const char *const CsvExporter::secondsHeader = "time_utc,run,source,input,elapsed_s,pulses,total_count,cpm,"
                                               "dose_usv_h,counted,threshold,dead_band,sample_step,sensitivity,"
                                               "samples_lost";
// The column order is tied to Writer::minute().
const char *const CsvExporter::minutesHeader = "minute_utc,source,counted_seconds,counts,cpm,cpm_low95,cpm_high95,"
                                               "dose_usv_h,seconds_lost";

// Opens nothing and checks nothing; that waits for begin(). The cursor starts at the beginning of
// the requested span.
CsvExporter::CsvExporter(const RecordReader &reader, const Request &request, const QString &outputPath)
    : m_reader(reader)
    , m_request(request)
    , m_outputPath(outputPath)
    , m_cursorUtcMilliseconds(request.fromUtcMilliseconds)
{
}

// The save file, unless committed, removes its temporary file as it goes.
CsvExporter::~CsvExporter() = default;

// The one way into Failed. Callers put the file's error string into the message before the call,
// because discardFile() destroys the file that holds it.
CsvExporter::State CsvExporter::fail(const QString &error)
{
    m_error = error;
    discardFile();
    m_state = State::Failed;
    return m_state;
}

CsvExporter::State CsvExporter::begin()
{
    // Runs once: a later call, or one after cancel(), changes nothing and returns the state as it
    // is.
    if (m_state != State::NotBegun)
        return m_state;
    // Comes before any open, so a refused output is left untouched.
    m_error = refusal(m_reader.path(), m_outputPath);
    if (!m_error.isEmpty()) {
        m_state = State::Refused;
        return m_state;
    }
    if (takesRowsDirectly(m_outputPath)) {
        m_file = std::make_unique<QFile>(m_outputPath);
        // Unbuffered, so that a write error shows in the write itself and not at closing, when the
        // rows would already count as written.
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return fail(tr("cannot write %1: %2").arg(m_outputPath, m_file->errorString()));
    } else {
        m_file = std::make_unique<QSaveFile>(m_outputPath);
        if (!m_file->open(QIODevice::WriteOnly))
            return fail(tr("cannot write %1: %2").arg(m_outputPath, m_file->errorString()));
    }
    m_writer = std::make_unique<Writer>(*m_file);

    // The requested span is cut to what is recorded, or an open-ended request would keep
    // progress() near zero. The + 1 makes the last recorded time an exclusive end. With nothing
    // recorded both bounds stay 0.
    if (const auto extent = m_reader.extent(m_request.source)) {
        m_recordedFromUtcMilliseconds = std::max(m_request.fromUtcMilliseconds, extent->first);
        m_recordedToUtcMilliseconds = std::min(m_request.toUtcMilliseconds, extent->second + 1);
    }
    // The input's label is the run's; the runs of the span are few.
    if (m_request.rows == Rows::Seconds)
        readInputs(m_request.fromUtcMilliseconds, m_request.toUtcMilliseconds);
    m_state = State::Writing;
    return m_state;
}

// Adds to the labels already known, so it can be called again for a run that appears during the
// export.
void CsvExporter::readInputs(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds)
{
    for (const RecordReader::Run &run : m_reader.runs(fromUtcMilliseconds, toUtcMilliseconds, m_request.source))
        m_inputs[run.id] = run.inputLabel;
}

CsvExporter::State CsvExporter::writeSome(std::int64_t rows)
{
    if (m_state != State::Writing)
        return m_state;
    // With 0, a first row later than the cursor would end the slice before anything was written.
    rows = std::max<std::int64_t>(rows, 1);
    // A slice ends before the first row of a later time than its last: the next one begins
    // at that time, so rows of one millisecond are never split, lost or written twice.
    std::int64_t written = 0;
    // Holds the time of the last row written; full() lets further rows of that time through even
    // when the slice has its number.
    std::int64_t lastTime = m_cursorUtcMilliseconds;
    bool more = false;
    // True when the row at `time` belongs to the next slice. With rows = 2 and times 1000, 2000,
    // 2000, 3000, the third row is still written as it shares its time with the second; the fourth
    // sets the cursor to 3000 and stops the reading.
    const auto full = [&](std::int64_t time) {
        if (written < rows || time == lastTime)
            return false;
        m_cursorUtcMilliseconds = time;
        more = true;
        return true;
    };
    // The header only with a first row, so that an export that finds nothing writes nothing,
    // not even to a pipe.
    const auto header = [this] {
        if (m_headerWritten)
            return;
        // A member and not a local, so that later slices do not repeat the header.
        m_headerWritten = true;
        m_writer->raw("\xEF\xBB\xBF");
        m_writer->raw(m_request.rows == Rows::Seconds ? secondsHeader : minutesHeader);
        m_writer->endRow();
    };
    bool read = false;
    if (m_request.rows == Rows::Seconds) {
        read = m_reader.forEachSecond(m_cursorUtcMilliseconds, m_request.toUtcMilliseconds, m_request.source,
                                      [&](const RecordReader::Second &second) {
                                          if (full(second.endedUtcMilliseconds))
                                              return false;
                                          auto input = m_inputs.find(second.runId);
                                          if (input == m_inputs.end()) {
                                              // A run begun since the export did.
                                              readInputs(second.endedUtcMilliseconds,
                                                         second.endedUtcMilliseconds + 1);
                                              // Finds the label just read or, if the run was not
                                              // among those read, inserts an empty one. Either way
                                              // the iterator is valid, and the run's next second
                                              // finds its entry without another query.
                                              input = m_inputs.try_emplace(second.runId).first;
                                          }
                                          header();
                                          m_writer->second(second, input->second);
                                          ++written;
                                          lastTime = second.endedUtcMilliseconds;
                                          // Stops the reading at the first failed flush; the
                                          // reason is picked up below from the file.
                                          return !m_writer->failed();
                                      });
    } else {
        read = m_reader.forEachMinute(m_cursorUtcMilliseconds, m_request.toUtcMilliseconds, m_request.source,
                                      [&](const RecordReader::Bin &minute) {
                                          if (full(minute.startUtcMilliseconds))
                                              return false;
                                          header();
                                          m_writer->minute(minute);
                                          ++written;
                                          lastTime = minute.startUtcMilliseconds;
                                          return !m_writer->failed();
                                      });
    }
    // Added before the checks, so after a failure rowsWritten() still counts rows that were
    // formatted, though the file is gone.
    m_rowsWritten += written;
    if (!read)
        return fail(tr("cannot read the record: %1").arg(m_reader.lastError()));
    if (m_writer->failed())
        return fail(tr("cannot write %1: %2").arg(m_outputPath, m_file->errorString()));
    // A row is waiting at the cursor. Text not yet flushed stays in the writer for the next slice.
    if (more)
        return m_state;
    // Counts all slices. No header has gone out either, as it comes with a first row.
    if (m_rowsWritten == 0) {
        discardFile();
        m_error = nothingFound();
        m_state = State::Empty;
        return m_state;
    }
    // The buffer usually still holds the last part of the text, so it must be flushed before the
    // file takes its name; if that fails, finishFile() is not called.
    if (!m_writer->flush() || !finishFile())
        return fail(tr("cannot write %1: %2").arg(m_outputPath, m_file->errorString()));
    // The writer refers to the file, so it goes first.
    m_writer.reset();
    m_file.reset();
    m_state = State::Written;
    return m_state;
}

// Puts the message together from the rows and kind looked for, the span if one was given, and the
// reader's account of the record.
QString CsvExporter::nothingFound() const
{
    const QString kind = m_request.source ? QString::fromLatin1(sourceKindName(*m_request.source)) : QString();
    QString looked;
    if (m_request.rows == Rows::Seconds)
        looked = m_request.source ? tr("no seconds of %1 runs").arg(kind) : tr("no seconds of any run");
    else
        looked = m_request.source ? tr("no minutes of %1 runs").arg(kind) : tr("no minutes of any run");
    // A bound equal to the default of a fresh Request counts as not given and is left out of the
    // message.
    const bool from = m_request.fromUtcMilliseconds != Request().fromUtcMilliseconds;
    const bool to = m_request.toUtcMilliseconds != Request().toUtcMilliseconds;
    const QString fromText = QString::fromStdString(utcText(m_request.fromUtcMilliseconds));
    const QString toText = QString::fromStdString(utcText(m_request.toUtcMilliseconds));
    QString span;
    if (from && to)
        span = tr("from %1 to %2").arg(fromText, toText);
    else if (from)
        span = tr("from %1 on").arg(fromText);
    else if (to)
        span = tr("before %1").arg(toText);
    const QString holds = m_reader.describeHoldings();
    // One arg() call fills all the places at once, so a "%1" within the record's path is not taken
    // for a place to fill.
    return span.isEmpty() ? tr("nothing to export: the record %1 holds %2; %3").arg(m_reader.path(), looked, holds)
                          : tr("nothing to export: the record %1 holds %2 %3; %4")
                                .arg(m_reader.path(), looked, span, holds);
}

// A QSaveFile has to be committed and may not be closed, since its commit is what renames the
// temporary file. A plain QFile has nothing to rename and is just closed.
bool CsvExporter::finishFile()
{
    if (auto *saveFile = qobject_cast<QSaveFile *>(m_file.get()))
        return saveFile->commit();
    m_file->close();
    return m_file->error() == QFileDevice::NoError;
}

// May be called with no file open: the cast of a null pointer gives null and the resets do
// nothing. Rows already sent to a pipe or terminal cannot be taken back.
void CsvExporter::discardFile()
{
    if (auto *saveFile = qobject_cast<QSaveFile *>(m_file.get()))
        saveFile->cancelWriting();
    m_writer.reset();
    m_file.reset();
}

void CsvExporter::cancel()
{
    // A finished export keeps its outcome. Cancelling before begin() is allowed, and begin() then
    // returns Cancelled without opening anything.
    if (m_state != State::Writing && m_state != State::NotBegun)
        return;
    discardFile();
    m_state = State::Cancelled;
}

double CsvExporter::progress() const
{
    if (m_state == State::Written)
        return 1.0;
    // Before begin(), with nothing recorded, or with a span outside the record there is no length
    // to divide by.
    if (m_recordedToUtcMilliseconds <= m_recordedFromUtcMilliseconds)
        return 0.0;
    // The cursor moves at the end of a slice, so progress goes in steps. With 1000 to 11000
    // recorded and the cursor at 3500 it is 0.25.
    const double done = double(m_cursorUtcMilliseconds - m_recordedFromUtcMilliseconds)
                        / double(m_recordedToUtcMilliseconds - m_recordedFromUtcMilliseconds);
    // A request may start before the first recorded time, which gives a negative value until the
    // cursor gets there.
    return std::clamp(done, 0.0, 1.0);
}

// `error` must not be null; it is set in every case and is empty after Written. `rowsWritten` may
// be null.
CsvExporter::State CsvExporter::write(const RecordReader &reader, const Request &request, const QString &outputPath,
                                      QString *error, std::int64_t *rowsWritten)
{
    CsvExporter exporter(reader, request, outputPath);
    State state = exporter.begin();
    // With the largest count possible the slice never fills, so one call reaches the end.
    while (state == State::Writing)
        state = exporter.writeSome(std::numeric_limits<std::int64_t>::max());
    if (rowsWritten)
        *rowsWritten = exporter.rowsWritten();
    *error = exporter.error();
    return state;
}

// Returns the first reason found, or an empty string. Paths and file identities are both compared:
// a path also matches a log that does not exist yet, an identity also matches a hard link under
// another name.
QString CsvExporter::refusal(const QString &recordPath, const QString &outputPath)
{
    const QString output = resolvedPath(outputPath);
    const std::optional<std::pair<dev_t, ino_t>> outputIdentity = fileIdentity(output);
    // SQLite names its files after the record's path, once its links are followed; the
    // spelling as given is checked as well.
    for (const QString &record : {resolvedPath(recordPath), QFileInfo(recordPath).absoluteFilePath()}) {
        for (const char *suffix : companionSuffixes) {
            const QString file = record + QLatin1String(suffix);
            const bool same = resolvedPath(file) == output
                              || (outputIdentity && fileIdentity(file) == outputIdentity);
            // The empty suffix stands for the record itself, which has its own message.
            if (same && !*suffix)
                return tr("%1 is the record itself; the CSV needs a file of its own").arg(outputPath);
            if (same)
                return tr("%1 is one of the files SQLite keeps beside the record %2; the CSV needs a file of "
                          "its own")
                    .arg(outputPath, recordPath);
        }
    }
    // An output that does not exist yet is accepted. A pipe or terminal leaves here too, so the
    // read below does not wait on one.
    const std::optional<struct stat> status = fileStatus(output);
    if (!status || takesRowsDirectly(output))
        return QString();
    if (!S_ISREG(status->st_mode))
        return tr("%1 is not a file the CSV can be written to (a folder or a disk)").arg(outputPath);
    QFile existing(output);
    // An SQLite database starts with these 15 characters and a zero byte; the length of 16 takes
    // in the literal's own terminating zero. An empty file gives no bytes and is accepted.
    if (existing.open(QIODevice::ReadOnly) && existing.read(16) == QByteArrayView("SQLite format 3", 16))
        return tr("%1 is an SQLite database; the CSV is not written over it").arg(outputPath);
    return QString();
}

// Rounds down, also before 1970: 1500 gives 1970-01-01T00:00:01Z, and -1 gives
// 1969-12-31T23:59:59Z, because floor takes the day before and leaves 86399999 ms of it.
std::string CsvExporter::utcText(std::int64_t utcMilliseconds)
{
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds{utcMilliseconds}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(time - day)};
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                                     unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                                     int(clock.minutes().count()), int(clock.seconds().count()));
    return std::string(text, std::size_t(length));
}

