#include "HistoryWindow.h"

#include "ContentsSizedTable.h"
#include "HistoryBins.h"
#include "HistoryChartView.h"
#include "HistoryLegend.h"
#include "MeasurementSession.h"
#include "PreparedTextDelegate.h"
#include "RateText.h"
#include "RecordReader.h"
#include "RecordSchema.h"
#include "Recorder.h"
#include "SessionTexts.h"

#include <QApplication>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The record is asked again at least this often, so that an idle window moves on with time.
constexpr int refreshMilliseconds = 60'000;

// Where the dose chart lies in the charts' scene, below any count-rate chart a screen shows.
constexpr double chartSceneSpacing = 100'000.0;

const QColor countRateColour{0, 70, 170};
const QColor doseColour{200, 0, 0};

} // namespace

HistoryWindow::HistoryWindow(MeasurementSession &session, const QString &recordPath,
                             SourceKind source, QWidget *parent)
    : QMainWindow(parent, Qt::Window)
    , m_model(session, recordPath)
{
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(tr("%1 — History").arg(QString::fromUtf8(SessionTexts::caption)));
    // Closing the history leaves the measurement running.
    setAttribute(Qt::WA_QuitOnClose, false);

    QMenu *fileMenu = menuBar()->addMenu(tr("&File"));
    menuBar()->setNativeMenuBar(false);
    m_exportAction = fileMenu->addAction(tr("&Export CSV…"), this, &HistoryWindow::chooseExportFile);
    m_exportAction->setObjectName(QStringLiteral("exportAction"));
    fileMenu->addSeparator();
    fileMenu->addAction(tr("&Close"), this, &QWidget::close);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    auto *controls = new QHBoxLayout();
    m_spanSelector = new QComboBox(central);
    m_spanSelector->setObjectName(QStringLiteral("spanSelector"));
    m_spanSelector->addItem(tr("10 minutes"), qint64(HistoryBins::tenMinutes));
    m_spanSelector->addItem(tr("1 hour"), qint64(HistoryBins::oneHour));
    m_spanSelector->addItem(tr("24 hours"), qint64(HistoryBins::oneDay));
    m_spanSelector->addItem(tr("7 days"), qint64(HistoryBins::sevenDays));
    m_spanSelector->addItem(tr("Everything"), qint64(everything));
    m_spanSelector->setCurrentIndex(1);
    m_sourceSelector = new QComboBox(central);
    m_sourceSelector->setObjectName(QStringLiteral("sourceSelector"));
    m_sourceSelector->addItem(tr("Sound card"), int(SourceKind::SoundCard));
    m_sourceSelector->addItem(tr("Replayed files"), int(SourceKind::Replay));
    m_sourceSelector->addItem(tr("Simulated tube"), int(SourceKind::Simulation));
    m_sourceSelector->setCurrentIndex(m_sourceSelector->findData(int(source)));
    controls->addWidget(new QLabel(tr("Span:"), central));
    controls->addWidget(m_spanSelector);
    controls->addSpacing(16);
    controls->addWidget(new QLabel(tr("Input:"), central));
    controls->addWidget(m_sourceSelector);
    controls->addSpacing(16);
    m_zoomOutButton = new QPushButton(tr("Zoom out"), central);
    m_zoomOutButton->setObjectName(QStringLiteral("zoomOutButton"));
    m_zoomOutButton->setToolTip(tr("Back from the stretch zoomed into to the whole span chosen."));
    m_zoomOutButton->setEnabled(false);
    controls->addWidget(m_zoomOutButton);
    controls->addStretch(1);
    layout->addLayout(controls);
    m_legend = new HistoryLegend(countRateColour, doseColour, central);
    layout->addWidget(m_legend);
    m_pointerLabel = new QLabel(central);
    m_pointerLabel->setObjectName(QStringLiteral("pointerValues"));
    m_pointerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_pointerLabel);

    auto *body = new QHBoxLayout();
    auto *charts = new QWidget(central);
    auto *chartLayout = new QVBoxLayout(charts);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    m_countRateChart = new HistoryChartView(tr("CPM"), countRateColour, charts);
    m_countRateChart->setObjectName(QStringLiteral("countRateChart"));
    m_doseChart = new HistoryChartView(tr("µSv/h"), doseColour, charts);
    m_doseChart->setObjectName(QStringLiteral("doseChart"));
    chartLayout->addWidget(m_countRateChart, 1);
    chartLayout->addWidget(m_doseChart, 1);
    // Both charts in one scene, the dose chart's far below the count rate's: a second's changes
    // to both are painted in one pass over the window, where a scene of each painted it twice
    // (a scene has the window painted as soon as it has taken its items' changes in). Made
    // after the views, the scene outlives them.
    auto *chartScene = new QGraphicsScene(charts);
    m_countRateChart->showIn(chartScene, QPointF(0.0, 0.0));
    m_doseChart->showIn(chartScene, QPointF(0.0, chartSceneSpacing));

    auto *side = new QWidget(central);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(new QLabel(tr("This run (95 % intervals):"), side));
    m_statistics = new ContentsSizedTable(int(statisticsRows), 3, side);
    m_statistics->setObjectName(QStringLiteral("statistics"));
    m_statistics->setHorizontalHeaderLabels({tr("CPM"), tr("µSv/h"), tr("N")});
    m_statistics->setVerticalHeaderLabels({tr("1 min"), tr("5 min"), tr("15 min"), tr("60 min"), tr("Since Start")});
    m_statisticsDelegate = new PreparedTextDelegate(m_statistics);
    m_statistics->setItemDelegate(m_statisticsDelegate);
    m_statistics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_statistics->setSelectionMode(QAbstractItemView::NoSelection);
    // The columns widen to their texts but never narrow: measuring every cell for each second's
    // texts, and the charts beside the table resized (and redrawn whole) each time a figure
    // lost a digit, cost more than the table itself. The table is as large as its columns, and
    // the window is laid out again only when one widens.
    m_statistics->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_statistics->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_statistics->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int row = 0; row < m_statistics->rowCount(); ++row) {
        for (int column = 0; column < m_statistics->columnCount(); ++column) {
            auto *item = new QTableWidgetItem(tr("—"));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_statistics->setItem(row, column, item);
        }
    }
    m_statistics->resizeColumnsToContents();
    m_widestStatistics.fill(0.0, m_statistics->columnCount());
    sideLayout->addWidget(m_statistics);
    sideLayout->addStretch(1);
    // The charts take what the statistics, sized to their texts, leave.
    body->addWidget(charts, 1);
    body->addWidget(side, 0);
    layout->addLayout(body, 1);
    setCentralWidget(central);

    m_recordLabel = new QLabel(this);
    m_recordLabel->setObjectName(QStringLiteral("recordStatus"));
    statusBar()->addWidget(m_recordLabel, 1);
    resize(1100, 640);

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(refreshMilliseconds);
    connect(m_refreshTimer, &QTimer::timeout, this, &HistoryWindow::refresh);
    connect(m_spanSelector, &QComboBox::currentIndexChanged, this, [this] {
        m_zoom.reset();
        m_zoomOutButton->setEnabled(false);
        refreshIfShown();
    });
    connect(m_spanSelector, &QComboBox::currentIndexChanged, this, [this] { emit spanChanged(span()); });
    connect(m_zoomOutButton, &QPushButton::clicked, this, &HistoryWindow::zoomOut);
    for (HistoryChartView *chart : {m_countRateChart, m_doseChart}) {
        connect(chart, &HistoryChartView::pointerMoved, this, &HistoryWindow::showPointer);
        connect(chart, &HistoryChartView::zoomRequested, this, &HistoryWindow::zoomTo);
        connect(chart->chart(), &QChart::plotAreaChanged, this, &HistoryWindow::alignPlotAreas);
    }
    connect(m_sourceSelector, &QComboBox::currentIndexChanged, this, &HistoryWindow::refreshIfShown);
    connect(&session, &MeasurementSession::readingReady, this, &HistoryWindow::showStatistics);
    connect(&m_model, &HistoryModel::changed, this, &HistoryWindow::drawIfShown);
    // The open bin has closed: the span moves on, but a stretch zoomed into stays where it is.
    connect(&m_model, &HistoryModel::spanPassed, this, [this] {
        if (!m_zoom)
            refreshIfShown();
    });

    m_exportTimer = new QTimer(this);
    m_exportTimer->setInterval(0);
    connect(m_exportTimer, &QTimer::timeout, this, &HistoryWindow::writeExportSlice);
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::setRecorder(Recorder *recorder)
{
    m_recorder = recorder;
}

