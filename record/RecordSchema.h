#pragma once

#include "SourceKind.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <optional>

class QSqlDatabase;
class QSqlError;

// The record file's layout: how a record of ours is recognised, how a new one is laid out and
// how an older one is brought up to date, one version at a time.
//
// Tables (times in milliseconds since the Unix epoch, UTC):
//   runs     one row per Start: source, input label, the settings at Start, the version
//   seconds  one row per handled second, ordered by the time it ended
//   minutes  per source and UTC minute: the sums the history and the export need
//   hours    the same per UTC hour, so that a year is read from 8,760 rows
//   events   state changes worth keeping: sound lost, alarms, the tube's health
class RecordSchema
{
    Q_DECLARE_TR_FUNCTIONS(RecordSchema)

public:
    // "KovR": marks the file as a record of this program (the header's application id).
    static constexpr std::int32_t applicationId = 0x4B6F7652;
    // The layout written by this version; older records are upgraded to it when opened.
    static constexpr int currentVersion = 1;

    // What is at a path, judged from the file's first 100 bytes before SQLite opens it, so
    // that a file of someone else's is never opened for writing. Only a first judgement:
    // what a record of ours holds is judged by its content once open (layoutProblem).
    enum class FileKind {
        Missing,  // nothing there, or an empty file: a new record may be laid out
        Ours,     // an SQLite database marked with our application id
        Foreign,  // anything else: left alone
        Unreadable, // there, but it cannot be read: left alone (the errno in `systemError`)
    };
    static FileKind inspect(const QString &path, int *systemError = nullptr);

    // Marks a brand-new database as ours; must be its first write, before the journal
    // becomes a write-ahead log, so that the mark is in the main file from the start. On
    // failure the reason is in `error` and the statement's error in `cause`, if given.
    static bool markAsOurs(QSqlDatabase &database, QString *error, QSqlError *cause = nullptr);
    // Brings `database` from its user_version up to currentVersion, step by step, in one
    // transaction. Refuses (false, with the reason) a record written by a newer version; where
    // a statement failed (the record locked, the disk full) its error is in `cause`, if given.
    static bool upgrade(QSqlDatabase &database, QString *error, QSqlError *cause = nullptr);
    // The record's user_version, or nothing (with the reason in `error`, if given) when it
    // cannot be read.
    static std::optional<int> version(QSqlDatabase &database, QString *error = nullptr);
    // Why the open record, of the current version, is not laid out as that version is: its
    // mark gone, or a table or a column that layout has and the file lacks, whatever its
    // version says; "" when every one is there. The layout compared with is the one the upgrade
    // steps make, laid out once in memory, so it has one definition.
    static QString layoutProblem(QSqlDatabase &database);

    // A row of the seconds table, but for its run: what the meter handled in that second.
    struct SecondRow
    {
        std::int64_t endedUtcMilliseconds = 0;
        std::int64_t elapsedSeconds = 0;
        std::int32_t pulses = 0;
        std::int64_t totalCount = 0;
        double countsPerMinute = 0.0;
        std::optional<double> doseMicrosievertsPerHour;
        bool counted = false;
        std::int16_t threshold = 0;
        std::int16_t deadBand = 0;
        std::int16_t sampleStep = 0;
        std::optional<double> sensitivity;
        std::int64_t samplesLost = 0;
    };

    // A run's columns, as the recorder writes them and the reader reads them back: a Start to
    // its end.
    struct RunRow
    {
        SourceKind source = SourceKind::SoundCard;
        QString inputLabel;
        std::int64_t startUtcMilliseconds = 0;
        std::optional<std::int64_t> endUtcMilliseconds; // absent while running, or after a crash
        // The run's first and last recorded seconds; absent before its first second.
        std::optional<std::int64_t> firstSecondUtcMilliseconds;
        std::optional<std::int64_t> lastSecondUtcMilliseconds;
        // The settings fields at Start, as typed.
        QString thresholdText;
        QString deadBandText;
        QString sampleStepText;
        QString sensitivityText;
        bool invertInput = false;
        std::optional<double> deadTimeSeconds;
    };

    // Bins of the per-minute and per-hour tables.
    static constexpr std::int64_t minuteMilliseconds = 60'000;
    static constexpr std::int64_t hourMilliseconds = 3'600'000;
    // The whole bin of `length` milliseconds that `utcMilliseconds` falls in (floor division).
    static std::int64_t binOf(std::int64_t utcMilliseconds, std::int64_t length);
};
