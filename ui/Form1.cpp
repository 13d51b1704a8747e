/*
 * Runs the main window of a Geiger counter program, between the user and the station that
 * measures. The constructor builds menus, controls, signal connections, tuning menus and panel in
 * that order, as later steps use widgets of earlier ones. Readings arrive as signals and are
 * written into the fields and the panel; in the other direction the station calls readInputs() for
 * the settings as typed. User changes are announced with settingsChanged, after which
 * keptSettings() can collect them and applySettings() can restore them in a later run. Secondary
 * windows are built on first use and brought to the front afterwards.
 */
#include "Form1.h"

#include "AlarmDialog.h"
#include "CalibrationDialog.h"
#include "ChartWindows.h"
#include "CustomTubes.h"
#include "FiguresWindow.h"
#include "CaptureComponent.h"
#include "ClickPlayer.h"
#include "CountedPulseTimes.h"
#include "Form2.h"
#include "HistoryWindow.h"
#include "RateText.h"
#include "IntervalListener.h"
#include "RecordFigures.h"
#include "Recorder.h"
#include "SensitivityDialog.h"
#include "SessionTexts.h"
#include "SoundCardCapture.h"
#include "SuggestionReport.h"
#include "TubePresets.h"
#include "Twips.h"
#include "WindowFonts.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFont>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace {

// Held as a double, for the divisions that turn a sample count into seconds with a fraction.
constexpr double samplesPerSecond = SoundFormat::samplesPerSecond;

// The client area, in twips.
constexpr int clientWidthTwips = 6600;
// A twip is 1/1440 inch, so at 96 dpi 15 twips make one pixel and the client area is 440 by 209
// pixels.
constexpr int clientHeightTwips = 3135;

// The property holding a field's own tool tip, shown again once its text is usable.
constexpr const char *usableToolTipProperty = "usableToolTip";

// Marks a settings field whose text the meter cannot use, and says why in its tool tip; the
// user's text is left as typed.
void markUnusable(QLineEdit *field, bool unusable, const QString &why)
{
    // A field without the property reads as false, so a fresh field counts as usable. Returning
    // here spares the style sheet on each reading, and means the tool tip changes only when the
    // state flips.
    if (field->property("unusable").toBool() == unusable)
        return;
    field->setProperty("unusable", unusable);
    field->setStyleSheet(unusable ? QStringLiteral("QLineEdit { background-color: #ffd0d0; }") : QString());
    // A field that was given no tip of its own yields an empty string here, which removes the
    // explanation again.
    field->setToolTip(unusable ? why : field->property(usableToolTipProperty).toString());
}

// The data sheet's figures of `preset`, in the window's language. The library's own source
// line is English; the README keeps its notes.
QString presetSource(const TubePreset &preset)
{
    // Seconds become microseconds with at most six significant digits, so 0.00009 s reads as 90
    // µs.
    const QString deadTime = preset.deadTimeSeconds
        ? Form1::tr("dead time %1 µs").arg(QString::number(*preset.deadTimeSeconds * 1e6))
        : Form1::tr("no dead time given");
    const QString background = preset.backgroundCountsPerMinute
        ? Form1::tr("own background %1 CPM").arg(QString::number(*preset.backgroundCountsPerMinute))
        : Form1::tr("no background given");
    // All five texts go in through one arg() call, which replaces the markers in a single pass; a
    // percent sign inside a name is therefore not taken for a marker.
    return Form1::tr("From the %1 data sheet: gamma sensitivity %2 cps/mR/h (%3), %4, %5.")
        .arg(QString::fromUtf8(preset.name), QString::number(preset.countsPerSecondPerMilliroentgenHour),
             QString::fromUtf8(preset.isotope), deadTime, background);
}

} // namespace

// The station is held by reference and still used in the destructor, so it must outlive the
// window. The session and the watch are pointers to the station's own objects.
Form1::Form1(Station &station, QWidget *parent)
    : QWidget(parent)
    , m_station(station)
    , m_session(&station.session())
    , m_watch(&station.watch())
    , m_alarmSound(station.settings().alarmSound)
{
    setObjectName(QStringLiteral("Form1"));
    const QString source = station.capture()->sourceLabel();
    const QString caption = QString::fromUtf8(SessionTexts::caption);
    setWindowTitle(source.isEmpty() ? caption : QStringLiteral("%1 [%2]").arg(caption, source));

    // The order is fixed: layOutControls() measures the menu bar, followStation() connects the
    // Alarms action and the buttons, and addTuningMenus() connects the text fields and fills the
    // menus.
    addMenuBar();
    layOutControls();
    followStation();

    QAction *history = m_viewMenu->addAction(tr("&History…"));
    history->setObjectName(QStringLiteral("historyAction"));
    connect(history, &QAction::triggered, this, &Form1::showHistory);

    // The zero timer puts the message off until the event loop runs, when the window is fully
    // built; with the window as context, it is dropped if the window goes first.
    if (m_session->scratchFile().status() != ScratchFile::Status::Open)
        QTimer::singleShot(0, this, &Form1::reportScratchFile);
    addTuningMenus();
    // The slots connected in followStation() write to the panel made here, so it has to exist
    // before the first reading arrives.
    addStationPanel();
}

// The menus above the client area, and the station's state in the menu bar's corner.
void Form1::addMenuBar()
{
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    // Keeps the bar inside the window on platforms that would move it to the top of the screen;
    // the layout counts on its height and its corner holds the state label.
    m_menuBar->setNativeMenuBar(false);
    m_fileMenu = m_menuBar->addMenu(tr("&File"));
    // Ends the program as the close box does, through closeEvent().
    m_exitAction = m_fileMenu->addAction(tr("E&xit"), this, &QWidget::close);
    m_exitAction->setObjectName(QStringLiteral("exitAction"));
    m_viewMenu = m_menuBar->addMenu(tr("&View"));
    m_settingsMenu = m_menuBar->addMenu(tr("&Settings"));
    m_inputMenu = m_menuBar->addMenu(tr("&Input"));
    // The sound card input the next Start measures; what --device chooses on the command line.
    m_soundCard = qobject_cast<SoundCardCapture *>(m_station.capture());
    soundInputMenu = m_inputMenu->addMenu(tr("Sound card &input"));
    soundInputMenu->setObjectName(QStringLiteral("soundInputMenu"));
    // The cast gives null when the station measures anything but a sound card. listSoundInputs()
    // uses m_soundCard without a test, so the menu must stay closed in that case.
    soundInputMenu->setEnabled(m_soundCard != nullptr);
    // One group for the menu's life: clear() deletes the choices, which leave it as they go.
    m_soundInputChoices = new QActionGroup(soundInputMenu);
    // The inputs are asked for again at each opening, so a device plugged in meanwhile can appear.
    connect(soundInputMenu, &QMenu::aboutToShow, this, &Form1::listSoundInputs);
    // The station's state sits in the menu bar's corner, where it moves no control.
    m_stateLabel = new QLabel(tr("No measurement yet"), m_menuBar);
    m_stateLabel->setObjectName(QStringLiteral("stationStateLabel"));
    m_stateLabel->setMargin(2);
    m_menuBar->setCornerWidget(m_stateLabel, Qt::TopRightCorner);
    m_alarmsAction = m_settingsMenu->addAction(tr("Alarms…"));
}

