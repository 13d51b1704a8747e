#pragma once

#include "ThresholdSuggestion.h"

#include <QDialog>

#include <optional>

class MeasurementSession;
class QChartView;
class QLabel;
class QPushButton;
class SuggestionListener;

// Listens to the running measurement as the console's suggestion does, suggests detector
// settings and shows why: the report, the count at every threshold with the steady stretch
// and the chosen levels, the depths of the pulses seen and which way they go. Nothing changes
// until the user presses Accept, which hands over the settings for the threshold, dead band and
// sampling step fields and the inversion, confident or not (a verdict short of confident is
// said beside the button).
class SuggestionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SuggestionDialog(MeasurementSession &session, QWidget *parent = nullptr);

    // The last analysis, once the listening has finished.
    const std::optional<ThresholdSuggestion::Result> &result() const;
    QLabel *progressLabel() const { return m_progress; }
    QLabel *reportLabel() const { return m_report; }
    QLabel *polarityLabel() const { return m_polarity; }
    // Beside Accept: says when the verdict is short of confident.
    QLabel *verdictNoteLabel() const { return m_verdictNote; }
    // The count at every threshold 0–255 (series "curve", "plateau", "threshold", "lowerLevel",
    // "upperLevel"), and the pulses' depths (series "depths").
    QChartView *curveView() const { return m_curveView; }
    QChartView *depthView() const { return m_depthView; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *listenAgainButton() const { return m_listenAgain; }

    // The highest count the curve's axis shows: three times the steady count (or the pulses
    // seen), at least 10, so that the plateau stands out from the noise counts near the
    // baseline, which run into the thousands.
    static std::int64_t countAxisTop(const ThresholdSuggestion::Result &result);

signals:
    void settingsAccepted(const ThresholdSuggestion::Settings &settings);

private:
    void listen();
    void showProgress(qint64 secondsHeard, std::size_t pulsesSeen);
    void showResult(const ThresholdSuggestion::Result &result);
    void drawCurve(const ThresholdSuggestion::Result &result);
    void drawDepths(const ThresholdSuggestion::Result &result);

    SuggestionListener *m_listener = nullptr;
    QLabel *m_progress = nullptr;
    QLabel *m_report = nullptr;
    QLabel *m_polarity = nullptr;
    QLabel *m_verdictNote = nullptr;
    QChartView *m_curveView = nullptr;
    QChartView *m_depthView = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_listenAgain = nullptr;
};
