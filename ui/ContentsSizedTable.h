#pragma once

#include <QTableWidget>

// A table that asks to be as large as its cells, as one adjusted to its contents does, but
// asks its layout again only when told to (updateGeometry(), as its owner calls it when it has
// widened a column): a table that follows its contents lays its whole window out again for
// each cell whose text changes.
class ContentsSizedTable : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;

    // The cells, the headers and the frame; the scroll bars are expected off.
    QSize sizeHint() const override;
};
