#pragma once

#include "SourceKind.h"
#include "DoseReceived.h"
#include "NetRate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

class RecordReader;

// The figures the station learns from its own record, read again every minute: the
// background of its input (for the net rates and the rise alarm) and the dose received
// (today, this month, this year and since a start date). Through a reader of its own, so it
// sees what the recorder has committed.
//
// The background is the sum of the whole hours of a span (by default the last
// `defaultBackgroundDays` days; or one the user marks), leaving out every hour touched by an
// alarm, a rise, a storm, saturation or counts that were not Poisson, so that what is being
// looked for is not taken for the background. At least `leastBackgroundSeconds` counted
// seconds are needed, else there is none.
class RecordFigures : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultBackgroundDays = 7;
    static constexpr std::int64_t leastBackgroundSeconds = 3600;
    static constexpr int refreshMilliseconds = 60'000;
    // The conditions whose hours are no background.
    static QStringList excludedConditions();

    struct Settings
    {
        SourceKind source = SourceKind::SoundCard;
        int backgroundDays = defaultBackgroundDays;
        // A span the user marked as background, [from, to), instead of the last days.
        std::optional<std::int64_t> backgroundFromUtcMilliseconds;
        std::optional<std::int64_t> backgroundToUtcMilliseconds;
        // The start date of "since", milliseconds since the epoch (UTC); 0 for the hour the
        // record of the input began.
        std::int64_t doseSinceUtcMilliseconds = 0;
        // u_rel of the sensitivity, 0–1 (0: unknown), for the dose's uncertainty.
        double sensitivityRelativeUncertainty = 0.0;
    };
    using WallClock = std::function<std::int64_t()>;

    RecordFigures(QString recordFile, Settings settings, QObject *parent = nullptr);
    ~RecordFigures() override;

    const Settings &settings() const { return m_settings; }
    void setSettings(const Settings &settings);
    void setWallClock(WallClock clock) { m_wallClock = std::move(clock); }

    // Reads the record now (and again every minute from start()).
    void refresh();
    void start();

    const std::optional<NetRate::Counting> &background() const { return m_background; }
    const std::optional<DoseReceived::Totals> &doseTotals() const { return m_dose; }

    // The background of `source` over [fromUtc, toUtc) in `reader`, as described above.
    static std::optional<NetRate::Counting> learnBackground(const RecordReader &reader, std::int64_t fromUtcMilliseconds,
                                                            std::int64_t toUtcMilliseconds,
                                                            SourceKind source);
    // The totals of `source` at `nowUtc`; nothing when the record cannot be read.
    static std::optional<DoseReceived::Totals> doseTotals(const RecordReader &reader, std::int64_t nowUtcMilliseconds,
                                                          const Settings &settings);

signals:
    // The background changed (nothing: none could be learned).
    void backgroundChanged(const std::optional<NetRate::Counting> &background);
    void doseTotalsChanged();

private:
    QString m_recordFile;
    Settings m_settings;
    WallClock m_wallClock;
    QTimer m_timer;
    std::optional<NetRate::Counting> m_background;
    std::optional<DoseReceived::Totals> m_dose;
};
