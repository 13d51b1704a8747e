#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

// Paints a view's one-line texts from text laid out once per distinct text, for a table whose
// cells change every second: the style lays a text out twice on each paint (to place it, then
// to draw it), and that was most of what such a table cost. The cell is otherwise drawn by
// the style as before; texts are shown whole, aligned as the item says.
class PreparedTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The size `text` takes laid out in `font`, from the layout paint() will draw it from: a
    // view that sizes its columns to their texts can tell whether a new text is wider than the
    // widest so far without the style measuring it.
    QSizeF textSize(const QString &text, const QFont &font) const;

private:
    const QStaticText &prepared(const QString &text, const QFont &font) const;

    // The texts laid out so far, forgotten all at once past `mostPrepared` (the figures of a
    // long run do not repeat much).
    static constexpr qsizetype mostPrepared = 500;
    mutable QHash<QString, QStaticText> m_prepared;
    mutable QFont m_font; // the one they were laid out in
};
