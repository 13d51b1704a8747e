#include "CommandLineOption.h"

#include "ArgumentText.h"

#include <QFileInfo>

#include <cmath>

CommandLineOption::Reader<QString> CommandLineOption::anyText()
{
    return [](const QString &, const QString &text, QString *) { return std::optional<QString>(text); };
}

CommandLineOption::Reader<QString> CommandLineOption::textNeeding(QString what, bool trimmed)
{
    return [what = std::move(what), trimmed](const QString &name, const QString &text,
                                             QString *why) -> std::optional<QString> {
        if ((trimmed ? text.trimmed() : text).isEmpty()) {
            *why = QStringLiteral("--%1 needs %2.").arg(name, what);
            return std::nullopt;
        }
        return text;
    };
}

CommandLineOption::Reader<double> CommandLineOption::number()
{
    return [](const QString &name, const QString &text, QString *why) -> std::optional<double> {
        bool ok = false;
        const double value = ArgumentText::number(text).toDouble(&ok);
        // QString::toDouble() also takes "inf" and "nan", which are no number of anything.
        if (!ok || !std::isfinite(value)) {
            *why = QStringLiteral("--%1 needs a number, not \"%2\".").arg(name, text);
            return std::nullopt;
        }
        return value;
    };
}

CommandLineOption::Reader<int> CommandLineOption::wholeNumber(int lowest, int highest)
{
    return [lowest, highest](const QString &name, const QString &text, QString *why) -> std::optional<int> {
        bool ok = false;
        const int value = ArgumentText::number(text).toInt(&ok);
        if (!ok || value < lowest || value > highest) {
            *why = QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\".")
                       .arg(name)
                       .arg(lowest)
                       .arg(highest)
                       .arg(text);
            return std::nullopt;
        }
        return value;
    };
}

CommandLineOption::Reader<QString> CommandLineOption::fileName(bool readable)
{
    return [readable](const QString &name, const QString &text, QString *why) -> std::optional<QString> {
        // Qt's file names are UTF-8 text: a name that is not (a Latin-1 or Shift-JIS one) would
        // silently name another file.
        if (!ArgumentText::isUtf8(text)) {
            *why = QStringLiteral("--%1: the file name \"%2\" is not UTF-8; give it a UTF-8 name.")
                       .arg(name, QString::fromLocal8Bit(ArgumentText::bytes(text)));
            return std::nullopt;
        }
        if (readable && (!QFileInfo(text).isFile() || !QFileInfo(text).isReadable())) {
            *why = QStringLiteral("--%1: cannot read %2.").arg(name, text);
            return std::nullopt;
        }
        return text;
    };
}
