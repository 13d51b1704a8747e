#pragma once

#include "RetryBackoff.h"
#include "StationSettings.h"

#include <QObject>
#include <QString>

#include <memory>

class CaptureComponent;
class MeasurementSession;
class RecordFigures;
class Recorder;
class StationStatus;
class StationWatch;
class UploadSet;

// The station's record and publishers behind one face, so that the station links none of their
// libraries (Qt SQL, Qt Network, libmosquitto, OpenSSL): made only when the settings ask for a
// record or a publisher, linked into the window and the tests, and loaded as a module of its
// own in the console mode, so that a replay without them never maps their libraries.
class StationServices : public QObject
{
    Q_OBJECT

public:
    // What the record and the publishers follow, all owned by the station and outliving them.
    struct Parts
    {
        const StationSettings *settings = nullptr;
        CaptureComponent *capture = nullptr;
        MeasurementSession *session = nullptr;
        StationWatch *watch = nullptr;
        StationStatus *status = nullptr;
    };
    // Whether `settings` ask for a record or for any publisher.
    static bool wanted(const StationSettings &settings);
    // The record and publishers on `parts`, following the session at once; or nothing, with
    // the reason in `error`, when they cannot be had (their module missing). Linked in, or
    // loaded from the module, as the program that runs the station is built.
    static std::unique_ptr<StationServices> make(const Parts &parts, QString *error);

    using QObject::QObject;
    ~StationServices() override = default;

    // The recorder, or null without a record.
    virtual Recorder *recorder() const = 0;
    // The background and dose received from the record; null without a record.
    virtual RecordFigures *figures() const = 0;
    // The public maps' uploaders, once publishing has started with some; else null.
    virtual const UploadSet *uploads() const = 0;
    // As Station::startPublishing.
    virtual QString startPublishing() = 0;
    // As Station::setRunNote.
    virtual void setRunNote(const QString &kind, const QString &detail) = 0;
    // As Station::finish.
    virtual void finish() = 0;

signals:
    void recordProblem(const QString &message);
    void recordResumed(const QString &message);
    void notice(const QString &message, RetryBackoff::Notice kind);
};
