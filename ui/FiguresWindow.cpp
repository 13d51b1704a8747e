/*
 * Shows figures worked out elsewhere and keeps the user's two choices about the record. Each
 * reading from the session refreshes the background, net rates, rise alarm and dead time, then
 * goes to the precision check, which may stop the measurement. The dose table follows a signal of
 * its own from RecordFigures. The start date and the background span are written to the settings
 * file first and then handed to RecordFigures, if there is one.
 */
#include "FiguresWindow.h"

#include "CustomTubes.h"
#include "IntervalListener.h"
#include "MeasurementSession.h"
#include "PoissonInterval.h"
#include "RecordFigures.h"
#include "StationWatch.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFormLayout>
#include <QHeaderView>
#include <QLocale>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// In the group "figures" of the window's settings file, which its own saving leaves alone.
const char *const startKey = "figures/doseSinceUtcMilliseconds";
// The two keys are written together; 0 in both stands for no marked span, which is also what a
// missing key reads as.
const char *const backgroundFromKey = "figures/backgroundFromUtcMilliseconds";
const char *const backgroundToKey = "figures/backgroundToUtcMilliseconds";

QDateTimeEdit *timeEdit(const QDateTime &time)
{
    auto *edit = new QDateTimeEdit(time);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    return edit;
}

// Gives each cell an item holding a dash at once, because showReading() and showDose() call
// item(row, column)->setText() without testing for null.
QTableWidget *table(const QStringList &rows, const QStringList &columns)
{
    auto *widget = new QTableWidget(int(rows.size()), int(columns.size()));
    widget->setVerticalHeaderLabels(rows);
    widget->setHorizontalHeaderLabels(columns);
    widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    widget->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int r = 0; r < widget->rowCount(); ++r) {
        for (int c = 0; c < widget->columnCount(); ++c)
            widget->setItem(r, c, new QTableWidgetItem(FiguresWindow::tr("—")));
    }
    return widget;
}

// Turns a rate per second into text per minute with two decimals in the user's locale: 0.5 becomes
// 30.00.
QString cpm(double countsPerSecond)
{
    return QLocale().toString(countsPerSecond * 60.0, 'f', 2);
}

} // namespace

