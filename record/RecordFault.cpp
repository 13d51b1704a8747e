/*
 * Turns a failed database or system call into a kind of fault and a translated phrase. ofSql goes
 * by SQLite's primary result code and, where that code is too coarse, by the errno that
 * systemErrorOf can fetch from the connection while it is still open; without a telling errno a
 * failed open ends in ofCannotOpen. ofSystem starts from an errno alone. They share kindOfErrno
 * for the sorting and make for the phrase, and a failure that fits no kind is quoted in the
 * library's or system's own words.
 */
#include "RecordFault.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Refused and Other have no fixed phrase and come back with an empty reason, so code that reports
// them builds the text itself. The switch has no default label, which lets a compiler warn about a
// kind left out.
RecordFault make(RecordFault::Kind kind)
{
    switch (kind) {
    case RecordFault::Kind::Locked:
        return {kind, RecordFault::tr("it is locked by another program")};
    case RecordFault::Kind::Full:
        return {kind, RecordFault::tr("the disk is full")};
    case RecordFault::Kind::FileSizeLimit:
        return {kind, RecordFault::tr("the file-size limit of this process was reached (ulimit -f, LimitFSIZE=)")};
    case RecordFault::Kind::DescriptorLimit:
        return {kind, RecordFault::tr("the limit on open files was reached (ulimit -n, LimitNOFILE=)")};
    case RecordFault::Kind::OutOfMemory:
        return {kind, RecordFault::tr("out of memory (or this process's memory limit was reached)")};
    case RecordFault::Kind::ReadOnly:
        return {kind, RecordFault::tr("the file or its disk is read-only")};
    case RecordFault::Kind::PermissionDenied:
        return {kind, RecordFault::tr("permission denied")};
    case RecordFault::Kind::IoError:
        return {kind, RecordFault::tr("the disk reported an input/output error")};
    case RecordFault::Kind::Damaged:
        return {kind, RecordFault::tr("the file is damaged")};
    case RecordFault::Kind::Refused:
    case RecordFault::Kind::Other:
        break;
    }
    return {kind, QString()};
}

// The reasons an errno can name, where it names one of them.
std::optional<RecordFault::Kind> kindOfErrno(int systemError)
{
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
        return RecordFault::Kind::Full;
    case EFBIG:
        return RecordFault::Kind::FileSizeLimit;
    case EMFILE:
    case ENFILE:
        return RecordFault::Kind::DescriptorLimit;
    case ENOMEM:
        return RecordFault::Kind::OutOfMemory;
    case EROFS:
        return RecordFault::Kind::ReadOnly;
    case EACCES:
    case EPERM:
        return RecordFault::Kind::PermissionDenied;
    case EIO:
        return RecordFault::Kind::IoError;
    // An errno of 0 lands here too, so callers may pass it unchecked and use their own fallback.
    default:
        return std::nullopt;
    }
}

} // namespace

RecordFault RecordFault::ofSql(const QSqlError &error, int systemError)
{
    // The driver gives SQLite's result code, primary or extended; the low byte is the primary.
    bool numeric = false;
    // An extended code keeps its detail above the low byte: a failed write is 778, or 3 * 256 +
    // 10, and the mask leaves 10, SQLITE_IOERR.
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    if (numeric) {
        switch (code) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return make(Kind::Locked);
        case SQLITE_FULL:
            return make(Kind::Full);
        case SQLITE_NOMEM:
            return make(Kind::OutOfMemory);
        case SQLITE_READONLY:
            return make(systemError == EACCES ? Kind::PermissionDenied : Kind::ReadOnly);
        case SQLITE_PERM:
            return make(Kind::PermissionDenied);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return make(Kind::Damaged);
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            // The errno is asked first because it is the more exact: EMFILE behind SQLITE_CANTOPEN
            // becomes DescriptorLimit, not a quoted message.
            if (const auto kind = kindOfErrno(systemError))
                return make(*kind);
            if (code == SQLITE_IOERR)
                return make(Kind::IoError);
            return ofCannotOpen(error);
        default:
            break;
        }
    }
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return {Kind::Other, tr("the database reported \u201c%1\u201d").arg(text.trimmed())};
}

int RecordFault::systemErrorOf(const QSqlDatabase &database)
{
    const QSqlDriver *driver = database.driver();
    if (!driver)
        return 0;
    const QVariant handle = driver->handle();
    // The type name is checked before the cast below, which would misread the handle of another
    // driver.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return 0;
    // The variant holds the pointer itself, so its data is a pointer to that pointer.
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    return connection ? sqlite3_system_errno(connection) : 0;
}

RecordFault RecordFault::ofSystem(int systemError)
{
    if (const auto kind = kindOfErrno(systemError))
        return make(*kind);
    return {Kind::Other, tr("the system reported \u201c%1\u201d").arg(QString::fromLocal8Bit(std::strerror(systemError)))};
}

RecordFault RecordFault::ofCannotOpen(const QSqlError &error)
{
    // Qt closes a connection that failed to open, and SQLite's errno goes with it.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // errno is read before any other call can change it. Other failures of the probe say nothing
    // about the limit and fall through to the quoted text.
    if (probe < 0 && (errno == EMFILE || errno == ENFILE))
        return make(Kind::DescriptorLimit);
    if (probe >= 0)
        ::close(probe);
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return {Kind::Other, tr("the database reported \u201c%1\u201d").arg(text.trimmed())};
}
