#pragma once

#include <QWidget>

class MeasurementSession;
class QLineSeries;
class QTableWidget;
struct Reading;

// A window of Qt's own table and two charts that follows the live readings as the history
// window does, with no more than Qt's widgets do themselves: the table's fifteen cells hold the
// history window's texts, drawn by the table's own delegate, and each chart a step line of
// closed bins with its 95 % band, then the last minute's rate or dose as the open bin with its
// band, on fixed axes. What it costs beside the measurement window is the floor for the history
// window's live cost with the widgets it is built from.
class BareHistoryWindow : public QWidget
{
public:
    explicit BareHistoryWindow(const MeasurementSession &session);

private:
    // A chart's open bin: its value and the ends of its band.
    struct OpenBin
    {
        QLineSeries *value = nullptr;
        QLineSeries *upper = nullptr;
        QLineSeries *lower = nullptr;
    };

    void follow(const Reading &reading);

    QTableWidget *m_table = nullptr;
    OpenBin m_openRate; // counts per minute
    OpenBin m_openDose; // µSv/h
};
