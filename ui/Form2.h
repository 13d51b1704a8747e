#pragma once

#include "MeasurementState.h"

#include <QImage>
#include <QWidget>

// The test plot window: shows the last plotted buffer until the next test replaces it.
//
// The plot is drawn into an image that the window paints from, so it survives being covered
// by other windows.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    explicit Form2(QWidget *parent = nullptr);

    // Clears the drawing and plots `state`'s buffer with its detector levels.
    void plot(const MeasurementState &state);
    const QImage &drawing() const { return m_drawing; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_drawing;
};
