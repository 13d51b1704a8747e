#include "StationPanel.h"

#include "HistoryPlot.h"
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
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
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
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(2);
    // The values take what the names leave, the dose most, since its figures are the longest.
    m_grid->setColumnStretch(CountRate, 3);
    m_grid->setColumnStretch(Dose, 4);
    m_grid->setColumnStretch(Counts, 3);

    // A rule between the measurement window's own controls and the panel.
    auto *rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("stationPanelRule"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    m_grid->addWidget(rule, 0, 0, 1, 4);
    const QStringList headers{QString(), tr("CPM (95 %)"), tr("µSv/h (95 %)"), tr("Counts")};
    for (int column = 0; column < headers.size(); ++column) {
        QLabel *header = nameLabel(headers[column], this);
        header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grid->addWidget(header, 1, column);
    }
    const QStringList windows{tr("1 min"), tr("5 min"), tr("15 min"), tr("60 min"), tr("Since Start")};
    for (int row = 0; row < averageRows; ++row)
        m_averages[std::size_t(row)] = addTableRow(windows[row]);
    m_deadTime = addTableRow(tr("Corrected"));
    m_deadTimeRange = addTableRow(tr("  95 %"));
    m_alarms = addLine(tr("Alarm"));
    m_health = addLine(tr("Tube"));
    m_record = addLine(tr("Record"));
    m_click = addLine(tr("Click"));
    // Further figures of the station come in here, each a line of its own through addLine().

    Reading nothing;
    showReading(nothing);
    showAlarms(QString(), false);
    showHealth(QString(), false);
    showRecord(QString(), false);
    showClick(QString(), false);
}

std::array<QLabel *, 4> StationPanel::addTableRow(const QString &name)
{
    const int row = m_grid->rowCount();
    std::array<QLabel *, 4> cells{};
    cells[0] = nameLabel(name, this);
    m_grid->addWidget(cells[0], row, 0);
    for (const Column column : {CountRate, Dose, Counts}) {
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
    m_grid->addWidget(line, row, CountRate, 1, 3);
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

QLabel *StationPanel::deadTimeRangeCell(Column column) const
{
    return m_deadTimeRange[std::size_t(column)];
}

void StationPanel::showReading(const Reading &reading)
{
    const QLocale locale;
    const std::optional<double> sensitivity = HistoryPlot::usableSensitivity(reading);
    const QString none = tr("—");
    const auto show = [&](const std::array<QLabel *, 4> &cells, const RateAverages::Average &average) {
        if (average.countedSeconds <= 0) {
            for (const Column column : {CountRate, Dose, Counts})
                cells[std::size_t(column)]->setText(none);
            cells[Counts]->setToolTip(QString());
            return;
        }
        cells[CountRate]->setText(RateText::withInterval(average.countsPerMinute(), average.halfWidth95PerMinute(), 1));
        // µSv/h = counts per second ÷ sensitivity (cps per µSv/h), the dose field's own scale.
        cells[Dose]->setText(sensitivity ? RateText::withInterval(average.countsPerSecond / *sensitivity,
                                                                  average.halfWidth95 / *sensitivity, 3)
                                         : none);
        cells[Counts]->setText(locale.toString(qlonglong(average.counts)));
        cells[Counts]->setToolTip(tr("%1 counts in %2 s")
                                      .arg(locale.toString(qlonglong(average.counts)),
                                           locale.toString(qlonglong(average.countedSeconds))));
    };
    const RateAverages::Averages &averages = reading.averages;
    for (std::size_t row = 0; row < averages.windows.size(); ++row)
        show(m_averages[row], averages.windows[row]);
    show(m_averages[averages.windows.size()], averages.sinceStart);

    // The corrected rows: n per minute and as a dose, and below them each end of m's interval
    // corrected too.
    for (const Column column : {CountRate, Dose, Counts}) {
        m_deadTime[std::size_t(column)]->setText(none);
        m_deadTimeRange[std::size_t(column)]->clear();
    }
    if (!reading.deadTimeSeconds) {
        m_deadTime[Counts]->setText(tr("no dead time"));
    } else {
        m_deadTime[Counts]->setText(tr("τ %1 µs").arg(locale.toString(*reading.deadTimeSeconds * 1e6, 'g', 4)));
        if (reading.deadTimeCorrected && reading.deadTimeCorrected->saturated) {
            m_deadTime[CountRate]->setText(tr("saturated"));
            m_deadTime[Dose]->setText(tr("saturated"));
        } else if (reading.deadTimeCorrected) {
            const DeadTime::CorrectedRate &corrected = *reading.deadTimeCorrected;
            const auto show = [&corrected](QLabel *value, QLabel *range, double factor, int fallbackDecimals) {
                const std::optional<double> upper =
                    corrected.upper95 ? std::optional<double>(*corrected.upper95 * factor) : std::nullopt;
                const int decimals = RateText::decimalsFor(corrected.countsPerSecond * factor,
                                                           corrected.lower95 * factor, upper, fallbackDecimals);
                value->setText(RateText::number(corrected.countsPerSecond * factor, decimals));
                range->setText(RateText::range(corrected.lower95 * factor, upper, decimals));
            };
            show(m_deadTime[CountRate], m_deadTimeRange[CountRate], 60.0, 1);
            if (sensitivity)
                show(m_deadTime[Dose], m_deadTimeRange[Dose], 1.0 / *sensitivity, 3);
        }
    }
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
    line->setToolTip(text);
    line->setAutoFillBackground(marked);
    QPalette palette = line->parentWidget()->palette();
    if (marked) {
        palette.setColor(QPalette::Window, markColour);
        palette.setColor(QPalette::WindowText, markColour == alarmColour ? Qt::white : Qt::black);
    }
    line->setPalette(palette);
}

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

void StationPanel::showClick(const QString &text, bool problem)
{
    setLineText(m_click, text.isEmpty() ? tr("off") : text, problem, problemColour);
}