void HistoryWindow::setWallClock(WallClock clock)
{
    m_model.setWallClock(std::move(clock));
    refreshIfShown();
}

std::int64_t HistoryWindow::span() const
{
    return m_spanSelector->currentData().toLongLong();
}

void HistoryWindow::setSpan(std::int64_t spanSeconds)
{
    m_spanSelector->setCurrentIndex(m_spanSelector->findData(qint64(spanSeconds)));
}

SourceKind HistoryWindow::source() const
{
    return SourceKind(m_sourceSelector->currentData().toInt());
}

void HistoryWindow::setSource(SourceKind source)
{
    m_sourceSelector->setCurrentIndex(m_sourceSelector->findData(int(source)));
}

QString HistoryWindow::recordStatus() const
{
    switch (m_model.recordState()) {
    case HistoryModel::RecordState::Read:
        return tr("Record: %1").arg(m_model.recordPath());
    case HistoryModel::RecordState::NotRecording:
        return tr("Not recording: only what this window has seen is shown.");
    case HistoryModel::RecordState::NothingYet:
        return tr("Record %1: nothing recorded yet; the record begins at the first Start.").arg(m_model.recordPath());
    case HistoryModel::RecordState::NoneOfTheKind:
        return tr("Record %1: no seconds of %2 runs recorded; %3")
            .arg(m_model.recordPath(), QString::fromLatin1(sourceKindName(m_model.source())), m_model.recordError());
    case HistoryModel::RecordState::Unreadable:
        break;
    }
    return tr("Record %1 cannot be read: %2").arg(m_model.recordPath(), m_model.recordError());
}