// The 21 controls and the window's own labels, at their places in twips, in a client area of
// fixed size below the menu bar.
void Form1::layOutControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));

    // Each control carries its member's name as object name, which is how findChild() can reach
    // it, and gets its geometry from twips at this window's resolution.
    const auto place = [this](QWidget *control, const char *name, int left, int top, int width, int height) {
        control->setObjectName(QString::fromLatin1(name));
        control->setGeometry(Twips::toPixels(this, left, top, width, height));
    };
    // Takes UTF-8 text for the Japanese captions; with gothic false the label keeps the font it
    // inherits.
    const auto label = [&](const char *name, const char *text, int left, int top, int width, int height,
                           bool gothic) {
        auto *control = new QLabel(QString::fromUtf8(text), m_client);
        place(control, name, left, top, width, height);
        if (gothic)
            control->setFont(WindowFonts::gothic9());
        return control;
    };
    const auto textBox = [&](const char *name, const char *text, int left, int top, int width, int height) {
        auto *control = new QLineEdit(QString::fromUtf8(text), m_client);
        place(control, name, left, top, width, height);
        return control;
    };

    Label1 = label("Label1", "経過時間(Sec)", 120, 360, 1575, 255, true);
    Text1 = textBox("Text1", "0", 1800, 240, 1695, 375);
    Label2 = label("Label2", "総カウント数", 120, 840, 1575, 255, true);
    Text2 = textBox("Text2", "0", 1800, 720, 1695, 375);
    Label6 = label("Label6", "CPM", 120, 1320, 1575, 255, true);
    Text6 = textBox("Text6", "0", 1800, 1200, 1695, 375);
    Label9 = label("Label9", "シーベルト(μSV/h)", 120, 1920, 1695, 375, true);
    Text8 = textBox("Text8", "0", 1800, 1800, 1695, 375);
    Text8->setFont(WindowFonts::proportionalGothic12Bold());
    {
        // A copy of the palette is changed and set back, so the other colour roles stay as the
        // style has them.
        QPalette palette = Text8->palette();
        palette.setColor(QPalette::Text, QColor(255, 0, 0));
        Text8->setPalette(palette);
    }
    Label7 = label("Label7", "GM菅γ線感度", 3960, 240, 1575, 255, true);
    // The unit the dose arithmetic really uses: counts per second ÷ this figure gives µSv/h.
    Label8 = label("Label8", "cps/(μSv/h)", 3960, 480, 1575, 255, false);
    Text7 = textBox("Text7", "", 5760, 360, 735, 270);
    // A data sheet's 22 cps per mR/h is typed as 2.2, and 150 CPM per µSv/h as 2.5. The tip is
    // kept in the property because markUnusable() replaces the visible one and needs it back.
    Text7->setProperty(usableToolTipProperty,
                       tr("Tube sensitivity in counts per second per µSv/h.\n"
                          "From a data sheet: cps per mR/h ÷ 10, or CPM per µSv/h ÷ 60."));
    Text7->setToolTip(Text7->property(usableToolTipProperty).toString());
    Label3 = label("Label3", "しきい値　80～20", 3960, 1080, 1695, 255, true);
    Text3 = textBox("Text3", Meter::startUpThreshold, 5640, 1080, 735, 270);
    Label4 = label("Label4", "不感帯 0～5", 3960, 1440, 1575, 255, true);
    Text4 = textBox("Text4", Meter::startUpDeadBand, 5640, 1440, 735, 270);
    Label5 = label("Label5", "ｻﾝﾌﾟﾘﾝｸﾞ　8～1", 3960, 1800, 1575, 255, true);
    Text5 = textBox("Text5", Meter::startUpSampleStep, 5640, 1800, 735, 270);
    cmdRec = new QPushButton(QStringLiteral("開始"), m_client);
    place(cmdRec, "cmdRec", 3960, 2280, 1215, 615);
    cmdStop = new QPushButton(QStringLiteral("停止"), m_client);
    place(cmdStop, "cmdStop", 5280, 2280, 1095, 615);
    Check1 = new QCheckBox(QStringLiteral("テスト"), m_client);
    place(Check1, "Check1", 1920, 2520, 1335, 375);
    // Hidden until sound is lost: then it says how much, since a lost second is a lost count.
    soundLostLabel = label("soundLostLabel", "", 120, 2895, 3720, 240, true);
    {
        // A label draws its text with the WindowText role, where the line edit above uses Text.
        QPalette palette = soundLostLabel->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
        soundLostLabel->setPalette(palette);
    }
    soundLostLabel->hide();
    // The result boxes take typing but are left out of the Tab sequence.
    for (QLineEdit *result : {Text1, Text2, Text6, Text8})
        result->setFocusPolicy(Qt::ClickFocus);
    // The chain is built pair by pair, so the pairs must be set in order. With the result boxes
    // passed over, Tab goes cmdRec, cmdStop, Text3, Text4, Text5, Text7, Check1.
    QWidget *tabOrder[] = {Text1, cmdRec, cmdStop, Text2, Text3, Text4, Text5, Text6, Text7, Text8, Check1};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Fixed positions: resizing the window moves nothing. The menu bar takes its own height
    // above the client area.
    const int clientWidth = Twips::toPixels(clientWidthTwips, logicalDpiX());
    const int clientHeight = Twips::toPixels(clientHeightTwips, logicalDpiY());
    // No layout manages the bar, so its height comes from the size hint, taken once here;
    // addMenuBar() must have filled it before.
    const int menuHeight = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, clientWidth, menuHeight);
    m_client->setGeometry(0, menuHeight, clientWidth, clientHeight);
    // placePanel() sets the size again at the end of construction and whenever the panel opens or
    // closes.
    resize(clientWidth, menuHeight + clientHeight);

}

// What the window shows of its station, and what its buttons ask of it.
void Form1::followStation()
{
    // The reader holds a pointer to this window, so the destructor takes it back. It also reads
    // the invert action, which addTuningMenus() makes later in construction; it must not be called
    // before that.
    m_station.setInputReader([this] { return readInputs(); });
    // Elapsed time and total take the same text; CPM and dose rate are left alone here and change
    // with the next reading.
    connect(m_session, &MeasurementSession::countersReset, this, [this](const QString &text) {
        Text1->setText(text);
        Text2->setText(text);
    });
    connect(m_watch, &StationWatch::stateChanged, this, &Form1::soundCondition);
    connect(m_alarmsAction, &QAction::triggered, this, &Form1::editAlarms);
    // Each reading comes judged: the state line shows the verdict on the very second shown.
    connect(&m_station, &Station::readingJudged, this,
            [this](const Reading &reading, const StationWatch::Verdict &verdict) {
                showReading(reading);
                showStationState(verdict);
            });
    connect(&m_station, &Station::recordProblem, this, &Form1::showRecordProblem);
    connect(&m_station, &Station::recordResumed, this, &Form1::showRecordResumed);
    // m_measuring is raised by this signal and lowered in showCapturing() when capturing ends.
    // showStationState() depends on it to tell a quiet station from one that is not measuring, so
    // it is set before the state is shown.
    connect(m_session, &MeasurementSession::measurementStarted, this, [this] {
        m_measuring = true;
        showStationState(m_watch->verdict());
    });
    // The first of three connections to this signal. Qt calls slots in the order they were
    // connected, so the buttons are switched before the record line and the auto settings react.
    connect(m_session, &MeasurementSession::capturingChanged, this, &Form1::showCapturing);
    connect(m_session, &MeasurementSession::failed, this, &Form1::showFailure);
    connect(m_session, &MeasurementSession::testPlotRequested, this, &Form1::showTestPlot);
    connect(m_session, &MeasurementSession::soundDropped, this, &Form1::showSoundLost);
    connect(m_session, &MeasurementSession::inputInterrupted, this, &Form1::showInterruption);
    connect(m_session, &MeasurementSession::inputResumed, this, &Form1::showResumed);
    connect(cmdRec, &QPushButton::clicked, this, &Form1::cmdRecClick);
    connect(cmdStop, &QPushButton::clicked, m_session, &MeasurementSession::stop);

}

Form1::~Form1()
{
    // The history window holds on to the session: it goes first.
    delete m_history;
    // Without a reader the station can no longer reach the fields, which are destroyed after this
    // body.
    m_station.setInputReader({});
    // After an ordinary close closeEvent() has already called this, so shutDown() has to bear a
    // second call. It runs here while the child widgets still exist, since signals sent during it
    // may reach the slots above.
    m_station.shutDown();
}

// Closing asks no question: a running measurement ends here, before the event is accepted.
void Form1::closeEvent(QCloseEvent *event)
{
    if (m_history)
        m_history->close();
    m_station.shutDown();
    event->accept();
}

// The texts are handed over exactly as typed. Judging them is left to the meter, whose findings
// come back in report.problems and colour the fields in showReading(). The dead time has no field
// and comes from the member.
MeasurementSession::Inputs Form1::readInputs() const
{
    MeasurementSession::Inputs inputs;
    inputs.fields.threshold = Text3->text().toStdString();
    inputs.fields.deadBand = Text4->text().toStdString();
    inputs.fields.sampleStep = Text5->text().toStdString();
    inputs.fields.sensitivity = Text7->text().toStdString();
    inputs.testRequested = Check1->isChecked();
    inputs.invertInput = m_invertAction->isChecked();
    inputs.deadTimeSeconds = m_deadTimeSeconds;
    return inputs;
}

