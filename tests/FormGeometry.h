#pragma once

#include "Form1.h"

#include <QRect>
#include <QWidget>

#include <vector>

// Where each of the window's own controls sits, in order: what a new part of the window must
// leave as it was.
inline std::vector<QRect> controlGeometries(const Form1 &window)
{
    std::vector<QRect> geometries;
    for (const QWidget *control : window.clientArea()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        geometries.push_back(control->geometry());
    return geometries;
}