void HistoryWindow::refresh()
{
    m_refreshTimer->start();
    m_model.refresh(span(), source(), m_zoom);
    m_recordLabel->setText(recordStatus());
    draw();
}

bool HistoryWindow::isOnScreen() const
{
    return isVisible() && !isMinimized();
}

void HistoryWindow::refreshIfShown()
{
    if (isOnScreen())
        refresh();
}

void HistoryWindow::drawIfShown()
{
    if (isOnScreen())
        draw();
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    refresh();
}

void HistoryWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Minimised, the window only kept the live seconds: brought back, it catches up.
    if (event->type() == QEvent::WindowStateChange && isOnScreen()
        && (static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized))
        refresh();
}

HistoryWindow::StatisticsTexts HistoryWindow::statisticsTexts(const Reading &reading)
{
    const std::optional<double> sensitivity = reading.doseSensitivity();
    const QLocale locale;
    const auto rowOf = [&](const RateAverages::Average &average) -> std::array<QString, 3> {
        if (average.countedSeconds <= 0)
            return {tr("—"), tr("—"), tr("—")};
        // µSv/h = counts per second ÷ sensitivity (cps per µSv/h), the dose field's own scale.
        return {RateText::withRange(average.countsPerMinute(), average.lower95() * 60.0, average.upper95() * 60.0, 1),
                sensitivity ? RateText::withRange(average.countsPerSecond / *sensitivity,
                                                  average.lower95() / *sensitivity, average.upper95() / *sensitivity, 3)
                            : tr("—"),
                locale.toString(qlonglong(average.counts))};
    };
    StatisticsTexts texts;
    for (std::size_t i = 0; i < reading.averages.windows.size(); ++i)
        texts[i] = rowOf(reading.averages.windows[i]);
    texts[reading.averages.windows.size()] = rowOf(reading.averages.sinceStart);
    return texts;
}

void HistoryWindow::showStatistics(const Reading &reading)
{
    QAbstractItemModel *model = m_statistics->model();
    QHeaderView *header = m_statistics->horizontalHeader();
    const QFont font = m_statistics->font();
    if (font != m_statisticsFont) {
        m_statisticsFont = font;
        m_widestStatistics.fill(0.0);
    }
    // Only a cell whose text changes is written, and only it is said to have changed: a range
    // of cells is repainted whole, every cell measured and drawn again.
    QList<QModelIndex> changed;
    QSignalBlocker quiet(model);
    const auto show = [&](int row, int column, const QString &text) {
        QTableWidgetItem *item = m_statistics->item(row, column);
        if (item->text() == text)
            return;
        item->setText(text);
        changed << model->index(row, column);
        // The style measures a cell only when its text, laid out as it will be painted, is wider
        // than any measured in its column so far: most seconds change digits, not widths.
        const double width = m_statisticsDelegate->textSize(text, font).width();
        if (width <= m_widestStatistics[column])
            return;
        m_widestStatistics[column] = width;
        // As the table sizes a column to its contents: the widest cell and the grid line.
        const int needed =
            m_statistics->sizeHintForIndex(changed.last()).width() + (m_statistics->showGrid() ? 1 : 0);
        if (needed > header->sectionSize(column)) {
            header->resizeSection(column, needed);
            m_statistics->updateGeometry();
        }
    };
    const StatisticsTexts texts = statisticsTexts(reading);
    for (std::size_t row = 0; row < texts.size(); ++row)
        for (std::size_t column = 0; column < texts[row].size(); ++column)
            show(int(row), int(column), texts[row][column]);
    quiet.unblock();
    for (const QModelIndex &index : changed)
        emit model->dataChanged(index, index, {Qt::DisplayRole});
}

