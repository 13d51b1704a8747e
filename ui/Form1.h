#pragma once

#include "ClickPlayer.h"
#include "Form2.h"
#include "MeasurementSession.h"
#include "PulseView.h"
#include "RetryBackoff.h"
#include "SourceKind.h"
#include "Station.h"
#include "StationPanel.h"
#include "StationWatch.h"
#include "SuggestedFields.h"
#include "SuggestionDialog.h"
#include "TubePresets.h"
#include "WindowSettings.h"
#include "SuggestionListener.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <optional>

class CalibrationDialog;
class ChartWindows;
class FiguresWindow;
class HistoryWindow;
class RecordFigures;
class Recorder;
class SoundCardCapture;


// The measurement window, the station's face on a desktop: the settings the user types, the
// four results, Start and Stop, and the test box. It shows what its Station reports (the
// judged readings, the session's events, the record's problems) and forwards its events.
//
// A menu bar sits above the client area; the client area keeps its size and every control
// its place in it, so the window grows by the menu bar's height only.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    // `station` must outlive the window; closing the window shuts it down.
    explicit Form1(Station &station, QWidget *parent = nullptr);
    ~Form1() override;

    Station &station() { return m_station; }
    MeasurementSession &session() { return *m_session; }
    // The client area below the menu bar, parent of the 21 controls.
    QWidget *clientArea() const { return m_client; }
    QMenuBar *menuBar() const { return m_menuBar; }
    QMenu *fileMenu() const { return m_fileMenu; }
    // File → Exit: closes the window.
    QAction *exitAction() const { return m_exitAction; }
    QMenu *viewMenu() const { return m_viewMenu; }
    QMenu *settingsMenu() const { return m_settingsMenu; }
    QMenu *inputMenu() const { return m_inputMenu; }
    // The test plot window, once the first test has opened it.
    Form2 *testWindow() const { return m_form2; }

    // Tuning: Settings → Tube preset (one action per preset, then "custom"), Dead time…,
    // Invert input, Suggest detector settings…, Choose detector settings automatically…;
    // View → Pulse view.
    QList<QAction *> presetActions() const { return m_presets->actions(); }
    // Custom: the sensitivity and dead time as typed.
    QAction *customPresetAction() const { return m_customPreset; }
    QAction *deadTimeAction() const { return m_deadTimeAction; }
    // Settings → Sensitivity…: the sensitivity in the unit a kit or data sheet prints it in.
    QAction *sensitivityAction() const { return m_sensitivityAction; }
    QAction *invertAction() const { return m_invertAction; }
    QAction *suggestAction() const { return m_suggestAction; }
    QAction *autoSettingsAction() const { return m_autoSettingsAction; }
    QAction *pulseViewAction() const { return m_pulseViewAction; }
    // The windows those open, while they are open.
    SuggestionDialog *suggestionDialog() const { return m_suggestionDialog; }
    PulseView *pulseView() const { return m_pulseView; }
    // The tube's dead time in seconds, from a preset or typed in; absent: no correction.
    std::optional<double> deadTimeSeconds() const { return m_deadTimeSeconds; }
    void setDeadTimeSeconds(std::optional<double> seconds);
    // Says, without blocking, that the record has a problem (`message` from the recorder);
    // the measurement goes on.
    void showRecordProblem(const QString &message);
    // Says, without blocking, that the record is written again after a problem.
    void showRecordResumed(const QString &message);
    // Says, without blocking, that a network service of the station (MQTT, the metrics)
    // fails or works again, with the service's own words (English) on a line of their own;
    // one box at a time, showing the latest. News alone goes to the log only.
    void showStationNotice(const QString &message, RetryBackoff::Notice kind);
    // The box that shows, while it is open.
    QMessageBox *stationNoticeBox() const { return m_stationNoticeBox; }

    // The record the history window reads ("" for none: it shows only what it sees live),
    // the input kind whose runs it shows first, and the recorder writing it (committed before
    // an export, so that the file holds the last seconds too).
    void setHistoryRecord(const QString &path, SourceKind source, Recorder *recorder = nullptr);
    // Where the history window and the suggestion's dialog come from (they draw with Qt Charts,
    // which this window does not link); without one, neither opens. It must outlive the window.
    void setChartWindows(ChartWindows *windows) { m_chartWindows = windows; }
    // Opens the history window (View → History…), or raises the one already open; null, said
    // in a box, when the charts cannot be had.
    HistoryWindow *showHistory();
    // The history window, once opened.
    HistoryWindow *historyWindow() const;
    // View → Net rate and dose…, and the window it opens, once open.
    QAction *figuresAction() const { return m_figuresAction; }
    FiguresWindow *showFigures();
    // Settings → Calibrate…, and the dialog it opens, while open.
    QAction *calibrateAction() const { return m_calibrateAction; }
    CalibrationDialog *showCalibration();
    // The relative standard uncertainty of the sensitivity in use: a calibrated tube's, or 0
    // (unknown) for a data sheet's or one typed in.
    double sensitivityUncertainty() const { return m_sensitivityUncertainty; }
    // The alarms and tube health of the station, shown in the menu bar's corner, outside the
    // client area; Settings → Alarms… changes them.
    StationWatch &stationWatch() { return *m_watch; }
    QLabel *stationStateLabel() const { return m_stateLabel; }
    QAction *alarmsAction() const { return m_alarmsAction; }
    bool alarmSound() const { return m_alarmSound; }
    // Whether a raised alarm or tube problem rings the system bell.
    void setAlarmSound(bool on) { m_alarmSound = on; }

    // View → Details: the station panel under the client area, which the window grows to
    // hold; off until chosen, then as last chosen.
    StationPanel *stationPanel() const { return m_panel; }
    QAction *detailsAction() const { return m_detailsAction; }
    // View → Click: a click on the default sound output for every counted pulse; off until
    // chosen, then as last chosen; --click turns it on for one run.
    QAction *clickAction() const { return m_clickAction; }
    void setClicking(bool on);
    // The click's player while the click is on.
    ClickPlayer *clickPlayer() const { return m_clickPlayer; }

    // The controls by what they hold; the object names stay Text1…, cmdRec, cmdStop and Check1.
    QLineEdit *elapsedSecondsField() const { return Text1; }
    QLineEdit *totalCountField() const { return Text2; }
    QLineEdit *thresholdField() const { return Text3; }
    QLineEdit *deadBandField() const { return Text4; }
    QLineEdit *sampleStepField() const { return Text5; }
    QLineEdit *countsPerMinuteField() const { return Text6; }
    QLineEdit *sensitivityField() const { return Text7; }
    QLineEdit *doseField() const { return Text8; }
    QPushButton *startButton() const { return cmdRec; }
    QPushButton *stopButton() const { return cmdStop; }
    QCheckBox *testBox() const { return Check1; }

    // What the window keeps from one launch to the next, as it is now (the windows' places
    // aside). The user changing any of it says so with settingsChanged().
    WindowSettings keptSettings() const;
    // Takes `settings` as if the user had chosen them, but the parts of `commandLine`.
    void applySettings(const WindowSettings &settings, WindowSettings::CommandLineParts commandLine = {});
    // Fills the sensitivity and the dead time from `preset`, and chooses it in the menu.
    void usePreset(const TubePreset &preset);
    // A simulated tube needs no tube of one's own: with no sensitivity typed, it takes the
    // first preset's, so that Start just works.
    void startSimulationWithAPreset();
    // Settings → Reset to defaults, once confirmed: everything kept back to what a fresh
    // install starts with; settingsReset() says so.
    void resetSettings();
    QAction *resetSettingsAction() const { return m_resetSettingsAction; }

    QLineEdit *Text1 = nullptr; // elapsed seconds
    QLineEdit *Text2 = nullptr; // total count
    QLineEdit *Text3 = nullptr; // threshold
    QLineEdit *Text4 = nullptr; // dead band
    QLineEdit *Text5 = nullptr; // sampling step
    QLineEdit *Text6 = nullptr; // counts per minute
    QLineEdit *Text7 = nullptr; // tube sensitivity, cps per µSv/h
    QLineEdit *Text8 = nullptr; // dose rate, µSv/h
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QPushButton *cmdRec = nullptr;  // Start
    QPushButton *cmdStop = nullptr; // Stop
    QCheckBox *Check1 = nullptr;    // test plot
    QLabel *soundLostLabel = nullptr; // seconds of sound lost since Start, shown once there are any
    QLabel *tuningLabel = nullptr;    // what the auto settings chose, or why they chose nothing
    // The input menu's choice of sound card input, rebuilt from the server's list when opened.
    QMenu *soundInputMenu = nullptr;

