#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>

struct MeterOptions;

// One row of the command line's table, in which the meter's options and the station's are
// written alike: the option's name, the name of its value (none for a flag), its help line, how
// its value is read and where it goes, and the modes that have no use for it.
struct CommandLineOption
{
    // The modes that refuse an option they have no use for.
    enum Refusal : unsigned {
        NotInWindow = 1,       // a console setting: the window has its fields and menus for it
        NotWhenSuggesting = 2, // the suggestion only listens
        NotWhenExporting = 4,  // the export measures nothing
    };

    // Reads the text given for the option `name` as a value, or says why it cannot, naming it.
    template <typename T>
    using Reader = std::function<std::optional<T>(const QString &name, const QString &text, QString *why)>;
    // Puts a value where it goes.
    template <typename T>
    using Target = std::function<void(MeterOptions &, T)>;

    QString name;
    QString valueName; // empty for a flag
    QString help;
    unsigned refusals = 0;
    // Reads the option's text into the options; returns why it cannot be used, or "".
    std::function<QString(const QString &text, MeterOptions &options)> read;

    template <typename T>
    static CommandLineOption value(QString name, QString valueName, QString help, Reader<T> reader, Target<T> target,
                                   unsigned refusals = 0)
    {
        CommandLineOption option{std::move(name), std::move(valueName), std::move(help), refusals, {}};
        option.read = [reader = std::move(reader), target = std::move(target),
                       name = option.name](const QString &text, MeterOptions &options) -> QString {
            QString why;
            std::optional<T> value = reader(name, text, &why);
            if (!value)
                return why;
            target(options, std::move(*value));
            return {};
        };
        return option;
    }
    // An option without a value: true when given.
    static CommandLineOption flag(QString name, QString help, Target<bool> target, unsigned refusals = 0)
    {
        CommandLineOption option{std::move(name), QString(), std::move(help), refusals, {}};
        option.read = [target = std::move(target)](const QString &, MeterOptions &options) -> QString {
            target(options, true);
            return {};
        };
        return option;
    }

    // The readers the table shares. Any text; a text that is not empty ("--NAME needs WHAT.",
    // trimmed of blanks first when `trimmed`); a finite number; a whole number from `lowest` to
    // `highest`; a file name that names the same file through Qt's UTF-8 file names (and, when
    // `readable`, a file that can be read).
    static Reader<QString> anyText();
    static Reader<QString> textNeeding(QString what, bool trimmed = false);
    static Reader<double> number();
    static Reader<int> wholeNumber(int lowest, int highest);
    static Reader<QString> fileName(bool readable);
};
