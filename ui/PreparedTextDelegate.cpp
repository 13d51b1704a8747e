#include "PreparedTextDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

void PreparedTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    cell.text.clear();
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The background, any decoration and the focus as the style draws them, then the text in
    // the place the style gives a cell's text.
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    if (text.isEmpty())
        return;
    cell.features |= QStyleOptionViewItem::HasDisplay;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    const QStaticText &laidOut = prepared(text, cell.font);
    // Text margins as the style keeps them on either side of a cell's text.
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect inside = area.adjusted(textMargin, 0, -textMargin, 0);
    // Placed as the style places a line it lays out across the cell: its box, whole pixels
    // high, aligned in the cell; the line within it at the fraction of a pixel its alignment
    // leaves.
    const QSizeF size = laidOut.size();
    const Qt::Alignment alignment = QStyle::visualAlignment(cell.direction, cell.displayAlignment);
    const QRect box = QStyle::alignedRect(cell.direction, cell.displayAlignment,
                                          QSize(inside.width(), int(size.height())), inside);
    double x = box.left();
    if (alignment & Qt::AlignRight)
        x += inside.width() - size.width();
    else if (alignment & Qt::AlignHCenter)
        x += (inside.width() - size.width()) / 2.0;
    painter->save();
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : !(cell.state & QStyle::State_Active) ? QPalette::Inactive
                                                                              : QPalette::Normal;
    painter->setPen(cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                  : QPalette::Text));
    painter->setFont(cell.font);
    painter->drawStaticText(QPointF(x, box.top()), laidOut);
    painter->restore();
}

QSizeF PreparedTextDelegate::textSize(const QString &text, const QFont &font) const
{
    return prepared(text, font).size();
}

const QStaticText &PreparedTextDelegate::prepared(const QString &text, const QFont &font) const
{
    // Texts laid out in another font are laid out again.
    if (font != m_font) {
        m_prepared.clear();
        m_font = font;
    }
    auto found = m_prepared.find(text);
    if (found == m_prepared.end()) {
        if (m_prepared.size() >= mostPrepared)
            m_prepared.clear();
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.prepare(QTransform(), font);
        found = m_prepared.insert(text, laidOut);
    }
    return *found;
}
