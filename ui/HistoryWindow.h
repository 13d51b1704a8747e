#pragma once

#include "CsvExporter.h"
#include "HistoryBins.h"
#include "HistoryModel.h"
#include "HistoryPlot.h"
#include "Reading.h"
#include "SourceKind.h"
#include "WallClock.h"

#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class HistoryChartView;
class HistoryLegend;
class MeasurementSession;
class PreparedTextDelegate;
class QAction;
class QComboBox;
class QLabel;
class QProgressDialog;
class QPushButton;
class QTableWidget;
class QTimer;
class RecordReader;
class Recorder;

// The history window: the CPM and the dose over a chosen span from the record, following the
// live measurement second by second, with the current run's mean rates beside the charts.
//
// What it shows is its HistoryModel's: the record read only through binned queries, so a span
// costs the same on a record a year long, with the live seconds the record has not committed
// yet laid over the record's bins.
class HistoryWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The span that covers the whole record.
    static constexpr std::int64_t everything = HistoryBins::everything;
    // The statistics table's texts for a reading: a row for each averaging window and one
    // since Start, each the rate and the dose with their 95 % intervals and the counts ("—"
    // where nothing was counted, and for the dose without a sensitivity).
    static constexpr std::size_t statisticsRows = RateAverages::windowSeconds.size() + 1;
    using StatisticsTexts = std::array<std::array<QString, 3>, statisticsRows>;
    static StatisticsTexts statisticsTexts(const Reading &reading);
    // Shows the record at `recordPath` (nothing but what it sees live when empty), first for
    // the runs of `source`; the live seconds are those of `session`, which must outlive the window.
    HistoryWindow(MeasurementSession &session, const QString &recordPath, SourceKind source,
                  QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // The wall clock, in milliseconds since the Unix epoch (UTC); replaceable for tests.
    void setWallClock(WallClock clock);

    std::int64_t span() const;
    // Choosing a span leaves any zoom.
    void setSpan(std::int64_t spanSeconds);
    SourceKind source() const;
    void setSource(SourceKind source);

    // Shows [fromUtc, toUtc) closer, as a drag across a chart asks, in the bins its own length
    // calls for (at least `leastZoomSeconds`); the span is left as chosen, and zoomOut() goes
    // back to it (the "Zoom out" button).
    static constexpr std::int64_t leastZoomSeconds = 120;
    void zoomTo(std::int64_t fromUtcMilliseconds, std::int64_t toUtcMilliseconds);
    void zoomOut();
    bool isZoomed() const { return m_zoom.has_value(); }

    // Queries the record again for the chosen span and source, and redraws. A hidden window
    // is brought up to date when shown; the wall clock, span and source may be set before.
    void refresh();

    // The recorder that writes the record (none when it is not ours to write): an export
    // commits it first, so the file holds the last seconds as well.
    void setRecorder(Recorder *recorder);

    // Rows an export writes per turn of the event loop: about 25 ms of work, so the
    // measurement's seconds and the window's input go on while a month of seconds is written.
    static constexpr std::int64_t exportSliceRows = 10'000;

    // File → Export CSV…: asks for a file and writes the span on view of the chosen source.
    void chooseExportFile();
    // Begins writing the span on view of the chosen source to `path`, one row per second or
    // per minute, a slice at a time, with a progress dialog that can cancel it; exportEnded()
    // tells the outcome. An export that cannot begin (the output is refused, or the record
    // cannot be read) is shown in a message box and returns false; so does a second one
    // while the first is being written. A failure or a cancel leaves nothing under `path`.
    bool exportCsv(const QString &path, CsvExporter::Rows rows);
    bool isExporting() const { return bool(m_export); }
    // The export's progress dialog while it is written.
    QProgressDialog *exportProgress() const { return m_exportProgress; }

    const HistoryModel &model() const { return m_model; }
    const HistoryPlot &plot() const { return m_model.plot(); }
    std::int64_t binSeconds() const { return m_model.binSeconds(); }
    HistoryChartView *countRateChart() const { return m_countRateChart; }
    HistoryChartView *doseChart() const { return m_doseChart; }
    HistoryLegend *legend() const { return m_legend; }
    QPushButton *zoomOutButton() const { return m_zoomOutButton; }
    // The bin under the pointer in words, above the charts: its time, counts, counted seconds,
    // CPM and dose with their 95 % intervals; what to do when the pointer is elsewhere.
    QLabel *pointerLabel() const { return m_pointerLabel; }
    // Says what is at `utcMilliseconds` in pointerLabel(), with a hairline there on both charts.
    void showPointer(std::optional<std::int64_t> utcMilliseconds);
    // Rows: 1, 5, 15, 60 minutes, since Start; columns: CPM, µSv/h, N.
    QTableWidget *statistics() const { return m_statistics; }
    QAction *exportAction() const { return m_exportAction; }

signals:
    // The span on view was changed (by the user or setSpan()).
    void spanChanged(std::int64_t spanSeconds);
    // An export begun by exportCsv() has ended: written in full, or failed (said in a message
    // box) or cancelled, leaving nothing.
    void exportEnded(bool written);

protected:
    // A hidden or minimised window only keeps the live seconds; it catches up when shown.
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool isOnScreen() const;
    void refreshIfShown();
    void drawIfShown();
    void alignPlotAreas();
    // The bin at index `bin` of the plot, in words.
    QString describeBin(std::size_t bin) const;
    void showStatistics(const Reading &reading);
    QString recordStatus() const;
    void draw();
    void writeExportSlice();
    void cancelExport();
    void endExport();
    void showExportFailure(const QString &path, const QString &error);

    HistoryModel m_model;
    QPointer<Recorder> m_recorder;
    // The export being written; it reads through the model's reader, which it holds meanwhile.
    std::unique_ptr<CsvExporter> m_export;
    QTimer *m_exportTimer = nullptr;
    QProgressDialog *m_exportProgress = nullptr;

    QComboBox *m_spanSelector = nullptr;
    QComboBox *m_sourceSelector = nullptr;
    HistoryChartView *m_countRateChart = nullptr;
    HistoryChartView *m_doseChart = nullptr;
    QTableWidget *m_statistics = nullptr;
    PreparedTextDelegate *m_statisticsDelegate = nullptr;
    // Per column, the width of the widest text the style has measured there so far, laid out
    // in m_statisticsFont.
    QList<double> m_widestStatistics;
    QFont m_statisticsFont;
    QLabel *m_recordLabel = nullptr;
    QTimer *m_refreshTimer = nullptr;
    HistoryLegend *m_legend = nullptr;
    QLabel *m_pointerLabel = nullptr;
    QPushButton *m_zoomOutButton = nullptr;
    // The stretch of time zoomed into, [from, to) in milliseconds.
    std::optional<std::pair<std::int64_t, std::int64_t>> m_zoom;
    std::optional<std::int64_t> m_pointer;
    bool m_aligning = false;
    QAction *m_exportAction = nullptr;
};
