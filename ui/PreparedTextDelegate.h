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

private:
    // The texts laid out so far, forgotten all at once past `mostPrepared` (the figures of a
    // long run do not repeat much).
    static constexpr qsizetype mostPrepared = 500;
    mutable QHash<QString, QStaticText> m_prepared;
    mutable QFont m_font; // the one they were laid out in
};
