/*
 * Adds the frame on both sides to the viewport's own size hint.
 */
#include "ContentsSizedTable.h"

QSize ContentsSizedTable::sizeHint() const
{
    const int frame = 2 * frameWidth();
    return viewportSizeHint() + QSize(frame, frame);
}