// `session`, `watch` and `intervals` are used without a null test and are not owned, so they must
// be valid for as long as readings arrive. Only `figures` may be null or go away earlier, which
// the QPointer notices.
FiguresWindow::FiguresWindow(MeasurementSession *session, const StationWatch *watch, RecordFigures *figures,
                             const IntervalListener *intervals, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_session(session)
    , m_watch(watch)
    , m_figures(figures)
    , m_intervals(intervals)
{
    setWindowTitle(tr("Net rate and dose"));
    m_background = new QLabel(figures ? tr("No background learned yet: the record needs an hour of this input.")
                                      : tr("No record: no background and no dose received."));
    m_background->setWordWrap(true);
    // The row order must be that of Reading::net, since showReading() uses the index there as the
    // row here.
    m_net = table({tr("1 min"), tr("5 min"), tr("15 min"), tr("60 min")},
                  {tr("Net rate (CPM)"), tr("Decision threshold"), tr("Detection limit"), tr("Verdict")});
    m_rise = new QLabel;
    m_rise->setWordWrap(true);
    m_deadTime = new QLabel;
    m_deadTime->setWordWrap(true);
    // The rows stand in the order of the results array in showDose(), which also renames the last
    // one once totals are there.
    m_dose = table({tr("Today (UTC)"), tr("This month"), tr("This year"), tr("Since the start date")},
                   {tr("Dose received (µSv)"), tr("Hours missing")});
    m_startDate = new QPushButton(tr("New start date…"));
    m_startDate->setEnabled(figures != nullptr);
    m_backgroundSpan = new QPushButton(tr("Mark the background span…"));
    m_backgroundSpan->setEnabled(figures != nullptr);
    m_precision = new QComboBox;
    // The item's data is the relative half-width wanted, as a share; judgePrecision() takes 0 as
    // switched off. A share of 0.05 is shown as ±5 %.
    m_precision->addItem(tr("Off"), 0.0);
    for (double share : {0.5, 0.2, 0.1, 0.05, 0.02, 0.01})
        m_precision->addItem(tr("Until ±%1 %").arg(QLocale().toString(share * 100.0)), share);
    m_precisionState = new QLabel;
    m_precisionState->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_background);
    layout->addWidget(m_backgroundSpan, 0, Qt::AlignLeft);
    layout->addWidget(m_net);
    layout->addWidget(m_rise);
    layout->addWidget(m_deadTime);
    layout->addWidget(m_dose);
    layout->addWidget(m_startDate, 0, Qt::AlignLeft);
    auto *precision = new QFormLayout;
    precision->addRow(tr("Average from Start"), m_precision);
    layout->addLayout(precision);
    layout->addWidget(m_precisionState);

    connect(session, &MeasurementSession::readingReady, this, &FiguresWindow::showReading);
    // Makes the check ready again for each new measurement; otherwise a precision reached once
    // would keep it silent from then on.
    connect(session, &MeasurementSession::measurementStarted, this, [this] { m_precisionSaid = false; });
    // Another choice starts the check afresh and clears a message that belonged to the former one.
    connect(m_precision, &QComboBox::currentIndexChanged, this, [this] {
        m_precisionSaid = false;
        m_precisionState->clear();
    });
    if (figures) {
        connect(figures, &RecordFigures::doseTotalsChanged, this, &FiguresWindow::showDose);
        // Fills the table with totals that may have been there before the connection was made;
        // without any, the dashes stay.
        showDose();
    }
    connect(m_startDate, &QPushButton::clicked, this, [this] {
        // The dialog lives on the stack and owns its widgets through the layout, so the edit must
        // be read before this function returns.
        QDialog dialog(this);
        dialog.setWindowTitle(tr("New start date"));
        auto *edit = timeEdit(QDateTime::currentDateTime());
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        auto *form = new QFormLayout(&dialog);
        form->addRow(new QLabel(tr("The dose received is counted again from this time on; the record keeps "
                                   "everything, and an earlier date brings it back.")));
        form->addRow(tr("Count from"), edit);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (dialog.exec() == QDialog::Accepted)
            setStartDate(edit->dateTime().toMSecsSinceEpoch());
    });
    connect(m_backgroundSpan, &QPushButton::clicked, this, [this] {
        QDialog dialog(this);
        dialog.setWindowTitle(tr("The background span"));
        const QDateTime now = QDateTime::currentDateTime();
        auto *lastDays = new QCheckBox(tr("The last %1 days of the record, leaving out alarms and storms")
                                           .arg(RecordFigures::defaultBackgroundDays));
        // A saved span opens the dialog with its own times and the box cleared. Without one the
        // box is checked, and the last seven days stand ready in the disabled edits.
        const auto saved = savedBackgroundSpan();
        lastDays->setChecked(!saved);
        auto *from = timeEdit(saved ? QDateTime::fromMSecsSinceEpoch(saved->first) : now.addDays(-7));
        auto *to = timeEdit(saved ? QDateTime::fromMSecsSinceEpoch(saved->second) : now);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        auto *form = new QFormLayout(&dialog);
        form->addRow(lastDays);
        form->addRow(tr("From"), from);
        form->addRow(tr("To"), to);
        form->addRow(buttons);
        // Keeps the edits usable only while the box is cleared, and OK only for a choice that can
        // be kept: either the last days, or a span whose start lies strictly before its end. From
        // 10:00 to 10:00 is refused, just as savedBackgroundSpan() would refuse it on reading.
        const auto enable = [=] {
            from->setEnabled(!lastDays->isChecked());
            to->setEnabled(!lastDays->isChecked());
            buttons->button(QDialogButtonBox::Ok)->setEnabled(lastDays->isChecked() || from->dateTime() < to->dateTime());
        };
        connect(lastDays, &QCheckBox::toggled, &dialog, enable);
        connect(from, &QDateTimeEdit::dateTimeChanged, &dialog, enable);
        connect(to, &QDateTimeEdit::dateTimeChanged, &dialog, enable);
        // The signals above come only with a change, so the first state has to be set by hand.
        enable();
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (dialog.exec() != QDialog::Accepted)
            return;
        if (lastDays->isChecked())
            setBackgroundSpan(std::nullopt);
        else
            setBackgroundSpan(std::pair{from->dateTime().toMSecsSinceEpoch(), to->dateTime().toMSecsSinceEpoch()});
    });
}

// Returns a span only when its start is above 0 and its end is later than its start. Missing keys
// read as 0 and so give none, as does a reversed pair such as 2000 to 1000.
std::optional<std::pair<std::int64_t, std::int64_t>> FiguresWindow::savedBackgroundSpan()
{
    const QSettings settings(CustomTubes::settingsPath(), QSettings::IniFormat);
    const std::int64_t from = settings.value(QLatin1String(backgroundFromKey), 0).toLongLong();
    const std::int64_t to = settings.value(QLatin1String(backgroundToKey), 0).toLongLong();
    if (from <= 0 || to <= from)
        return std::nullopt;
    return std::pair{from, to};
}

