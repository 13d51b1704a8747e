#pragma once

#include <QFont>
#include <QStringList>

// The faces of the measurement window: Japanese Gothic, the classic Windows names first, then
// the free equivalents that a Linux desktop has.
namespace WindowFonts {

inline QFont gothic9()
{
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"),
                      QStringLiteral("IPAexGothic"), QStringLiteral("Noto Sans Mono CJK JP"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    return font;
}

inline QFont proportionalGothic12Bold()
{
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("IPAexGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSize(12);
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace WindowFonts