// Tells whether the session accepted the Start. A refusal is taken to mean that the sensitivity is
// missing, and false is returned only after the user has dismissed the message.
// startAutoSettings() relies on the result to call off its listening.
bool Form1::cmdRecClick()
{
    // The loss is totalled per run, so each Start begins at zero.
    m_samplesLost = 0;
    soundLostLabel->hide();
    // With the sound-lost line hidden, a tuning note that had to give way to it can show again.
    placeFootLines();
    if (m_session->start(Text7->text()))
        return true;
    // exec() runs its own event loop until the box is closed, so signals can still arrive while
    // this method waits.
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(SessionTexts::applicationTitle),
                    QString::fromUtf8(SessionTexts::emptySensitivityMessage), QMessageBox::Ok, this);
    box.exec();
    return false;
}

// Spreads one reading over the fields, the averages in the CPM tool tip and the panel, and marks
// the settings the meter could not use.
void Form1::showReading(const Reading &reading)
{
    const Meter::BufferReport &report = reading.report;
    Text1->setText(QString::fromStdString(report.elapsedText));
    // The total is optional in a report; without one the box keeps the last total shown.
    if (report.totalText)
        Text2->setText(QString::fromStdString(*report.totalText));
    Text6->setText(QString::fromStdString(report.cpmText));
    Text8->setText(QString::fromStdString(report.doseText));

    // Threshold, dead band and sample step are judged only from a counted buffer. On other reports
    // their marks stay as they are instead of being cleared.
    if (report.counted) {
        const QString notInteger = tr("Not a whole number from -32768 to 32767; counting goes on with the previous value.");
        markUnusable(Text3, report.problems.threshold, notInteger);
        markUnusable(Text4, report.problems.deadBand, notInteger);
        markUnusable(Text5, report.problems.sampleStep,
                     tr("Enter a whole number of 1 or more. Until then counting goes on with the last usable value, "
                        "or looks at every sample when that is below 1."));
    }
    // The sensitivity is judged on each report, counted or not.
    markUnusable(Text7, report.problems.sensitivity,
                 tr("Enter a number other than 0. Until then no dose rate is shown."));
    showAverages(reading);
    m_panel->showReading(reading);
}

void Form1::showAverages(const Reading &reading)
{
    // Beside the sliding minute, never in its place: the longer averages with their 95 %
    // intervals, in the CPM field's tool tip.
    const QLocale locale = QLocale::system();
    // Takes the locale by reference, which holds because the lambda is used only within this
    // method.
    const auto line = [&locale](const QString &window, const RateAverages::Average &average) {
        if (average.countedSeconds == 0)
            return tr("%1: no counted second").arg(window);
        // countsPerMinute() is already per minute, while the interval's bounds are per second: a
        // lower bound of 0.4 is shown as 24.0 CPM.
        return tr("%1: %2 CPM (95 %: %3–%4; %5 counts in %6 s)")
            .arg(window, locale.toString(average.countsPerMinute(), 'f', 1),
                 locale.toString(average.lower95() * 60.0, 'f', 1), locale.toString(average.upper95() * 60.0, 'f', 1),
                 locale.toString(qint64(average.counts)), locale.toString(qint64(average.countedSeconds)));
    };
    const RateAverages::Averages &averages = reading.averages;
    // The labels are tied to the windows by index alone, so a change to the order or lengths in
    // RateAverages has to be repeated here.
    QStringList lines{line(tr("1 min"), averages.windows[0]), line(tr("5 min"), averages.windows[1]),
                      line(tr("15 min"), averages.windows[2]), line(tr("60 min"), averages.windows[3]),
                      line(tr("since Start"), averages.sinceStart)};
    // With a dead time, the corrected 1-minute rate too, as View → Details shows it.
    if (const std::optional<DeadTime::CorrectedRate> &corrected = reading.deadTimeCorrected) {
        // A saturated tube yields no usable number, so the line carries the word and no rate.
        if (corrected->saturated) {
            lines << tr("Corrected for the dead time: saturated");
        } else {
            const double value = corrected->countsPerSecond * 60.0;
            const double lower = corrected->lower95 * 60.0;
            // The upper bound can be missing; that is passed on as an empty optional, not as a
            // zero, so that the range can be written without an upper end.
            const std::optional<double> upper =
                corrected->upper95 ? std::optional<double>(*corrected->upper95 * 60.0) : std::nullopt;
            // One number of decimals is chosen for the rate and both bounds together, so the three
            // are written to the same precision.
            const int decimals = RateText::decimalsFor(value, lower, upper, 1);
            lines << tr("Corrected for the dead time: %1 CPM (95 %: %2)")
                         .arg(RateText::number(value, decimals), RateText::range(lower, upper, decimals));
        }
    }
    Text6->setToolTip(lines.join(QLatin1Char('\n')));
}

// The log names each loss by itself and the label the sum since Start: after losses of 0.50 s and
// 0.25 s the log has two entries and the label says 0.75.
void Form1::showSoundLost(qint64 sampleCount)
{
    m_samplesLost += sampleCount;
    qWarning("sound lost: %lld samples (%.2f s) were not measured", static_cast<long long>(sampleCount),
             double(sampleCount) / samplesPerSecond);
    soundLostLabel->setText(tr("Sound lost: %1 s (not counted)")
                                .arg(QLocale::system().toString(double(m_samplesLost) / samplesPerSecond, 'f', 2)));
    // Removes the message that showInterruption() may have left on the same label.
    soundLostLabel->setToolTip(QString());
    soundLostLabel->show();
    placeFootLines();
}

// Borrows the sound-lost label. The total in m_samplesLost is untouched, so the next loss shows
// the full sum again.
void Form1::showInterruption(const QString &message)
{
    // A station runs unattended: no box to dismiss, one line that says what is going on.
    qWarning("%s", qUtf8Printable(message));
    soundLostLabel->setText(tr("Input lost; trying it again"));
    soundLostLabel->setToolTip(message);
    soundLostLabel->show();
    placeFootLines();
}

// The label is already visible from showInterruption(). This text stays until the next loss,
// interruption or Start.
void Form1::showResumed()
{
    qWarning("the input delivers sound again");
    soundLostLabel->setText(tr("Input back; measuring again"));
    soundLostLabel->setToolTip(QString());
}

void Form1::showCapturing(bool capturing)
{
    // The focus goes to the button that is enabled before the other one is disabled, so it
    // never passes on to a settings field: that field would get its text selected, and the
    // next key typed would replace the threshold.
    QPushButton *enabled = capturing ? cmdStop : cmdRec;
    QPushButton *disabled = capturing ? cmdRec : cmdStop;
    enabled->setEnabled(true);
    enabled->setFocus();
    disabled->setEnabled(false);
    // A beginning capture is not enough to count as measuring; that is left to measurementStarted.
    // The end of the capture does end it, and the verdict is shown again so that raised alarms
    // disappear.
    if (!capturing) {
        m_measuring = false;
        showStationState(m_watch->verdict());
    }
}

void Form1::showFailure(const QString &message)
{
    qWarning("%s", qUtf8Printable(message));
    auto *box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(SessionTexts::applicationTitle),
                                tr("The input cannot be used; the measurement has stopped.\n%1").arg(message),
                                QMessageBox::Ok, this);
    // open() returns at once, unlike the exec() in cmdRecClick(), so the sender of the signal is
    // not held up. The box has no owner waiting for it and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The span does not own the samples, so the caller has to keep them alive until plot() returns.
void Form1::showTestPlot(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand,
                         bool inverted)
{
    // One plot window serves all tests. It has no parent, so the window system treats it as
    // independent and it can lie behind this one.
    if (!m_form2)
        m_form2 = new Form2();
    m_form2->plot(samples, threshold, deadBand, inverted);
    // Each new plot comes to the front, even when the window was left open behind this one.
    m_form2->show();
    m_form2->raise();
    m_form2->activateWindow();
}

