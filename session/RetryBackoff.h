#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// The way back for one capability that can fail (a broker, a listening port, the record): the
// next attempt comes 1, 2, 4 … seconds after each failure, up to a ceiling; each new reason for
// failing is to be said once, and so is the first success after a failure.
class RetryBackoff : public QObject
{
    Q_OBJECT

public:
    // What a capability's notice tells, so that a window can show its troubles and leave its
    // news to the log: news (connected at first), a failure (each new reason), or that it
    // works again.
    enum class Notice { Info, Problem, Resumed };

    static constexpr int defaultFirstSeconds = 1;
    static constexpr int defaultCeilingSeconds = 60;

    explicit RetryBackoff(int firstSeconds = defaultFirstSeconds, int ceilingSeconds = defaultCeilingSeconds,
                          QObject *parent = nullptr);

    // The attempt failed for `reason`: attempt() follows after the present wait, which then
    // doubles. Returns whether `reason` is not the one said last, and so is to be said now.
    bool failed(const QString &reason);
    // The attempt worked: the wait starts again from the first, and a later failure is a new
    // one even for the same reason. Returns whether it had failed, so that "working again" is
    // to be said.
    bool succeeded();
    // No attempt is pending any more (the program ends, or the capability is given up).
    void stop();

    bool isFailing() const { return m_failing; }
    // The wait before the attempt that failed() scheduled last, in seconds.
    int waitSeconds() const { return m_waitSeconds; }

signals:
    // Time for the next attempt.
    void attempt();

private:
    const int m_firstSeconds;
    const int m_ceilingSeconds;
    int m_nextSeconds;
    int m_waitSeconds = 0;
    bool m_failing = false;
    QString m_saidReason;
    QTimer m_timer;
};
