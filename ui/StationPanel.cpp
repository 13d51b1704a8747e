/*
 * Shows a station's figures as a grid: a table of averages with a dead-time corrected row, then
 * single lines for alarm, tube, record and click. The constructor's calls set the order of the
 * rows, each taking the next free grid row, and the labels are kept; after that the show functions
 * only replace texts, tooltips and colours. showReading() fills the table from one reading, and
 * the other four go through setLineText(), which also marks a line in colour.
 */
#include "StationPanel.h"

#include "RateText.h"
#include "WindowFonts.h"

#include <QFrame>
#include <QGridLayout>
#include <QLocale>
#include <QPainter>

namespace {

const QColor alarmColour{208, 0, 0};
const QColor problemColour{255, 153, 0};

// A label one line high whatever its text: what does not fit ends in "…", and asks for no
// width of its own, so a long text never widens the panel.
class LineLabel : public QLabel
{
public:
    explicit LineLabel(QWidget *parent)
        : QLabel(parent)
    {
        // Ignored makes the layout pass over the width in sizeHint(), so a longer text leaves the
        // columns as they are.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // This override replaces QLabel's own drawing, so it also fills the background that
        // setLineText() switches on for marked lines.
        if (autoFillBackground())
            painter.fillRect(rect(), palette().color(backgroundRole()));
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

QLabel *nameLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(WindowFonts::gothic9());
    return label;
}

} // namespace

StationPanel::StationPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("stationPanel"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(8, 2, 8, 6);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(2);
    // The values share what the names leave as their longest texts need it, in characters:
    // "24,000" for a figure, "23,578～24,422" for an interval, "1,234,567" for the counts.
    for (const Column column : columns)
        m_grid->setColumnStretch(column, column == CountRateInterval || column == DoseInterval ? 14
                                         : column == Counts                                   ? 9
                                                                                              : 6);

    // A rule between the measurement window's own controls and the panel.
    auto *rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("stationPanelRule"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    m_grid->addWidget(rule, 0, 0, 1, int(columns.size()) + 1);
    const QString interval = tr("95 % interval");
    const QStringList headers{QString(), tr("CPM"), interval, tr("µSv/h"), interval, tr("Counts")};
    for (int column = 0; column < headers.size(); ++column) {
        QLabel *header = nameLabel(headers[column], this);
        header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grid->addWidget(header, 1, column);
    }
    const QStringList windows{tr("1 min"), tr("5 min"), tr("15 min"), tr("60 min"), tr("Since Start")};
    // The order of the rows is a contract with showReading(): the reading's windows fill the first
    // rows in their order and its average since Start the row after them, so the names,
    // averageRows and the windows have to agree.
    for (int row = 0; row < averageRows; ++row)
        m_averages[std::size_t(row)] = addTableRow(windows[row]);
    m_deadTime = addTableRow(tr("Corrected"));
    m_alarms = addLine(tr("Alarm"));
    m_health = addLine(tr("Tube"));
    m_record = addLine(tr("Record"));
    m_click = addLine(tr("Click"));
    // Further figures of the station come in here, each a line of its own through addLine().

    Reading nothing;
    // An empty reading and empty texts go through the same functions as live ones, so the lines
    // open with texts such as "none" and "not recording". The labels have to exist by now, since
    // these functions write to them.
    showReading(nothing);
    showAlarms(QString(), false);
    showHealth(QString(), false);
    showRecord(QString(), false);
    showClick(QString(), false);
}

StationPanel::Row StationPanel::addTableRow(const QString &name)
{
    const int row = m_grid->rowCount();
    Row cells{};
    cells[0] = nameLabel(name, this);
    m_grid->addWidget(cells[0], row, 0);
    for (const Column column : columns) {
        QLabel *cell = new LineLabel(this);
        cell->setFont(WindowFonts::gothic9());
        cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grid->addWidget(cell, row, column);
        cells[std::size_t(column)] = cell;
    }
    return cells;
}

QLabel *StationPanel::addLine(const QString &name)
{
    const int row = m_grid->rowCount();
    m_grid->addWidget(nameLabel(name, this), row, 0);
    QLabel *line = new LineLabel(this);
    line->setFont(WindowFonts::gothic9());
    m_grid->addWidget(line, row, CountRate, 1, int(columns.size()));
    return line;
}

QLabel *StationPanel::averageCell(int row, Column column) const
{
    return m_averages[std::size_t(row)][std::size_t(column)];
}

QLabel *StationPanel::deadTimeCell(Column column) const
{
    return m_deadTime[std::size_t(column)];
}


void StationPanel::showReading(const Reading &reading)
{
    const QLocale locale;
    // Counts per second for each µSv/h: 0.36 cps at a sensitivity of 18 is 0.02 µSv/h. Without it
    // both dose columns keep their dashes.
    const std::optional<double> sensitivity = reading.doseSensitivity();
    const QString none = tr("—");
    // A figure in one cell, the ends of its interval in the next, to the same decimals.
    const auto showFigure = [](QLabel *value, QLabel *interval, double figure, double lower,
                               std::optional<double> upper, int fallbackDecimals) {
        const int decimals = RateText::decimalsFor(figure, lower, upper, fallbackDecimals);
        value->setText(RateText::number(figure, decimals));
        interval->setText(RateText::range(lower, upper, decimals));
    };
    const auto clear = [&none](const Row &cells) {
        for (const Column column : columns)
            cells[std::size_t(column)]->setText(none);
    };
    const auto show = [&](const Row &cells, const RateAverages::Average &average) {
        // Cleared first, so that a figure this reading lacks shows a dash and not its last value.
        clear(cells);
        // clear() resets texts only, so the tooltip of an earlier reading has to go here, before
        // the early return.
        cells[Counts]->setToolTip(QString());
        if (average.countedSeconds <= 0)
            return;
        // The interval's ends are per second, hence the 60: an average of 0.5 cps with ends at 0.4
        // and 0.6 reads 30.0 and 24.0–36.0 CPM.
        showFigure(cells[CountRate], cells[CountRateInterval], average.countsPerMinute(), average.lower95() * 60.0,
                   average.upper95() * 60.0, 1);
        // µSv/h = counts per second ÷ sensitivity (cps per µSv/h), the dose field's own scale.
        if (sensitivity)
            showFigure(cells[Dose], cells[DoseInterval], average.countsPerSecond / *sensitivity,
                       average.lower95() / *sensitivity, average.upper95() / *sensitivity, 3);
        cells[Counts]->setText(locale.toString(qlonglong(average.counts)));
        cells[Counts]->setToolTip(tr("%1 counts in %2 s")
                                      .arg(locale.toString(qlonglong(average.counts)),
                                           locale.toString(qlonglong(average.countedSeconds))));
    };
    const RateAverages::Averages &averages = reading.averages;
    for (std::size_t row = 0; row < averages.windows.size(); ++row)
        show(m_averages[row], averages.windows[row]);
    show(m_averages[averages.windows.size()], averages.sinceStart);

    // The corrected row: n per minute and as a dose, each end of m's interval corrected too.
    clear(m_deadTime);
    // With a dead time set there are three outcomes: the word for saturation, corrected figures,
    // or dashes beside τ while the reading holds no corrected rate.
    if (!reading.deadTimeSeconds) {
        m_deadTime[Counts]->setText(tr("no dead time"));
    } else {
        m_deadTime[Counts]->setText(tr("τ %1 µs").arg(locale.toString(*reading.deadTimeSeconds * 1e6, 'g', 4)));
        // Tested before any figure is shown: as m·τ nears 1 the divisor 1 − m·τ goes to 0 and the
        // formula gives no usable rate. The interval cells keep their dashes.
        if (reading.deadTimeCorrected && reading.deadTimeCorrected->saturated) {
            m_deadTime[CountRate]->setText(tr("saturated"));
            m_deadTime[Dose]->setText(tr("saturated"));
        } else if (reading.deadTimeCorrected) {
            const DeadTime::CorrectedRate &corrected = *reading.deadTimeCorrected;
            // The rate and its ends are in cps, and one factor brings all three to the column's
            // unit. A missing upper end is passed on as missing, and RateText::range() then writes
            // the lower end alone.
            const auto showCorrected = [&](Column value, Column interval, double factor, int fallbackDecimals) {
                showFigure(m_deadTime[std::size_t(value)], m_deadTime[std::size_t(interval)],
                           corrected.countsPerSecond * factor, corrected.lower95 * factor,
                           corrected.upper95 ? std::optional<double>(*corrected.upper95 * factor) : std::nullopt,
                           fallbackDecimals);
            };
            // With m = 100 cps and τ = 100 µs, m·τ is 0.01, n = 100 / 0.99 = 101.01 cps, and that
            // is about 6061 CPM.
            showCorrected(CountRate, CountRateInterval, 60.0, 1);
            if (sensitivity)
                showCorrected(Dose, DoseInterval, 1.0 / *sensitivity, 3);
        }
    }
    // The long text dereferences both values, so both must be there; otherwise the tooltip says
    // what the row is for.
    m_deadTime[0]->setToolTip(
        reading.deadTimeCorrected && reading.deadTimeSeconds
            ? tr("Dead-time corrected rate n = m / (1 − m·τ), with τ = %1 µs and m = %2 cps, the mean rate of the last "
                 "minute. Saturated from m·τ = %3 on.")
                  .arg(locale.toString(*reading.deadTimeSeconds * 1e6, 'g', 4),
                       locale.toString(reading.deadTimeCorrected->measuredCountsPerSecond, 'g', 4),
                       locale.toString(DeadTime::saturationLoad))
            : tr("The 1-minute average corrected for the tube's dead time, once one is set (Settings → Dead time…)."));
}

void StationPanel::setLineText(QLabel *line, const QString &text, bool marked, const QColor &markColour)
{
    line->setText(text);
    // LineLabel cuts a long text short, so the tooltip carries it in full.
    line->setToolTip(text);
    line->setAutoFillBackground(marked);
    // Starts from the parent's palette each time: the line's own would still hold the colours of
    // an earlier mark after it is lifted.
    QPalette palette = line->parentWidget()->palette();
    if (marked) {
        palette.setColor(QPalette::Window, markColour);
        palette.setColor(QPalette::WindowText, markColour == alarmColour ? Qt::white : Qt::black);
    }
    line->setPalette(palette);
}

// Text and mark are independent: an empty text shows the standing word, and `raised` alone decides
// the colour.
void StationPanel::showAlarms(const QString &text, bool raised)
{
    setLineText(m_alarms, text.isEmpty() ? tr("none") : text, raised, alarmColour);
}

void StationPanel::showHealth(const QString &text, bool problem)
{
    setLineText(m_health, text.isEmpty() ? tr("no problem seen") : text, problem, problemColour);
}

void StationPanel::showRecord(const QString &text, bool problem)
{
    setLineText(m_record, text.isEmpty() ? tr("not recording") : text, problem, problemColour);
}

// Shares its mark colour with the tube and record lines, so red is left to alarms.
void StationPanel::showClick(const QString &text, bool problem)
{
    setLineText(m_click, text.isEmpty() ? tr("off") : text, problem, problemColour);
}