// The file is written even when there is no RecordFigures, so savedBackgroundSpan() returns the
// new choice either way. No span is stored as two zeros, but handed to RecordFigures as two empty
// optionals.
void FiguresWindow::setBackgroundSpan(const std::optional<std::pair<std::int64_t, std::int64_t>> &span)
{
    QSettings settings(CustomTubes::settingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(backgroundFromKey), qint64(span ? span->first : 0));
    settings.setValue(QLatin1String(backgroundToKey), qint64(span ? span->second : 0));
    if (!m_figures)
        return;
    // Changes a copy of the current settings, so that the others, such as the dose's start date,
    // go back unchanged.
    RecordFigures::Settings figures = m_figures->settings();
    figures.backgroundFromUtcMilliseconds = span ? std::optional<std::int64_t>(span->first) : std::nullopt;
    figures.backgroundToUtcMilliseconds = span ? std::optional<std::int64_t>(span->second) : std::nullopt;
    m_figures->setSettings(figures);
}

std::int64_t FiguresWindow::savedStartUtcMilliseconds()
{
    return QSettings(CustomTubes::settingsPath(), QSettings::IniFormat).value(QLatin1String(startKey), 0).toLongLong();
}

// Stores the date before looking for RecordFigures, as setBackgroundSpan() does, and likewise
// changes a copy so that a marked background span survives.
void FiguresWindow::setStartDate(std::int64_t utcMilliseconds)
{
    QSettings(CustomTubes::settingsPath(), QSettings::IniFormat).setValue(QLatin1String(startKey), qint64(utcMilliseconds));
    if (!m_figures)
        return;
    RecordFigures::Settings settings = m_figures->settings();
    settings.doseSinceUtcMilliseconds = utcMilliseconds;
    m_figures->setSettings(settings);
}

// Runs for each reading of the session. Parts of a reading may be absent, and each block has its
// own way of showing that.
void FiguresWindow::showReading(const Reading &reading)
{
    const QLocale locale;
    // A reading without a background leaves the label's last text standing.
    if (reading.background) {
        m_background->setText(tr("Background %1 CPM, from %2 counts in %3 hours of the record (alarms and storms left out).")
                                  .arg(cpm(reading.background->countsPerSecond()))
                                  .arg(locale.toString(qint64(reading.background->counts)))
                                  .arg(locale.toString(reading.background->seconds / 3600.0, 'f', 1)));
    }
    // Reading::net must not hold more entries than the table has rows, or item() would return
    // null.
    for (int row = 0; row < int(reading.net.size()); ++row) {
        const std::optional<NetRate::Result> &net = reading.net[std::size_t(row)];
        m_net->item(row, 0)->setText(net ? tr("%1 ± %2").arg(cpm(net->net), cpm(net->uncertainty)) : tr("—"));
        m_net->item(row, 1)->setText(net ? cpm(net->decisionThreshold) : tr("—"));
        // The detection limit is optional in itself, so it can be a dash beside a net rate that is
        // shown.
        m_net->item(row, 2)->setText(net && net->detectionLimit ? cpm(*net->detectionLimit) : tr("—"));
        m_net->item(row, 3)->setText(!net ? tr("—") : net->aboveBackground ? tr("above background") : tr("not above"));
    }
    // Both delays shown are the design's own plus the confirmation time, since the alarm is called
    // only after that. The mean time between false alarms is turned from seconds into years, with
    // three significant digits.
    if (const auto &design = m_watch->riseDesign()) {
        m_rise->setText(tr("Rise alarm: one false alarm in %1 years at this background; a doubling is expected to be "
                           "called after about %2 s, ten times after about %3 s.")
                            .arg(locale.toString(design->chart.meanSecondsBetweenFalseAlarms / StationWatch::secondsPerYear, 'g', 3))
                            .arg(locale.toString(design->delayToDoublingSeconds + double(StationWatch::confirmSeconds), 'f', 0))
                            .arg(locale.toString(design->delayToTenfoldSeconds + double(StationWatch::confirmSeconds), 'f', 0)));
    } else {
        m_rise->setText(tr("Rise alarm: off until a background is learned."));
    }
    // Until the listener has an estimate, the other branch shows how many intervals it has of
    // those needed. Times are held in seconds and shown in microseconds: 0.00019 s reads 190 µs.
    if (const std::optional<IntervalDeadTime::Estimate> estimate = m_intervals->estimate()) {
        const QString given = reading.deadTimeSeconds
            ? tr("the one in use: %1 µs").arg(locale.toString(*reading.deadTimeSeconds * 1e6, 'f', 0))
            : tr("none in use");
        m_deadTime->setText(tr("Dead time from the intervals between counts: %1 ± %2 µs, from %3 intervals (%4).")
                                .arg(locale.toString(estimate->deadTimeSeconds * 1e6, 'f', 0),
                                     locale.toString(estimate->uncertaintySeconds * 1e6, 'f', 0))
                                .arg(estimate->intervals)
                                .arg(given));
    } else {
        m_deadTime->setText(tr("Dead time from the intervals between counts: %1 of the %2 intervals needed so far.")
                                .arg(m_intervals->intervals())
                                .arg(IntervalDeadTime::leastIntervals));
    }
    judgePrecision(reading);
}

