#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <span>

// A click for every counted pulse, as a face sees it: ClickPlayer on the sound server's output,
// reached through this base where the sound server's library is loaded only when used.
class ClickOutput : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ClickOutput() override = default;

    // One counted second, with its pulses at these sample indices (0 … 22,049, in order) from
    // its start.
    virtual void play(std::span<const std::int32_t> positions) = 0;
    // The end of a measurement: waits at most `timeoutMilliseconds` for the clicks already
    // written to be heard.
    virtual void finish(int timeoutMilliseconds) = 0;

signals:
    // The output cannot be used: `reason` says why, in English for the log. Said once until
    // the output plays again.
    void unavailable(const QString &reason);
    // The output plays (again).
    void available();
};
