#pragma once

#include "Reading.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include <optional>
#include <utility>

class IntervalListener;
class MeasurementSession;
class RecordFigures;
class StationWatch;

// View → Net rate and dose…: beside the gross rates of the measurement window, the net rate
// of each averaging window above the learned background with its decision threshold and
// detection limit (ISO 11929-1), the rise alarm's expected delays, the dead time the
// intervals between counts show, the dose received (today,
// this month, this year, since a start date that a reset only moves), and the spot check that
// averages from Start until a chosen precision.
class FiguresWindow : public QWidget
{
    Q_OBJECT

public:
    // `figures` may be null (no record): then there is no background and no dose received.
    FiguresWindow(MeasurementSession *session, const StationWatch *watch, RecordFigures *figures,
                  const IntervalListener *intervals, QWidget *parent = nullptr);

    QLabel *backgroundLabel() const { return m_background; }
    // Rows 1, 5, 15 and 60 minutes; columns net rate, decision threshold, detection limit, verdict.
    QTableWidget *netTable() const { return m_net; }
    QLabel *riseLabel() const { return m_rise; }
    // The dead time the intervals between counts show, beside the one in use.
    QLabel *deadTimeLabel() const { return m_deadTime; }
    // Rows today, this month, this year, since the start date; columns dose, missing hours.
    QTableWidget *doseTable() const { return m_dose; }
    QPushButton *startDateButton() const { return m_startDate; }
    QPushButton *backgroundSpanButton() const { return m_backgroundSpan; }
    // "Off", ±50 % … ±1 %.
    QComboBox *precisionBox() const { return m_precision; }
    QLabel *precisionLabel() const { return m_precisionState; }

    // The start date of "since" as the window keeps it (QSettings), 0 for none set.
    static std::int64_t savedStartUtcMilliseconds();
    // Moves the start date to `utcMilliseconds`, keeps it and reads the record again.
    void setStartDate(std::int64_t utcMilliseconds);
    // The span the user marked as the background, [from, to), as the window keeps it; none
    // for the last days.
    static std::optional<std::pair<std::int64_t, std::int64_t>> savedBackgroundSpan();
    // Learns the background from `span` from now on (none: from the last days), and keeps it.
    void setBackgroundSpan(const std::optional<std::pair<std::int64_t, std::int64_t>> &span);

signals:
    // The precision asked for was reached: the measurement has been stopped.
    void precisionReached(const QString &message);

private:
    void showReading(const Reading &reading);
    void showDose();
    void judgePrecision(const Reading &reading);

    MeasurementSession *m_session;
    const StationWatch *m_watch;
    QPointer<RecordFigures> m_figures;
    QLabel *m_background;
    QTableWidget *m_net;
    QLabel *m_rise;
    const IntervalListener *m_intervals;
    QLabel *m_deadTime;
    QTableWidget *m_dose;
    QPushButton *m_startDate;
    QPushButton *m_backgroundSpan;
    QComboBox *m_precision;
    QLabel *m_precisionState;
    bool m_precisionSaid = false;
};
