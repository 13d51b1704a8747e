#pragma once

#include "CaptureComponent.h"
#include "CountedPulseTimes.h"
#include "IntervalListener.h"
#include "MeasurementSession.h"
#include "RetryBackoff.h"
#include "StationServices.h"
#include "StationSettings.h"
#include "StationWatch.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class StationStatus;

// The station: one input, the session that counts it, the watch that judges every reading, the
// record and the publishers, built from plain settings and owned here. The window and the
// console are two faces over one Station: they set the inputs, start and stop, and show what it
// gives them. Every reading reaches the faces and the publishers already judged (readingJudged),
// so no consumer depends on the order in which it was connected.
class Station : public QObject
{
    Q_OBJECT

public:
    // The capture component for `input`, or nothing with the reason in `error` (an unreadable
    // or malformed replay file).
    static std::unique_ptr<CaptureComponent> createCapture(const StationSettings::Input &input, QString *error);
    // A station on the input of `settings`, publishing as they ask; or nothing, with the reason
    // in `error`, when the input or a publisher cannot be had (a bad replay file, MQTT TLS files
    // the library refuses; a port that is taken is tried again instead).
    static std::unique_ptr<Station> create(const StationSettings &settings, QString *error);

    // A station measuring from `capture`, with its session (and scratch file), watch and record
    // made at once; nothing is published before startPublishing(). The input of `settings` is
    // not used: `capture` is the input.
    explicit Station(std::unique_ptr<CaptureComponent> capture, const StationSettings &settings = {},
                     QObject *parent = nullptr);
    // The same on a capture component that someone else keeps, and that outlives the station.
    explicit Station(CaptureComponent &capture, const StationSettings &settings = {}, QObject *parent = nullptr);
    ~Station() override;

    const StationSettings &settings() const { return m_settings; }
    CaptureComponent *capture() const { return m_capture; }
    MeasurementSession &session() const { return *m_session; }
    StationWatch &watch() const { return *m_watch; }
    // The recorder, or null without a record.
    Recorder *recorder() const { return m_services ? m_services->recorder() : nullptr; }
    // What the publishers tell others: the last judged reading and the totals since launch.
    StationStatus &status() const { return *m_status; }
    // What the record tells the station, read again every minute: the background every reading's
    // net rates and the rise alarm judge against, and the dose received; null without a record.
    RecordFigures *figures() const { return m_services ? m_services->figures() : nullptr; }
    // Where the meter counted in each second it counted: what the click plays.
    const CountedPulseTimes &pulseTimes() const { return *m_pulseTimes; }
    // The intervals between the detector's counts, for the dead time they show.
    const IntervalListener &intervals() const { return *m_intervals; }
    // The public maps' uploaders, once publishing has started with some; else null.
    const UploadSet *uploads() const { return m_services ? m_services->uploads() : nullptr; }

    // Where the session reads the settings fields and the test box at every second: the face's
    // fields or the console's options. Until one is set, the fields are empty.
    void setInputReader(MeasurementSession::InputReader reader);

    // Makes the station id if needed, starts the metrics server, the public maps' uploaders,
    // the page and the MQTT client; returns why one cannot start (no station id to be had, the
    // MQTT settings unusable, the module of the record and the publishers missing), or an
    // empty text. The servers listen from the event loop, and try again by themselves while
    // they cannot. With none asked for, does nothing and makes no station id.
    QString startPublishing();
    // An event kept in the record at the start of every run from now on, after the run has
    // begun (how its settings were chosen).
    void setRunNote(const QString &kind, const QString &detail);
    // Closing: the capture stopped and closed, the scratch file removed. Idempotent.
    void shutDown();
    // The end of the program: hands over what MQTT still has queued, says "offline" and
    // disconnects (a bounded wait).
    void finish();

signals:
    // One handled second, with the watch's verdict on it: the state of every alarm and tube
    // condition once this second is judged.
    void readingJudged(const Reading &reading, const StationWatch::Verdict &verdict);
    // Something to tell the user from the record (a problem, or recording again) or from the
    // publishers (a service that fails for a new reason, works again, or has news); in English.
    void recordProblem(const QString &message);
    void recordResumed(const QString &message);
    void notice(const QString &message, RetryBackoff::Notice kind);

private:
    void judge(const Reading &reading);

    StationSettings m_settings;
    // Declared in the order they depend on each other: destroyed the other way round, the
    // publishers and the record go before the session, and the session before its capture.
    std::unique_ptr<CaptureComponent> m_ownedCapture;
    CaptureComponent *m_capture;
    std::unique_ptr<MeasurementSession> m_session;
    std::unique_ptr<StationWatch> m_watch;
    std::unique_ptr<CountedPulseTimes> m_pulseTimes;
    std::unique_ptr<IntervalListener> m_intervals;
    std::unique_ptr<StationStatus> m_status;
    // The record and the publishers, made when the settings ask for any of them; or why they
    // cannot be had, said by startPublishing().
    std::unique_ptr<StationServices> m_services;
    QString m_servicesError;
    MeasurementSession::InputReader m_readInputs;
};
