#pragma once

#include <QCoreApplication>
#include <QString>

class QSqlDatabase;
class QSqlError;

// Why the record could not be opened or written, sorted into what a user can act on, with a
// phrase of our own for each common reason (a full disk, a limit of the process, permissions)
// rather than the library's English, which would otherwise sit inside a translated sentence.
struct RecordFault
{
    Q_DECLARE_TR_FUNCTIONS(RecordFault)

public:
    enum class Kind {
        Locked,          // another program holds the record: a hold-up, not a failure
        Full,            // no space left on the disk, or the disk quota used up
        FileSizeLimit,   // the process's file-size limit (ulimit -f, LimitFSIZE=)
        DescriptorLimit, // the process's or the system's limit on open files
        OutOfMemory,     // an allocation failed (ulimit -v, or the machine is out of memory)
        ReadOnly,        // the file or the file system may only be read
        PermissionDenied,
        IoError,         // the disk reported an input/output error
        Damaged,         // the file is not a readable database any more
        Refused,         // the file is not one to write into (not ours, newer, a folder…)
        Other,           // anything else: the library's own text, set apart in quotes
    };

    Kind kind = Kind::Other;
    // A phrase for the middle of a sentence, translated: "the disk is full".
    QString reason;

    // A failed SQLite call on `database`: its result code, and the system's errno behind it
    // where SQLite kept one (a write past the file-size limit is an I/O error to SQLite,
    // and only errno says it was EFBIG).
    static RecordFault ofSql(const QSqlError &error, int systemError);
    // The errno that SQLite's last failed system call on `database` left, or 0.
    static int systemErrorOf(const QSqlDatabase &database);
    // A failed system call of our own (opening, reading, probing the file), by its errno.
    static RecordFault ofSystem(int systemError);
    // Where SQLite could not open the file and kept no errno: whether it was the limit on
    // open files, found by trying to open one more.
    static RecordFault ofCannotOpen(const QSqlError &error);
    static RecordFault refused(const QString &reason) { return {Kind::Refused, reason}; }

    bool isHoldUp() const { return kind == Kind::Locked; }
};