// Fills the Settings and View menus. Text fields, the session and the chart-independent menus must
// exist by now; the deferred windows are made in the actions' handlers.
void Form1::addTuningMenus()
{
    const NumberText &numbers = m_session->meter().numbers();
    QMenu *presetMenu = m_settingsMenu->addMenu(tr("Tube preset"));
    m_presetMenu = presetMenu;
    presetMenu->setToolTipsVisible(true);
    m_presets = new QActionGroup(this);
    // The built-in presets enter the group first and in the order of TubePresets::all.
    // keptSettings(), applySettings() and usePreset() find an action by that index, so nothing may
    // be added to the group before this loop.
    for (const TubePreset &preset : TubePresets::all) {
        const QString name = QString::fromUtf8(preset.name);
        const QString isotope = QString::fromUtf8(preset.isotope);
        // Written by the meter's own number writer, in the same form that usePreset() puts into
        // the field.
        const QString sensitivity = QString::fromStdString(numbers.writeSingle(float(preset.sensitivity())));
        QAction *action = presetMenu->addAction(tr("%1: %2 cps/(μSv/h), %3").arg(name, sensitivity, isotope));
        action->setCheckable(true);
        action->setToolTip(tr("Calibrated with %1: the figure holds only for that isotope.\n%2")
                               .arg(isotope, presetSource(preset)));
        m_presets->addAction(action);
        // Connected to triggered, which setChecked() does not emit: restoring the checked preset
        // in code leaves typed figures alone. The captured reference is to an element of
        // TubePresets::all, not to the loop's own variable, so it holds after the loop.
        connect(action, &QAction::triggered, this, [this, &preset] {
            usePreset(preset);
            setSensitivityUncertainty(0.0);
            emit settingsChanged();
        });
    }
    presetMenu->addSeparator();
    connect(presetMenu, &QMenu::aboutToShow, this, &Form1::listCustomTubes);
    m_customPreset = presetMenu->addAction(tr("Custom: the sensitivity and dead time as typed"));
    m_customPreset->setCheckable(true);
    // The group is exclusive, and with Custom checked there is a valid choice before any settings
    // are applied.
    m_customPreset->setChecked(true);
    m_presets->addAction(m_customPreset);
    // A sensitivity typed by hand is a tube of one's own, of unknown uncertainty.
    connect(Text7, &QLineEdit::textEdited, m_customPreset, [this] {
        // textEdited comes from typing and not from setText(). With textChanged, choosing a
        // calibrated tube would fill the field and thereby switch the choice straight back to
        // Custom.
        m_customPreset->setChecked(true);
        setSensitivityUncertainty(0.0);
    });
    connect(m_customPreset, &QAction::triggered, this, &Form1::settingsChanged);
    // Connected after the handler above, so for Text7 the choice is already Custom when
    // settingsChanged goes out and a listener calls keptSettings().
    for (QLineEdit *field : {Text3, Text4, Text5, Text7})
        connect(field, &QLineEdit::textEdited, this, &Form1::settingsChanged);
    // Listed now as well as on opening the menu, because applySettings() has to find a calibrated
    // tube before the user has opened it.
    listCustomTubes();
    m_calibrateAction = m_settingsMenu->addAction(tr("Calibrate…"), this, &Form1::showCalibration);
    m_figuresAction = m_viewMenu->addAction(tr("Net rate and dose…"), this, &Form1::showFigures);
    // The station may have no figures, in which case there is nothing to complete.
    if (RecordFigures *figures = m_station.figures())
        applyKeptFigures(*figures);

    m_sensitivityAction = m_settingsMenu->addAction(tr("Sensitivity…"), this, &Form1::askSensitivity);
    m_deadTimeAction = m_settingsMenu->addAction(QString(), this, &Form1::askDeadTime);
    // Gives the action its text, which was left empty when it was added.
    setDeadTimeSeconds(std::nullopt);
    m_invertAction = m_settingsMenu->addAction(tr("Invert input (positive pulses)"));
    m_invertAction->setCheckable(true);
    connect(m_invertAction, &QAction::triggered, this, &Form1::settingsChanged);
    m_settingsMenu->addSeparator();
    m_suggestAction = m_settingsMenu->addAction(tr("Suggest detector settings…"), this, [this] {
        if (!m_suggestionDialog) {
            // Runs when the dialog's suggestion is accepted; the settings are turned into field
            // texts with the meter's number format and applied like those of the auto settings.
            const auto accepted = [this](const ThresholdSuggestion::Settings &settings) {
                applySuggestedFields(SuggestedFields::of(settings, m_session->meter().numbers()));
            };
            QString why;
            if (m_chartWindows)
                m_suggestionDialog = m_chartWindows->openSuggestion(*m_session, accepted, this, &why);
            // Reached with an empty reason when there is no chart library object at all, and
            // otherwise with the reason openSuggestion() gave.
            if (!m_suggestionDialog) {
                showChartsMissing(why);
                return;
            }
        }
        m_suggestionDialog->show();
        m_suggestionDialog->raise();
    });
    m_autoSettingsAction = m_settingsMenu->addAction(tr("Choose detector settings automatically…"), this,
                                                     &Form1::startAutoSettings);
    // What the auto settings say, on the window's foot line with the sound-lost line, which
    // goes first when both have something to say. A Start by hand makes it old news.
    tuningLabel = new QLabel(m_client);
    tuningLabel->setObjectName(QStringLiteral("tuningLabel"));
    tuningLabel->setGeometry(Twips::toPixels(this, 120, 2895, 6360, 240));
    tuningLabel->setFont(WindowFonts::gothic9());
    tuningLabel->hide();
    // The auto settings call cmdRecClick() directly, without a click, so their own note survives
    // the Start they make.
    connect(cmdRec, &QPushButton::clicked, this, [this] { showTuningNote(QString()); });
    m_settingsMenu->addSeparator();
    m_resetSettingsAction = m_settingsMenu->addAction(tr("Reset to defaults"), this, &Form1::askResetSettings);
    m_resetSettingsAction->setObjectName(QStringLiteral("resetSettingsAction"));
    m_pulseViewAction = m_viewMenu->addAction(tr("&Pulse view"), this, [this] {
        if (!m_pulseView) {
            m_pulseView = new PulseView(*m_session, this);
            m_pulseView->setObjectName(QStringLiteral("pulseView"));
            // The closed view deletes itself, so m_pulseView has to read as null from then on; the
            // next choice builds a new view. The figures window, the calibration dialog and the
            // station notice follow the same rule.
            m_pulseView->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_pulseView->show();
        m_pulseView->raise();
    });
}

void Form1::addStationPanel()
{
    m_panel = new StationPanel(this);
    m_panel->hide();
    m_viewMenu->addSeparator();
    m_detailsAction = m_viewMenu->addAction(tr("&Details"));
    m_detailsAction->setObjectName(QStringLiteral("detailsAction"));
    m_detailsAction->setCheckable(true);
    m_clickAction = m_viewMenu->addAction(tr("&Click"));
    m_clickAction->setObjectName(QStringLiteral("clickAction"));
    m_clickAction->setCheckable(true);
    m_clickAction->setToolTip(tr("A click for every counted pulse, played about a second after it, spaced as the "
                                 "pulses came."));
    m_viewMenu->setToolTipsVisible(true);
    // The layout and the click follow toggled, which applySettings() also causes. settingsChanged
    // follows triggered, so restoring settings is not reported as a change by the user.
    connect(m_detailsAction, &QAction::toggled, this, &Form1::placePanel);
    connect(m_clickAction, &QAction::toggled, this, &Form1::setClicking);
    // Chosen in the menu, kept for the next run; neither is on before the user asks. The
    // click chosen in the menu is the user's again, whatever --click said.
    connect(m_detailsAction, &QAction::triggered, this, &Form1::settingsChanged);
    connect(m_clickAction, &QAction::triggered, this, [this] {
        m_commandLine.click = false;
        emit settingsChanged();
    });
    connect(m_session, &MeasurementSession::capturingChanged, this, &Form1::showRecordState);
    showRecordState();
    // Gives the window its first full size; the panel is closed at this point, so that is the menu
    // bar and the client area.
    placePanel();
}

void Form1::placePanel()
{
    const QRect client = m_client->geometry();
    m_panel->setVisible(m_detailsAction->isChecked());
    // QRect::bottom() is the last row inside, so one more is the first row below: with a menu bar
    // of 22 pixels and a client area of 209, bottom() is 230 and the height 231.
    int height = client.bottom() + 1;
    if (m_detailsAction->isChecked()) {
        // Below the client area, as wide as it: the window grows downwards only.
        m_panel->setGeometry(0, height, client.width(), m_panel->sizeHint().height());
        // Uses the height the panel really got, which a minimum or maximum size can make different
        // from the hint.
        height += m_panel->height();
    }
    resize(client.width(), height);
}

void Form1::setClicking(bool on)
{
    // Called from code, the menu's tick is brought into line first. The nested call does the work,
    // and returning here keeps a second player from being made.
    if (m_clickAction->isChecked() != on) {
        m_clickAction->setChecked(on); // comes back here through toggled
        return;
    }
    // A player is replaced, never reused, and its connections go with it, so pulses reach one
    // player at most.
    delete m_clickPlayer;
    if (!on) {
        m_panel->showClick(QString(), false);
        return;
    }
    m_clickPlayer = new ClickPlayer(this);
    // The player is also the connection's context, so the connection ends when it is deleted and
    // the captured pointer is not used afterwards.
    connect(&m_station.pulseTimes(), &CountedPulseTimes::secondCounted, m_clickPlayer,
            [player = m_clickPlayer.data()](const std::vector<std::int32_t> &positions) { player->play(positions); });
    // The menu stays ticked and the player stays alive, so a later available signal can put the
    // normal text back.
    connect(m_clickPlayer, &ClickPlayer::unavailable, this, [this](const QString &reason) {
        qWarning("click: the sound output cannot be used: %s", qUtf8Printable(reason));
        m_panel->showClick(tr("on, but the sound output cannot be used (%1)").arg(reason), true);
    });
    connect(m_clickPlayer, &ClickPlayer::available, this, &Form1::showClickOn);
    showClickOn();
}

void Form1::showClickOn()
{
    m_panel->showClick(tr("on: a click for every counted pulse, about a second after it"), false);
}

// Derives the line afresh from the path, the last problem, the capture and the recorder, so
// whoever changes one of these calls it. A problem outranks the recording state and stays shown
// until showRecordResumed() clears it.
void Form1::showRecordState()
{
    if (m_recordPath.isEmpty()) {
        m_panel->showRecord(QString(), false);
        return;
    }
    const QString path = QDir::toNativeSeparators(m_recordPath);
    // What it does first, where last: a line too long for the panel loses the path's end.
    if (!m_recordProblem.isEmpty())
        m_panel->showRecord(tr("%1 (%2)").arg(m_recordProblem, path), true);
    else if (m_session->capture()->IsCapturing() && m_historyRecorder)
        m_panel->showRecord(tr("recording to %1").arg(path), false);
    else
        m_panel->showRecord(tr("written while measuring, to %1").arg(path), false);
}

// Setting texts and ticks from code emits neither textEdited nor triggered, so the change is
// announced by hand, once for all four. The sensitivity and the tube preset are not touched.
void Form1::applySuggestedFields(const SuggestedFields &fields)
{
    Text3->setText(fields.threshold);
    Text4->setText(fields.deadBand);
    Text5->setText(fields.sampleStep);
    m_invertAction->setChecked(fields.invert);
    emit settingsChanged();
}

// Listens to the running measurement, or starts one. finishAutoSettings() takes the result and, if
// it is confident, stops the run; followAutoSettings() then starts a new one. If the measurement
// ends early, followAutoSettings() gives up instead.
void Form1::startAutoSettings()
{
    // The listener is made and connected once, then kept for later runs, so the connections are
    // not doubled.
    if (!m_autoListener) {
        m_autoListener = new SuggestionListener(*m_session, this);
        connect(m_autoListener, &SuggestionListener::progressed, this, [this](qint64 secondsHeard, std::size_t pulses) {
            showTuningNote(tr("Auto settings: listening, %1 s heard, pulses seen: %2").arg(secondsHeard).arg(pulses),
                           tr("It listens for at least %1 s, then until %2 pulses are seen, for at most %3 s.")
                               .arg(SuggestionListener::minimumSeconds)
                               .arg(ThresholdSuggestion::pulsesWanted)
                               .arg(SuggestionListener::maximumSeconds));
        });
        connect(m_autoListener, &SuggestionListener::finished, this, &Form1::finishAutoSettings);
        // Comes after the showCapturing() connection on purpose of order: a restart made in this
        // slot can report capturing again at once, and the buttons must not be set afterwards for
        // the run that ended.
        connect(m_session, &MeasurementSession::capturingChanged, this, &Form1::followAutoSettings);
    }
    m_autoRestartPending = false;
    m_autoListener->listen();
    // Not measuring: start as Start does, with its message when the sensitivity is empty.
    if (cmdRec->isEnabled() && !cmdRecClick()) {
        // The Start was refused for want of a sensitivity. The action has not been disabled yet,
        // so the user can try again.
        m_autoListener->cancel();
        showTuningNote(QString());
        return;
    }
    // Keeps a second listening from being asked for until this one finishes or its measurement
    // ends.
    m_autoSettingsAction->setEnabled(false);
}

void Form1::finishAutoSettings(const ThresholdSuggestion::Result &result)
{
    m_autoSettingsAction->setEnabled(true);
    // The line says it briefly; its tool tip has all of it, the remedy included.
    const std::optional<SuggestedFields> fields = SuggestedFields::toApply(result, m_session->meter().numbers());
    // toApply() yields fields only for a result that carries settings, which the dereference here
    // depends on. Without fields the note gives the verdict and the measurement simply runs on.
    showTuningNote(fields ? tr("Auto settings: %1").arg(SuggestionReport::settingsText(*result.settings))
                          : tr("Auto settings: not confident (%1); the settings stay as they are")
                                .arg(SuggestionReport::verdict(result.verdict)),
                   SuggestionReport::autoSettingsLine(result));
    if (!fields)
        return;
    applySuggestedFields(*fields);
    // Stop, then Start once the capture has ended: the new run is recorded with the new settings.
    m_autoRestartPending = true;
    // The fields are filled and the restart flag is set before this call, because the end of the
    // capture may be reported while stop() is still running, and followAutoSettings() decides by
    // the flag.
    m_session->stop();
}

// Acts on the end of a capture only, and tells apart the stop made by finishAutoSettings() and an
// end from elsewhere. When neither a restart nor a listening is pending, it does nothing.
void Form1::followAutoSettings(bool capturing)
{
    if (capturing)
        return;
    if (m_autoRestartPending) {
        // Cleared before the Start, so that another end of capture reported during or after it
        // does not start yet another run.
        m_autoRestartPending = false;
        cmdRecClick();
        return;
    }
    if (m_autoListener->isListening()) {
        // Stopped by hand, or the input ended or failed: nothing more to listen to.
        m_autoListener->cancel();
        m_autoSettingsAction->setEnabled(true);
        showTuningNote(tr("Auto settings stopped: the measurement ended; the settings stay as they are"),
                       tr("The measurement ended before enough was heard to choose settings."));
    }
}

// An empty note takes the line away, since placeFootLines() shows it only while it has text.
void Form1::showTuningNote(const QString &note, const QString &detail)
{
    tuningLabel->setText(note);
    tuningLabel->setToolTip(detail);
    placeFootLines();
}

void Form1::placeFootLines()
{
    // isHidden() tells whether the label was hidden explicitly. isVisible() would also be false
    // while the whole window is not shown, and both lines would then be placed on top of each
    // other.
    tuningLabel->setVisible(!tuningLabel->text().isEmpty() && soundLostLabel->isHidden());
}

// Stores the value for readInputs() and writes it into the menu, 0.00009 s as 90 µs. It emits
// nothing: callers acting for the user send settingsChanged themselves, after the preset is
// settled too.
void Form1::setDeadTimeSeconds(std::optional<double> seconds)
{
    m_deadTimeSeconds = seconds;
    m_deadTimeAction->setText(seconds ? tr("Dead time… (%1 µs)").arg(QLocale::system().toString(*seconds * 1e6, 'g', 4))
                                      : tr("Dead time… (none)"));
}

void Form1::askSensitivity()
{
    auto *dialog = new SensitivityDialog(Text7->text(), m_session->meter().numbers(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SensitivityDialog::sensitivityChosen, this, [this](const QString &fieldText) {
        // A figure of one's own, as a sensitivity typed into the field is.
        Text7->setText(fieldText);
        // The field was filled by setText(), which does not count as typing, so the handlers on
        // textEdited do not run and the choice is set and announced here.
        m_customPreset->setChecked(true);
        emit settingsChanged();
    });
    dialog->open();
}

void Form1::askDeadTime()
{
    auto *dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Dead time"));
    dialog->setLabelText(tr("The tube's dead time in microseconds (empty: no correction):"));
    // Written as the field's reader reads it: a locale's form ("1,500") would be refused on OK.
    const QString offered = m_deadTimeSeconds
        ? QString::fromStdString(m_session->meter().numbers().writeSingle(float(*m_deadTimeSeconds * 1e6)))
        : QString();
    dialog->setTextValue(offered);
    // The offered text is captured by value, since the handler runs after this method has
    // returned.
    connect(dialog, &QInputDialog::textValueSelected, this, [this, offered](const QString &text) {
        // OK on the figure as offered keeps the dead time, and the preset it came from; any
        // other dead time is a tube of one's own, as a typed sensitivity is.
        if (text == offered)
            return;
        // An empty answer means no correction, stored as no value and not as a dead time of zero.
        if (text.trimmed().isEmpty()) {
            setDeadTimeSeconds(std::nullopt);
            m_customPreset->setChecked(true);
            emit settingsChanged();
            return;
        }
        const std::optional<float> microseconds = m_session->meter().numbers().readSingle(text.toStdString());
        // An unreadable number and one out of range are treated alike: the dead time and the
        // preset stay as they were, and the message quotes what was typed.
        if (!microseconds || !DeadTime::isUsable(*microseconds * 1e-6)) {
            auto *box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(SessionTexts::applicationTitle),
                                        tr("A dead time is a number of microseconds from 0 to %1; \"%2\" is kept out.")
                                            .arg(DeadTime::maximumSeconds * 1e6)
                                            .arg(text),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
        // The dialog speaks in microseconds and the rest of the window in seconds: 90 becomes
        // 0.00009.
        setDeadTimeSeconds(double(*microseconds) * 1e-6);
        m_customPreset->setChecked(true);
        emit settingsChanged();
    });
    dialog->open();
}

void Form1::listSoundInputs()
{
    // Asked without waiting, so a slow or hung server never holds the window up; a listing
    // still on its way when the menu opens again is dropped with its context.
    delete m_soundInputListing;
    // The callback's lifetime is tied to this object. Deleting the previous one drops its answer,
    // so a late listing cannot be mixed into the newer menu.
    m_soundInputListing = new QObject(this);
    soundInputMenu->clear();
    soundInputMenu->addAction(tr("Asking the sound server…"))->setEnabled(false);
    SoundCardCapture::listInputs(m_soundInputListing, [this](const QList<PulseConnection::Source> &inputs,
                                                             const QString &error) {
        // deleteLater(), because this code is running on behalf of that very object. The pointer
        // is cleared at once so that the next opening does not delete it a second time.
        m_soundInputListing->deleteLater();
        m_soundInputListing = nullptr;
        soundInputMenu->clear();
        if (!error.isEmpty()) {
            soundInputMenu->addAction(error)->setEnabled(false);
            return;
        }
        const auto addChoice = [&](const QString &text, const QString &deviceText) {
            QAction *action = soundInputMenu->addAction(text);
            action->setCheckable(true);
            // The tick follows what the capture is set to. A chosen device that is not in the
            // listing leaves no entry ticked.
            action->setChecked(m_soundCard->deviceText() == deviceText);
            // Chosen while measuring, the input is used from the next Start on.
            connect(action, &QAction::triggered, this, [this, deviceText] {
                m_soundCard->setDeviceText(deviceText);
                // A choice in the menu ends the command line's hold on the device. From now on
                // keptSettings() saves the chosen one instead of the one that was loaded.
                m_commandLine.device = false;
                emit settingsChanged();
            });
            m_soundInputChoices->addAction(action);
        };
        addChoice(tr("The sound server's default input"), QString());
        for (const PulseConnection::Source &input : inputs)
            addChoice(input.description, QString::fromUtf8(input.name));
        // An open menu takes on its new size at once.
        soundInputMenu->adjustSize();
    });
}

// Rebuilds the calibrated tubes from storage while the menu's other entries stay. The ticked tube
// is remembered by name, because its action is deleted and made anew.
void Form1::listCustomTubes()
{
    const bool wasChecked = std::any_of(m_tubeActions.begin(), m_tubeActions.end(), [](QAction *a) { return a->isChecked(); });
    const QString checkedName = wasChecked ? (*std::find_if(m_tubeActions.begin(), m_tubeActions.end(),
                                                             [](QAction *a) { return a->isChecked(); }))->data().toString()
                                           : QString();
    // Deleting an action also takes it out of the menu and out of the group, so no further removal
    // is needed. The list holds the separator too.
    qDeleteAll(m_tubeActions);
    m_tubeActions.clear();
    const NumberText &numbers = m_session->meter().numbers();
    for (const CustomTubes::Tube &tube : CustomTubes::load()) {
        const QString sensitivity = QString::fromStdString(numbers.writeSingle(float(tube.sensitivity)));
        auto *action = new QAction(tr("%1: %2 cps/(μSv/h) ±%3 %, %4")
                                       .arg(tube.name, sensitivity,
                                            QLocale().toString(tube.relativeUncertainty * 100.0, 'f', 1), tube.isotope),
                                   m_presetMenu);
        action->setCheckable(true);
        action->setData(tube.name);
        action->setToolTip(tr("Calibrated %1 by %2: the figure holds only for %3.")
                               .arg(QLocale().toString(tube.calibratedUtc.toLocalTime(), QLocale::ShortFormat),
                                    tube.method, tube.isotope));
        m_presetMenu->insertAction(m_customPreset, action);
        // In the group the calibrated tubes come after the built-in presets and Custom, although
        // the menu shows them before Custom; the indexes of the built-in presets therefore stay
        // valid.
        m_presets->addAction(action);
        m_tubeActions.append(action);
        if (tube.name == checkedName)
            action->setChecked(true);
        // A share of 0.052 is shown in the entry as 5.2 % and passed on as the share.
        const double uncertainty = tube.relativeUncertainty;
        // Text and share are captured by value, since the loaded tube is gone when the entry is
        // chosen.
        connect(action, &QAction::triggered, this, [this, sensitivity, uncertainty] {
            Text7->setText(sensitivity);
            setSensitivityUncertainty(uncertainty);
            emit settingsChanged();
        });
    }
    // A separator stands between the calibrated tubes and "custom"; it goes with them.
    if (!m_tubeActions.isEmpty())
        m_tubeActions.append(m_presetMenu->insertSeparator(m_customPreset));
}

// Keeps the relative uncertainty, 0.05 for 5 %, and passes it to the record's figures where the
// station has them. The other figure settings are read first and written back unchanged.
void Form1::setSensitivityUncertainty(double share)
{
    m_sensitivityUncertainty = share;
    RecordFigures *figures = m_station.figures();
    if (!figures)
        return;
    RecordFigures::Settings settings = figures->settings();
    // The exact comparison suits a value that is stored and returned without arithmetic, and
    // avoids setting the same settings again.
    if (settings.sensitivityRelativeUncertainty == share)
        return;
    settings.sensitivityRelativeUncertainty = share;
    figures->setSettings(settings);
}

// Fills gaps only: a dose start of zero and a missing background span are taken from what the
// figures window saved, while values already set stay.
void Form1::applyKeptFigures(RecordFigures &figures)
{
    RecordFigures::Settings settings = figures.settings();
    if (settings.doseSinceUtcMilliseconds == 0)
        settings.doseSinceUtcMilliseconds = FiguresWindow::savedStartUtcMilliseconds();
    if (!settings.backgroundFromUtcMilliseconds) {
        if (const auto span = FiguresWindow::savedBackgroundSpan()) {
            settings.backgroundFromUtcMilliseconds = span->first;
            settings.backgroundToUtcMilliseconds = span->second;
        }
    }
    figures.setSettings(settings);
}

// Opens the window or brings the open one forward. It deletes itself when closed, so the returned
// pointer is not to be kept.
FiguresWindow *Form1::showFigures()
{
    if (!m_figuresWindow) {
        m_figuresWindow = new FiguresWindow(m_session, m_watch, m_station.figures(), &m_station.intervals(), this);
        m_figuresWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_figuresWindow->show();
    m_figuresWindow->raise();
    return m_figuresWindow;
}

CalibrationDialog *Form1::showCalibration()
{
    if (!m_calibrationDialog) {
        // The kind of the record's source is used when setHistoryRecord() has given one, otherwise
        // that of the running capture.
        m_calibrationDialog = new CalibrationDialog(m_session, m_recordPath,
                                                    m_historySource.value_or(m_session->capture()->sourceKind()), this);
        m_calibrationDialog->setAttribute(Qt::WA_DeleteOnClose);
        // A tube kept is offered at once, and taken into use.
        connect(m_calibrationDialog, &CalibrationDialog::tubeSaved, this, [this](const CustomTubes::Tube &tube) {
            listCustomTubes();
            // The list has just been rebuilt, so the new tube has its action. trigger() rather
            // than setChecked(), because the handler behind it fills the sensitivity field, sets
            // the uncertainty and announces the change.
            for (QAction *action : std::as_const(m_tubeActions)) {
                if (action->data().toString() == tube.name)
                    action->trigger();
            }
        });
    }
    m_calibrationDialog->show();
    m_calibrationDialog->raise();
    return m_calibrationDialog;
}

// Tells the window where the record is and who writes it. A null recorder is allowed: the panel
// then says that the record is written while measuring, even during a capture.
void Form1::setHistoryRecord(const QString &path, SourceKind source, Recorder *recorder)
{
    m_recordPath = path;
    m_historySource = source;
    m_historyRecorder = recorder;
    showRecordState();
}

// Returns null when the charts cannot be loaded, after showing why; callers have to test for it.
HistoryWindow *Form1::showHistory()
{
    // A child of this window, so that it goes when the measurement window goes.
    if (!m_history) {
        ChartWindows::HistoryStart start;
        start.recordPath = m_recordPath;
        start.source = m_historySource.value_or(m_session->capture()->sourceKind());
        start.recorder = m_historyRecorder;
        start.spanSeconds = m_historySpan;
        // Keeps the span in this window, so it outlasts the history window and can be saved and
        // offered again. The callback uses this window, which deletes the history first in its
        // destructor.
        start.spanChanged = [this](std::int64_t spanSeconds) {
            m_historySpan = spanSeconds;
            emit settingsChanged();
        };
        QString why;
        if (m_chartWindows)
            m_history = m_chartWindows->openHistory(*m_session, start, this, &why);
        if (!m_history) {
            showChartsMissing(why);
            return nullptr;
        }
    }
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
    return m_history;
}

HistoryWindow *Form1::historyWindow() const
{
    return m_history;
}

void Form1::showChartsMissing(const QString &why)
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Charts unavailable"),
                                tr("This window cannot be opened: its charts could not be loaded. "
                                   "The measurement goes on."),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("chartsMissingBox"));
    box->setInformativeText(why);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Form1::showRecordProblem(const QString &message)
{
    qWarning("record: %s", qUtf8Printable(message));
    // Stored before the panel is refreshed, so the problem remains readable there after the box
    // has been dismissed.
    m_recordProblem = message;
    showRecordState();
    auto *box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(SessionTexts::applicationTitle),
                                tr("The record of the readings has a problem. The measurement goes on.\n%1").arg(message),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Form1::showRecordResumed(const QString &message)
{
    qWarning("record: %s", qUtf8Printable(message));
    m_recordProblem.clear();
    showRecordState();
    auto *box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(SessionTexts::applicationTitle), message,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Form1::showStationNotice(const QString &message, RetryBackoff::Notice kind)
{
    if (kind == RetryBackoff::Notice::Info)
        return;
    // The system's and the libraries' words (a refused connection, an address in use) stay as
    // they were said, apart from the window's own sentence.
    const QString text = (kind == RetryBackoff::Notice::Problem
                              ? tr("A network service of the station has a problem. The measurement goes on, and "
                                   "the service is tried again by itself.")
                              : tr("A network service of the station works again.")) +
                         QStringLiteral("\n\n") + message;
    // A service that fails and recovers repeatedly would otherwise pile up boxes; while one is
    // open it takes the newest text instead.
    if (!m_stationNoticeBox) {
        m_stationNoticeBox = new QMessageBox(QMessageBox::Information, QString::fromUtf8(SessionTexts::applicationTitle),
                                             text, QMessageBox::Ok, this);
        m_stationNoticeBox->setAttribute(Qt::WA_DeleteOnClose);
        m_stationNoticeBox->open();
    }
    // Set for a new box too, which was made with the information icon whatever the kind.
    m_stationNoticeBox->setIcon(kind == RetryBackoff::Notice::Problem ? QMessageBox::Warning : QMessageBox::Information);
    m_stationNoticeBox->setText(text);
}

void Form1::reportScratchFile()
{
    const ScratchFile &scratch = m_session->scratchFile();
    // The system's own words go to standard error; the box stays in the window's language.
    qWarning("scratch file: %s", scratch.error().c_str());
    // The caller has ruled out the open state, so anything but Taken is a file that could not be
    // opened.
    const QString text = scratch.status() == ScratchFile::Status::Taken
        ? tr("The scratch file %1 is in use by another copy of Kovarin in the same folder. Measuring works as usual.")
              .arg(QString::fromStdString(scratch.fileName()))
        : tr("The scratch file %1 cannot be opened. Measuring works as usual.")
              .arg(QString::fromStdString(scratch.fileName()));
    auto *box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(SessionTexts::applicationTitle), text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QString Form1::conditionName(StationWatch::Condition condition)
{
    // Without a default case, compilers can warn when a new condition has no name here; the empty
    // text after the switch covers a value outside the list.
    switch (condition) {
    case StationWatch::Condition::Alert:
        return tr("ALERT");
    case StationWatch::Condition::Warn:
        return tr("WARN");
    case StationWatch::Condition::NoPulses:
        return tr("no pulses");
    case StationWatch::Condition::MissedPulses:
        return tr("missed pulses");
    case StationWatch::Condition::Flat:
        return tr("flat input");
    case StationWatch::Condition::Clipping:
        return tr("clipping");
    case StationWatch::Condition::Storm:
        return tr("noise storm");
    case StationWatch::Condition::Saturated:
        return tr("saturated");
    case StationWatch::Condition::Rise:
        return tr("RISE");
    case StationWatch::Condition::NotPoisson:
        return tr("not Poisson");
    }
    return {};
}

// Sorts the active conditions into alarms and tube problems and writes them in two places: short
// names in the menu bar's corner, names with details in the panel.
void Form1::showStationState(const StationWatch::Verdict &verdict)
{
    // The names in the corner, the names with what was seen in the panel.
    QStringList alarms;
    QStringList problems;
    QStringList alarmDetails;
    QStringList problemDetails;
    QStringList details;
    for (const StationWatch::Condition condition : StationWatch::conditions) {
        if (!verdict.isActive(condition))
            continue;
        const QString name = conditionName(condition);
        const QString detail = m_watch->translatedDetail(condition);
        details << detail;
        //: A condition's name and what was seen, in the station panel.
        const QString described = tr("%1: %2").arg(name, detail);
        if (!StationWatch::isAlarm(condition)) {
            problems << name;
            problemDetails << described;
        } else if (condition == StationWatch::Condition::Alert) {
            // Prepending puts ALERT first whatever its place in the list. With ALERT and RISE as
            // alarms and clipping as a tube problem, the corner reads "Alarm: ALERT, RISE | Tube:
            // clipping".
            alarms.prepend(name);
            alarmDetails.prepend(described);
        } else {
            alarms << name;
            alarmDetails << described;
        }
    }
    // Nothing is judged while nothing is measured: after Stop no alarm is shown as raised.
    if (!m_measuring) {
        alarms.clear();
        problems.clear();
        details.clear();
        alarmDetails.clear();
        problemDetails.clear();
    }
    // An alarm in white on red, a tube problem in black on orange; otherwise quiet text.
    QStringList parts;
    //: Between the names of the alarms, or of the tube problems, that are active together.
    const QString separator = tr(", ");
    if (!alarms.isEmpty())
        parts << tr("Alarm: %1").arg(alarms.join(separator));
    if (!problems.isEmpty())
        parts << tr("Tube: %1").arg(problems.join(separator));
    if (parts.isEmpty() && !m_measuring)
        parts << tr("Not measuring");
    if (parts.isEmpty())
        parts << (verdict.alarmsAvailable ? tr("No alarm") : tr("Alarms off: no usable sensitivity"));
    // One style covers the whole label, so an alarm's red wins when a tube problem is active as
    // well.
    QString style;
    if (!alarms.isEmpty())
        style = QStringLiteral("QLabel { background-color: #d00000; color: white; font-weight: bold; }");
    else if (!problems.isEmpty())
        style = QStringLiteral("QLabel { background-color: #ff9900; color: black; font-weight: bold; }");
    const QString text = parts.join(QStringLiteral(" | "));
    // This runs with each reading, so the label is styled and the corner laid out again only when
    // the text or the colour differs.
    if (m_stateLabel->text() != text || m_stateLabel->styleSheet() != style) {
        m_stateLabel->setText(text);
        m_stateLabel->setStyleSheet(style);
        m_stateLabel->setToolTip(details.join(QLatin1Char('\n')));
        // Lays the corner out again for the new text; the menu bar keeps its height.
        m_menuBar->setCornerWidget(m_stateLabel, Qt::TopRightCorner);
    }
    //: Between conditions described in full, in the station panel.
    const QString describedSeparator = tr("; ");
    const QString notMeasuring = tr("Not measuring");
    // The cases are tried in order: raised alarms, not measuring, an empty text for alarms that
    // are on and quiet, and last the missing sensitivity. The final argument marks the line only
    // when an alarm is raised.
    m_panel->showAlarms(!alarmDetails.isEmpty()     ? alarmDetails.join(describedSeparator)
                        : !m_measuring              ? notMeasuring
                        : verdict.alarmsAvailable ? QString()
                                                  : tr("off: no usable sensitivity"),
                        !alarmDetails.isEmpty());
    // While measuring without problems the joined list is empty, and that empty text is what the
    // panel gets.
    m_panel->showHealth(!problemDetails.isEmpty() || m_measuring ? problemDetails.join(describedSeparator) : notMeasuring,
                        !problemDetails.isEmpty());
}

// Beeps when a condition becomes active and stays silent when it ends.
void Form1::soundCondition(const QString &, bool active)
{
    if (active && m_alarmSound)
        QApplication::beep();
}

void Form1::editAlarms()
{
    // The dialog works on copies of the settings, so cancelling changes nothing. exec() keeps an
    // event loop running, and readings go on arriving behind it.
    AlarmDialog dialog(m_watch->settings(), m_alarmSound, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_watch->setSettings(dialog.settings());
    m_alarmSound = dialog.soundOn();
    // What the user accepts here replaces the command line's alarms, so keptSettings() may save it
    // from now on.
    m_commandLine.alarms = false;
    m_commandLine.alarmSound = false;
    emit settingsChanged();
}

// Gathers the settings from the widgets and the members for saving. It changes nothing, so it can
// be called at any time after construction.
WindowSettings Form1::keptSettings() const
{
    // Starting from what was applied keeps the saved value of anything the command line overrides:
    // with a device given there, the saved device goes through unchanged.
    WindowSettings kept = m_applied;
    kept.threshold = Text3->text();
    kept.deadBand = Text4->text();
    kept.sampleStep = Text5->text();
    kept.sensitivity = Text7->text();
    // Stays empty when Custom is ticked, and applySettings() then finds no preset to tick and
    // leaves Custom chosen.
    kept.preset.clear();
    const QList<QAction *> presets = m_presets->actions();
    for (std::size_t i = 0; i < TubePresets::all.size(); ++i) {
        if (presets.at(qsizetype(i))->isChecked())
            kept.preset = QString::fromUtf8(TubePresets::all[i].name);
    }
    for (const QAction *tube : m_tubeActions) {
        if (tube->isChecked())
            kept.preset = tube->data().toString();
    }
    kept.deadTimeSeconds = m_deadTimeSeconds;
    kept.invertInput = m_invertAction->isChecked();
    // An open history window knows the current span best. It can only have been made through
    // m_chartWindows, so that pointer is set whenever m_history is.
    kept.historySpan = m_history ? m_chartWindows->historySpan(*m_history) : m_historySpan;
    if (m_soundCard && !m_commandLine.device)
        kept.device = m_soundCard->deviceText();
    if (!m_commandLine.alarms)
        kept.alarms = m_watch->settings();
    if (!m_commandLine.alarmSound)
        kept.alarmSound = m_alarmSound;
    kept.details = m_detailsAction->isChecked();
    if (!m_commandLine.click)
        kept.click = m_clickAction->isChecked();
    return kept;
}

// Puts settings into the widgets without announcing a change, since setText() and setChecked()
// emit neither textEdited nor triggered. Parts the command line has fixed are left as they are.
void Form1::applySettings(const WindowSettings &settings, WindowSettings::CommandLineParts commandLine)
{
    // Kept whole, overridden parts included, as the starting point for keptSettings().
    m_applied = settings;
    m_commandLine = commandLine;
    Text3->setText(settings.threshold);
    Text4->setText(settings.deadBand);
    Text5->setText(settings.sampleStep);
    Text7->setText(settings.sensitivity);
    setDeadTimeSeconds(settings.deadTimeSeconds);
    // A preset no longer there (a calibrated tube removed) leaves the figures as typed: Custom.
    m_customPreset->setChecked(true);
    const QList<QAction *> presets = m_presets->actions();
    for (std::size_t i = 0; i < TubePresets::all.size(); ++i) {
        // Ticking a preset here does not load its figures: the sensitivity and the dead time set
        // above are the saved ones and stay.
        if (settings.preset == QString::fromUtf8(TubePresets::all[i].name))
            presets.at(qsizetype(i))->setChecked(true);
    }
    for (QAction *tube : std::as_const(m_tubeActions)) {
        // The list can end with the separator, which cannot be ticked and carries no name, so it
        // is passed over.
        if (tube->isCheckable() && !settings.preset.isEmpty() && tube->data().toString() == settings.preset)
            tube->setChecked(true);
    }
    m_invertAction->setChecked(settings.invertInput);
    m_historySpan = settings.historySpan;
    if (m_history)
        m_chartWindows->setHistorySpan(*m_history, m_historySpan);
    if (m_soundCard && !commandLine.device)
        m_soundCard->setDeviceText(settings.device);
    if (!commandLine.alarms)
        m_watch->setSettings(settings.alarms);
    if (!commandLine.alarmSound)
        m_alarmSound = settings.alarmSound;
    // These two ticks do act at once: toggled leads to placePanel() and setClicking(), which
    // resize the window and make or delete the player.
    m_detailsAction->setChecked(settings.details);
    // The command line can switch the click on but not off. A click that came from there is not
    // saved, because keptSettings() leaves it out while the flag is set.
    m_clickAction->setChecked(commandLine.click || settings.click);
}

// Loads a built-in tube's sensitivity and dead time. A preset without a dead time clears the
// current one, so the previous tube's correction does not carry over.
void Form1::usePreset(const TubePreset &preset)
{
    Text7->setText(QString::fromStdString(m_session->meter().numbers().writeSingle(float(preset.sensitivity()))));
    setDeadTimeSeconds(preset.deadTimeSeconds);
    const QList<QAction *> presets = m_presets->actions();
    for (std::size_t i = 0; i < TubePresets::all.size(); ++i) {
        // Compared by content, not by address, as the names are plain character pointers. The tick
        // is needed when no menu entry was clicked, as in startSimulationWithAPreset().
        if (std::string_view(TubePresets::all[i].name) == preset.name)
            presets.at(qsizetype(i))->setChecked(true);
    }
}

void Form1::startSimulationWithAPreset()
{
    // Start refuses an empty sensitivity, so a simulation gets the first preset. A figure already
    // in the field is respected, and real inputs are left for the user to set.
    if (m_station.capture()->sourceKind() == SourceKind::Simulation && Text7->text().isEmpty())
        usePreset(TubePresets::all.front());
}

void Form1::askResetSettings()
{
    auto *box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(SessionTexts::applicationTitle),
                                tr("Reset every setting to what a fresh install starts with: the fields, the tube "
                                   "preset, the dead time, the alarms, the sound input and its inversion, the history's "
                                   "span, the details and the click, and where the windows are? The record is kept."),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("resetSettingsQuestion"));
    // Enter and Escape both leave the settings alone; a reset takes a deliberate Yes.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A message box emits accepted for a button with the Yes role, so No ends here without effect.
    connect(box, &QMessageBox::accepted, this, &Form1::resetSettings);
    box->open();
}

// The defaults are in the widgets before either signal goes out, so a listener that calls
// keptSettings() already reads them.
void Form1::resetSettings()
{
    applySettings(WindowSettings());
    emit settingsReset();
    emit settingsChanged();
}
