#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <pulse/mainloop-api.h>

// libpulse's main loop interface served by this thread's own Qt event loop: the server's
// sockets are watched by QSocketNotifiers, its timeouts are Qt timers, and its deferred work
// runs straight after whatever libpulse callback asked for it.
//
// Why not libpulse's own GLib adapter: it is one GLib source that handles a single event per
// dispatch and is taken out of the poll and put back around each one, and every such change
// writes GLib's wake-up descriptor, so each piece of sound cost the thread three more passes
// of its loop and a dozen system calls. Here a piece is one pass: the notifier fires, libpulse
// reads, the deferred acknowledgement is written, and the thread sleeps again. It also works
// under any of Qt's event dispatchers, GLib or not.
//
// A reader that wants its sound a second at a time can let the sockets rest (restReading):
// what the server sends meanwhile waits in the socket and the shared ring, and the process
// wakes once for it where it would have woken for each piece.
//
// libpulse is never entered twice at once: an event that comes due while a callback runs (a
// receiver that runs an event loop of its own from inside soundArrived) waits until that
// callback has returned, as libpulse's own loops do.
class PulseEventLoop : public QObject
{
    Q_OBJECT

public:
    explicit PulseEventLoop(QObject *parent = nullptr);
    // Frees what libpulse left behind: the context and streams are to be gone first.
    ~PulseEventLoop() override;

    pa_mainloop_api *api() { return &m_api; }

    // No socket is read for the next `milliseconds` (writing goes on, and so do libpulse's
    // timeouts); a later call replaces the time left. Only to be asked for from drained() or
    // outside libpulse's callbacks: resting halfway through what the server has sent would
    // leave the rest of it unread until the rest is over.
    void restReading(int milliseconds);
    bool isResting() const { return m_rest.isActive(); }

signals:
    // A pass that read from the server has read everything it had sent: no socket has more
    // waiting. The moment to let the sockets rest.
    void drained();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    static PulseEventLoop *of(pa_mainloop_api *api) { return static_cast<PulseEventLoop *>(api->userdata); }
    static pa_io_event *ioNew(pa_mainloop_api *api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t callback,
                              void *userdata);
    static void ioEnable(pa_io_event *event, pa_io_event_flags_t events);
    static void ioFree(pa_io_event *event);
    static void ioSetDestroy(pa_io_event *event, pa_io_event_destroy_cb_t callback);
    static pa_time_event *timeNew(pa_mainloop_api *api, const timeval *when, pa_time_event_cb_t callback,
                                  void *userdata);
    static void timeRestart(pa_time_event *event, const timeval *when);
    static void timeFree(pa_time_event *event);
    static void timeSetDestroy(pa_time_event *event, pa_time_event_destroy_cb_t callback);
    static pa_defer_event *deferNew(pa_mainloop_api *api, pa_defer_event_cb_t callback, void *userdata);
    static void deferEnable(pa_defer_event *event, int enabled);
    static void deferFree(pa_defer_event *event);
    static void deferSetDestroy(pa_defer_event *event, pa_defer_event_destroy_cb_t callback);
    static void quit(pa_mainloop_api *api, int status);

    // Each Qt-side entry into libpulse goes through here: false when a callback is running
    // already, and the caller holds its event back for afterwards.
    bool enter();
    // Runs the deferred work that is due, and then whatever waited for the callback to end.
    void leave();
    void runDeferred();
    void socketReady(pa_io_event *event, pa_io_event_flags_t direction);
    void fireTime(pa_time_event *event);
    void armTime(pa_time_event *event, const timeval *when);
    // The event's notifiers on for what libpulse last asked to hear of, off otherwise; reading
    // stays off while the sockets rest.
    void applyInterest(pa_io_event *event) const;
    void applyInterestToAll() const;
    // Whether any socket libpulse reads has something waiting now.
    bool anySocketReadable() const;

    pa_mainloop_api m_api{};
    int m_depth = 0;                      // libpulse callbacks running now (0 or 1)
    QList<pa_io_event *> m_ioEvents;
    QList<pa_time_event *> m_timeEvents;
    QList<pa_defer_event *> m_deferEvents;
    QHash<int, pa_time_event *> m_timers; // Qt timer id → its event
    QList<pa_io_event *> m_heldSockets;   // notifiers turned off while a callback ran
    QList<pa_time_event *> m_heldTimes;   // timeouts that came due while a callback ran
    // Deferred work enabled from outside any libpulse callback runs from the event loop.
    QTimer m_deferTimer;
    // Running while the sockets rest; reading is turned back on when it fires.
    QTimer m_rest;
};
