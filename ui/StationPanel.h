#pragma once

#include "Reading.h"

#include <QLabel>
#include <QWidget>

#include <array>

class QGridLayout;

// The station panel under the measurement window's client area (View → Details): the
// averages over 1, 5, 15 and 60 minutes and since Start in CPM and µSv/h with their 95 %
// intervals, the dead-time corrected rate and dose, and in words the alarms, the tube's
// health, the record and the click. Every row is there from the start and one line high,
// whatever it says, so the window never changes its height as the texts change; a text too
// long for its line ends in "…" and is shown in full in its tool tip.
class StationPanel : public QWidget
{
    Q_OBJECT

public:
    // The rows of the averages: 1, 5, 15, 60 minutes, since Start; and their columns, which
    // the dead-time corrected row shares: each figure, then the ends of its 95 % interval.
    static constexpr int averageRows = 5;
    enum Column { CountRate = 1, CountRateInterval = 2, Dose = 3, DoseInterval = 4, Counts = 5 };
    static constexpr std::array<Column, 5> columns{CountRate, CountRateInterval, Dose, DoseInterval, Counts};

    explicit StationPanel(QWidget *parent = nullptr);

    // The averages and the dead-time correction of `reading`.
    void showReading(const Reading &reading);
    // The alarms in words: "" for none; and the tube's problems, "" for none.
    void showAlarms(const QString &text, bool raised);
    void showHealth(const QString &text, bool problem);
    void showRecord(const QString &text, bool problem);
    void showClick(const QString &text, bool problem);

    // A further figure of the station on a line of its own, below the others: `name` on its
    // left, the returned label for its value. Each line keeps the panel's one-line height.
    QLabel *addLine(const QString &name);

    // The average cell of `row` (0 … averageRows − 1) and `column`; the counts cell gives the
    // counted seconds in its tool tip.
    QLabel *averageCell(int row, Column column) const;
    // The corrected rate and dose with their intervals, and τ in the counts column.
    QLabel *deadTimeCell(Column column) const;
    QLabel *alarmLine() const { return m_alarms; }
    QLabel *healthLine() const { return m_health; }
    QLabel *recordLine() const { return m_record; }
    QLabel *clickLine() const { return m_click; }

private:
    // A row of the table: its name and its value cells.
    using Row = std::array<QLabel *, columns.size() + 1>;
    Row addTableRow(const QString &name);
    static void setLineText(QLabel *line, const QString &text, bool marked, const QColor &markColour);

    QGridLayout *m_grid = nullptr;
    std::array<Row, averageRows> m_averages{};
    Row m_deadTime{};
    QLabel *m_alarms = nullptr;
    QLabel *m_health = nullptr;
    QLabel *m_record = nullptr;
    QLabel *m_click = nullptr;
};