signals:
    // The user changed something the window keeps (keptSettings()).
    void settingsChanged();
    // Every kept setting went back to its default.
    void settingsReset();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addMenuBar();
    void layOutControls();
    void followStation();
    // Start, as its button does; false when the empty sensitivity kept it from starting.
    bool cmdRecClick();
    void showReading(const Reading &reading);
    void showCapturing(bool capturing);
    void showSoundLost(qint64 sampleCount);
    // Says, without blocking, that a window drawn with Qt Charts cannot open, and `why`.
    void showChartsMissing(const QString &why);
    void showFailure(const QString &message);
    void showInterruption(const QString &message);
    void showResumed();
    void listSoundInputs();
    void showTestPlot(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand,
                      bool inverted);
    void addTuningMenus();
    void applySuggestedFields(const SuggestedFields &fields);
    void startAutoSettings();
    void finishAutoSettings(const ThresholdSuggestion::Result &result);
    void followAutoSettings(bool capturing);
    void showTuningNote(const QString &note, const QString &detail = QString());
    void placeFootLines();
    void showAverages(const Reading &reading);
    void askDeadTime();
    void askSensitivity();
    void reportScratchFile();
    void showStationState(const StationWatch::Verdict &verdict);
    void addStationPanel();
    void placePanel();
    void showClickOn();
    void showRecordState();
    // The condition's name in the state line and the panel ("WARN", "flat input").
    static QString conditionName(StationWatch::Condition condition);
    // Lists the calibrated tubes in the preset menu, before its "custom" entry.
    void listCustomTubes();
    void setSensitivityUncertainty(double share);
    // The start date and the background span the window keeps, applied to what the station
    // learns from its record unless the command line gave them.
    void applyKeptFigures(RecordFigures &figures);
    void soundCondition(const QString &kind, bool active);
    void editAlarms();
    void askResetSettings();
    MeasurementSession::Inputs readInputs() const;

    Station &m_station;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_fileMenu = nullptr;
    QAction *m_exitAction = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_settingsMenu = nullptr;
    QMenu *m_inputMenu = nullptr;
    QWidget *m_client = nullptr;
    QPointer<Form2> m_form2;
    ChartWindows *m_chartWindows = nullptr;
    QPointer<HistoryWindow> m_history;
    QString m_recordPath;
    std::optional<SourceKind> m_historySource;
    QPointer<Recorder> m_historyRecorder;
    MeasurementSession *m_session = nullptr;
    SoundCardCapture *m_soundCard = nullptr; // the capture, when it is the live input
    QActionGroup *m_soundInputChoices = nullptr;
    QObject *m_soundInputListing = nullptr; // owns the listing on its way, while there is one
    qint64 m_samplesLost = 0;
    QActionGroup *m_presets = nullptr;
    QMenu *m_presetMenu = nullptr;
    QAction *m_customPreset = nullptr;
    // The calibrated tubes in the preset menu, listed anew each time it opens.
    QList<QAction *> m_tubeActions;
    double m_sensitivityUncertainty = 0.0;
    QAction *m_figuresAction = nullptr;
    QPointer<FiguresWindow> m_figuresWindow;
    QAction *m_calibrateAction = nullptr;
    QPointer<CalibrationDialog> m_calibrationDialog;
    QAction *m_deadTimeAction = nullptr;
    QAction *m_sensitivityAction = nullptr;
    QAction *m_invertAction = nullptr;
    QAction *m_suggestAction = nullptr;
    QAction *m_autoSettingsAction = nullptr;
    // Auto settings: the listening, and whether the measurement is to start again once stopped.
    SuggestionListener *m_autoListener = nullptr;
    bool m_autoRestartPending = false;
    QAction *m_pulseViewAction = nullptr;
    QPointer<SuggestionDialog> m_suggestionDialog;
    QPointer<PulseView> m_pulseView;
    QPointer<QMessageBox> m_stationNoticeBox;
    std::optional<double> m_deadTimeSeconds;
    StationWatch *m_watch = nullptr;
    QLabel *m_stateLabel = nullptr;
    QAction *m_alarmsAction = nullptr;
    bool m_alarmSound = true;
    StationPanel *m_panel = nullptr;
    QAction *m_detailsAction = nullptr;
    QAction *m_clickAction = nullptr;
    QPointer<ClickPlayer> m_clickPlayer;
    // What the recorder last said was wrong, until it says the record is written again.
    QString m_recordProblem;
    // From a measurement's start to the component's report of its end: the alarm line shows
    // the watch's conditions only then.
    bool m_measuring = false;
    QAction *m_resetSettingsAction = nullptr;
    // What was last applied, for the parts the window does not hold itself (the sound input
    // of a replay's window) and those the command line set.
    WindowSettings m_applied;
    WindowSettings::CommandLineParts m_commandLine;
    std::int64_t m_historySpan = HistoryBins::oneHour;
};
