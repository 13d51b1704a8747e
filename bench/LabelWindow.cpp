// A second start-up reference: a Qt Widgets window that shows one line of Japanese text in
// the default font. Beside the empty window it shows what the font machinery (font database,
// fallback to a CJK face, glyph rendering) costs any window with text.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel window(QString::fromUtf8("経過時間(Sec)"));
    window.show();
    return app.exec();
}