void HistoryWindow::chooseExportFile()
{
    const QString perSecond = tr("CSV, one row per second (*.csv)");
    const QString perMinute = tr("CSV, one row per minute (*.csv)");
    auto *dialog = new QFileDialog(this, tr("Export CSV"), QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setNameFilters({perSecond, perMinute});
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog, perMinute](const QString &path) {
        exportCsv(path, dialog->selectedNameFilter() == perMinute ? CsvExporter::Rows::Minutes
                                                                   : CsvExporter::Rows::Seconds);
    });
    dialog->open();
}

bool HistoryWindow::exportCsv(const QString &path, CsvExporter::Rows rows)
{
    if (m_export) {
        showExportFailure(path, tr("Another export is being written."));
        return false;
    }
    RecordReader *reader = m_model.openReader();
    if (!reader) {
        showExportFailure(path, recordStatus());
        return false;
    }
    CsvExporter::Request request;
    request.source = source();
    request.fromUtcMilliseconds = plot().fromUtcMilliseconds();
    request.toUtcMilliseconds = plot().toUtcMilliseconds();
    request.rows = rows;
    auto exporter = std::make_unique<CsvExporter>(*reader, request, path);
    if (exporter->begin() != CsvExporter::State::Writing) {
        showExportFailure(path, exporter->error());
        return false;
    }
    m_export = std::move(exporter);
    m_model.holdReader(true);
    m_exportAction->setEnabled(false);
    m_exportProgress = new QProgressDialog(tr("Writing %1…").arg(QDir::toNativeSeparators(path)), tr("Cancel"), 0,
                                           1000, this);
    m_exportProgress->setObjectName(QStringLiteral("exportProgress"));
    m_exportProgress->setWindowTitle(windowTitle());
    m_exportProgress->setWindowModality(Qt::WindowModal);
    m_exportProgress->setAutoClose(false);
    m_exportProgress->setAutoReset(false);
    m_exportProgress->setMinimumDuration(500);
    m_exportProgress->setValue(0);
    connect(m_exportProgress, &QProgressDialog::canceled, this, &HistoryWindow::cancelExport);
    // Up to the last 10 s are still waiting in the recorder's batch: the rows are read once
    // the recorder has written them, on its own thread.
    if (m_recorder) {
        m_recorder->commit([window = QPointer<HistoryWindow>(this)] {
            if (window && window->m_export)
                window->m_exportTimer->start();
        });
    } else {
        m_exportTimer->start();
    }
    return true;
}

void HistoryWindow::writeExportSlice()
{
    const CsvExporter::State state = m_export->writeSome(exportSliceRows);
    m_exportProgress->setValue(int(std::lround(m_export->progress() * 1000.0)));
    if (state != CsvExporter::State::Writing)
        endExport();
}

void HistoryWindow::cancelExport()
{
    if (!m_export)
        return;
    m_export->cancel();
    endExport();
}

void HistoryWindow::endExport()
{
    m_exportTimer->stop();
    const std::unique_ptr<CsvExporter> exporter = std::move(m_export);
    m_model.holdReader(false);
    // Called from the dialog's own signal when cancelled.
    m_exportProgress->deleteLater();
    m_exportProgress = nullptr;
    m_exportAction->setEnabled(true);
    const bool written = exporter->state() == CsvExporter::State::Written;
    if (exporter->state() == CsvExporter::State::Failed || exporter->state() == CsvExporter::State::Empty)
        showExportFailure(exporter->outputPath(), exporter->error());
    emit exportEnded(written);
}