// Compares the relative half-width of the Poisson interval for the counts since Start with the
// share chosen, and stops the session once it is small enough. Does nothing when the choice is off
// or the result has already been announced.
void FiguresWindow::judgePrecision(const Reading &reading)
{
    const double wanted = m_precision->currentData().toDouble();
    if (wanted <= 0.0 || m_precisionSaid)
        return;
    const RateAverages::Average &mean = reading.averages.sinceStart;
    const double relative = PoissonInterval::relativeHalfWidth(mean.counts);
    const QLocale locale;
    // The average comes per minute already, while its 95 % limits are per second and need the
    // factor 60.
    const QString figure = tr("%1 CPM (95 %: %2–%3) from %4 counts in %5 s")
                               .arg(locale.toString(mean.countsPerMinute(), 'f', 2),
                                    locale.toString(mean.lower95() * 60.0, 'f', 2),
                                    locale.toString(mean.upper95() * 60.0, 'f', 2))
                               .arg(mean.counts)
                               .arg(mean.countedSeconds);
    // Goes on averaging while no second has been counted or the interval is too wide. With 0.1
    // wanted, 0.15 stays here and 0.098 passes, to be announced as ±9.8 %, the precision reached
    // and not the one asked for.
    if (mean.countedSeconds == 0 || relative > wanted) {
        const std::int64_t needed = PoissonInterval::countsForRelativeHalfWidth(wanted);
        m_precisionState->setText(tr("Averaging: %1; ±%2 % needs %3 counts.")
                                      .arg(figure, locale.toString(wanted * 100.0))
                                      .arg(needed));
        return;
    }
    // Set before stop() and the signal, so that a reading arriving during either returns at the
    // top instead of stopping and announcing again.
    m_precisionSaid = true;
    const QString message = tr("Precision reached, ±%1 %: %2.").arg(locale.toString(relative * 100.0, 'f', 1), figure);
    m_precisionState->setText(message);
    m_session->stop();
    emit precisionReached(message);
}

// Shows dashes when there is no RecordFigures, when it has been destroyed, or when it has no
// totals yet.
void FiguresWindow::showDose()
{
    const std::optional<DoseReceived::Totals> &totals = m_figures ? m_figures->doseTotals() : std::nullopt;
    // These pointers lead into `totals`, whose reference keeps the optional alive to the end of
    // the function; they must not outlive it.
    const DoseReceived::Result *results[] = {totals ? &totals->day : nullptr, totals ? &totals->month : nullptr,
                                             totals ? &totals->year : nullptr, totals ? &totals->since : nullptr};
    const QLocale locale;
    for (int row = 0; row < 4; ++row) {
        const DoseReceived::Result *result = results[row];
        m_dose->item(row, 0)->setText(result ? tr("%1 ± %2").arg(locale.toString(result->microsieverts, 'f', 3),
                                                                 locale.toString(result->uncertainty, 'f', 3))
                                             : tr("—"));
        m_dose->item(row, 1)->setText(result ? locale.toString(result->missingHours, 'f', 1) : tr("—"));
    }
    // Names the start the totals were really counted from, in local time. Without totals the
    // heading keeps its last text.
    if (totals) {
        m_dose->verticalHeaderItem(3)->setText(
            tr("Since %1").arg(locale.toString(QDateTime::fromMSecsSinceEpoch(totals->sinceUtcMilliseconds).toLocalTime(),
                                               QLocale::ShortFormat)));
    }
}
