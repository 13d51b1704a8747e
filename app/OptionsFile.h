#pragma once

#include "CommandLineOption.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// An options file as editors write it, read as arguments that follow the command line's: one
// option a line, as --option or --option=value (or --option with its value on the next line,
// as on a command line), UTF-8 with or without a byte-order mark, LF or CRLF line ends, lines of
// any length. Blank lines and lines whose first non-blank character is # are skipped, and
// blanks around a line are dropped. No shell reads it: quotes, $, ~ and * are taken as written.
class OptionsFile
{
public:
    // Reads `path` against the options of `table`; or nothing, with what cannot be read and
    // the line it is on, in `error`.
    static std::optional<OptionsFile> read(const QString &path, const QList<CommandLineOption> &table, QString *error);

    // The file's options as command-line arguments.
    const QStringList &arguments() const { return m_arguments; }
    // `message` about the option `name`, said with the line of the file it came from when it did.
    QString locate(const QString &name, const QString &message) const;

private:
    QString m_path;
    QStringList m_arguments;
    QHash<QString, int> m_lines; // option name → line number, from 1
};
