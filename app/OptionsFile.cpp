/*
 * Turns the lines of an options file into command-line arguments and keeps the line number of each
 * option. read goes through the file once, checks the option lines against the table and stops at
 * the first fault, which it words as path:line: reason. Values are passed on unjudged; locate lets
 * a later message about one point back to its line.
 */
#include "OptionsFile.h"

#include "ArgumentText.h"

#include <QFile>

#include <algorithm>

namespace {

const QByteArray byteOrderMark("\xEF\xBB\xBF");

} // namespace

std::optional<OptionsFile> OptionsFile::read(const QString &path, const QList<CommandLineOption> &table, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the options file %1: %2.").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // The mark would otherwise stand before the first line's -- or #, and that line would be
    // refused as no option.
    if (bytes.startsWith(byteOrderMark))
        bytes.remove(0, byteOrderMark.size());

    OptionsFile options;
    options.m_path = path;
    const auto fault = [&path, error](int line, const QString &why) {
        *error = QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(why);
        return std::nullopt;
    };
    const auto rowNamed = [&table](const QString &name) {
        return std::find_if(table.begin(), table.end(), [&name](const CommandLineOption &row) { return row.name == name; });
    };
    const QList<QByteArray> lines = bytes.split('\n');
    // The option whose value is the next line, and the line it is on.
    QString awaiting;
    int awaitingLine = 0;
    for (int index = 0; index < lines.size(); ++index) {
        const int number = index + 1;
        const QByteArray line = lines[index].trimmed(); // blanks, tabs and a CR line end
        // Skipped before the test for an awaited value, so blank and # lines may stand between an
        // option and its value. A value that begins with # has to follow an = instead.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Only a pointer is handed on below, without the length, so the text would end at the NUL
        // and the rest be lost.
        if (line.contains('\0'))
            return fault(number, QStringLiteral("the line holds a NUL byte, which no option takes."));
        const QString text = ArgumentText::fromArgument(line.constData());
        // Taken whole as the value, even when it begins with --.
        if (!awaiting.isEmpty()) {
            options.m_arguments << text;
            awaiting.clear();
            continue;
        }
        if (!text.startsWith(QLatin1String("--")))
            return fault(number, QStringLiteral("\"%1\" is not an option: write one option a line, as --option or "
                                                "--option=value.")
                                     .arg(text));
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        // In --mqtt-port=1883 the = is at 11, so mid(2, 9) gives mqtt-port; with no =, -1 takes
        // the rest. A later = belongs to the value.
        const QString name = text.mid(2, equals < 0 ? -1 : equals - 2);
        const auto row = rowNamed(name);
        if (row == table.end()) {
            const QString first = name.section(QLatin1Char(' '), 0, 0);
            // For "--mqtt-port 1883" the name is "mqtt-port 1883", which no row has, but its first
            // word is a row, so the message can show the right form.
            if (name.contains(QLatin1Char(' ')) && rowNamed(first) != table.end())
                return fault(number, QStringLiteral("write the option and its value as --%1=%2.")
                                         .arg(first, name.section(QLatin1Char(' '), 1).trimmed()));
            return fault(number, QStringLiteral("--%1 is no option of the meter (see kovarin --help).").arg(name));
        }
        if (name == QLatin1String("options-file"))
            return fault(number, QStringLiteral("an options file cannot name another one."));
        if (const auto earlier = options.m_lines.constFind(name); earlier != options.m_lines.constEnd())
            return fault(number, QStringLiteral("--%1 is given more than once (also on line %2).").arg(name).arg(*earlier));
        if (row->valueName.isEmpty() && equals >= 0)
            return fault(number, QStringLiteral("--%1 takes no value.").arg(name));
        options.m_lines.insert(name, number);
        options.m_arguments << text;
        // "--name=" counts as having a value, an empty one, and does not claim the next line.
        if (!row->valueName.isEmpty() && equals < 0) {
            awaiting = name;
            awaitingLine = number;
        }
    }
    // The fault is put on the option's own line, not on the last line of the file.
    if (!awaiting.isEmpty())
        return fault(awaitingLine, QStringLiteral("--%1 needs a value, after = or on the next line.").arg(awaiting));
    return options;
}

QString OptionsFile::locate(const QString &name, const QString &message) const
{
    const auto line = m_lines.constFind(name);
    return line == m_lines.constEnd() ? message : QStringLiteral("%1:%2: %3").arg(m_path).arg(*line).arg(message);
}