void HistoryWindow::showExportFailure(const QString &path, const QString &error)
{
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                tr("The CSV file %1 was not written.\n%2").arg(QDir::toNativeSeparators(path), error),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("exportFailure"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void HistoryWindow::alignPlotAreas()
{
    // The value axes' labels differ in width ("60", "0.008"): the narrower one's chart gets the
    // difference as margin, so that a time lies at one x in both charts, under one hairline.
    // Where each plot would begin with the least margin is where it begins now less the margin
    // it has: each chart is laid out once more at most, and only when its margin moves (each
    // layout places the time ticks again for the plot's width, and redraws the whole chart).
    // What that lays out again comes back here and is let be.
    if (m_aligning)
        return;
    m_aligning = true;
    const auto ownLeft = [](HistoryChartView *view) {
        view->chart()->layout()->activate();
        return view->chart()->plotArea().left() - view->chart()->margins().left();
    };
    const double countRateLeft = ownLeft(m_countRateChart);
    const double doseLeft = ownLeft(m_doseChart);
    const double left = std::max(countRateLeft, doseLeft);
    const auto layOut = [](HistoryChartView *view, int leftMargin) {
        QMargins margins = view->chart()->margins();
        if (margins.left() == leftMargin)
            return;
        margins.setLeft(leftMargin);
        view->chart()->setMargins(margins);
        view->chart()->layout()->activate();
    };
    layOut(m_countRateChart, HistoryChartView::margin + int(std::lround(left - countRateLeft)));
    layOut(m_doseChart, HistoryChartView::margin + int(std::lround(left - doseLeft)));
    m_aligning = false;
}

void HistoryWindow::zoomTo(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds)
{
    const std::int64_t least = leastZoomSeconds * 1000;
    if (toUtcMilliseconds - fromUtcMilliseconds < least) {
        const std::int64_t middle = fromUtcMilliseconds + (toUtcMilliseconds - fromUtcMilliseconds) / 2;
        fromUtcMilliseconds = middle - least / 2;
        toUtcMilliseconds = fromUtcMilliseconds + least;
    }
    m_zoom.emplace(fromUtcMilliseconds, toUtcMilliseconds);
    m_zoomOutButton->setEnabled(true);
    refreshIfShown();
}

void HistoryWindow::zoomOut()
{
    m_zoom.reset();
    m_zoomOutButton->setEnabled(false);
    refreshIfShown();
}

QString HistoryWindow::describeBin(std::size_t index) const
{
    const HistoryPlot &shown = plot();
    const RecordReader::Bin &bin = shown.bins()[index];
    const auto [from, to] = shown.drawnSpan(index);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(from, Qt::LocalTime);
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(to, Qt::LocalTime);
    const QString span = tr("%1 to %2").arg(start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                             end.toString(end.date() == start.date() ? QStringLiteral("HH:mm:ss")
                                                                                     : QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const std::optional<HistoryBins::Figure> rate = HistoryBins::countRate(bin);
    if (!rate)
        return tr("%1: nothing measured").arg(span);
    const std::optional<HistoryBins::Figure> dose = HistoryBins::dose(bin);
    const QLocale locale;
    QString text = tr("%1: %2 counts in %3 counted s; %4 CPM; %5 µSv/h (95 % intervals in brackets)")
                       .arg(span, locale.toString(qlonglong(bin.counts)), locale.toString(qlonglong(bin.countedSeconds)),
                            RateText::withRange(rate->value, rate->lower95(), rate->upper95(), 1),
                            dose ? RateText::withRange(dose->value, dose->lower95(), dose->upper95(), 3) : tr("—"));
    if (shown.isLastBinOpen() && index + 1 == shown.bins().size())
        text += tr(" — still filling");
    return text;
}

void HistoryWindow::showPointer(std::optional<std::int64_t> utcMilliseconds)
{
    m_pointer = utcMilliseconds;
    const std::optional<std::size_t> bin = utcMilliseconds ? plot().binAt(*utcMilliseconds) : std::nullopt;
    for (HistoryChartView *chart : {m_countRateChart, m_doseChart})
        chart->setHairline(bin ? utcMilliseconds : std::nullopt);
    m_pointerLabel->setText(bin ? describeBin(*bin)
                                : tr("Point at a bin to read its figures; drag across a chart to zoom in."));
}

void HistoryWindow::draw()
{
    const HistoryPlot &shown = plot();
    showPointer(m_pointer);
    const std::int64_t from = shown.fromUtcMilliseconds();
    const std::int64_t to = shown.toUtcMilliseconds();
    m_countRateChart->draw(shown.countRate(), shown.runStarts(), from, to);
    m_doseChart->draw(shown.dose(), shown.runStarts(), from, to);
    // What the draws changed is laid out at once, not left to the layouts' own turn of the
    // event loop: each chart is then painted once, as it ends up. Painted between the layouts,
    // a chart whose scale or plot area moved was painted whole two or three times. A layout
    // request the draws left posted is taken now as well: the scenes paint the window as soon
    // as they hear of a change, and the request, taken after that, laid a chart whose scale
    // had moved out again and painted it a second time.
    for (HistoryChartView *chart : {m_countRateChart, m_doseChart})
        chart->chart()->layout()->activate();
    for (HistoryChartView *chart : {m_countRateChart, m_doseChart})
        QCoreApplication::sendPostedEvents(chart->chart(), QEvent::LayoutRequest);
}
