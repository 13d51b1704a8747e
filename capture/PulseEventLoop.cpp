#include "PulseEventLoop.h"

#include <QSocketNotifier>
#include <QVarLengthArray>
#include <QTimerEvent>

#include <poll.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <limits>
#include <utility>

// The event types libpulse leaves to the loop that serves it.
struct pa_io_event
{
    PulseEventLoop *loop;
    int fd;
    pa_io_event_flags_t events;
    pa_io_event_cb_t callback;
    void *userdata;
    pa_io_event_destroy_cb_t destroy = nullptr;
    QSocketNotifier *reading = nullptr; // made when first asked for
    QSocketNotifier *writing = nullptr;
};

struct pa_time_event
{
    PulseEventLoop *loop;
    pa_time_event_cb_t callback;
    void *userdata;
    pa_time_event_destroy_cb_t destroy = nullptr;
    timeval when{};
    int timerId = 0; // 0 while not armed
};

struct pa_defer_event
{
    PulseEventLoop *loop;
    pa_defer_event_cb_t callback;
    void *userdata;
    pa_defer_event_destroy_cb_t destroy = nullptr;
    bool enabled = true; // libpulse's loops start deferred work enabled
};

namespace {

// Hands an event's user data to the clean-up its owner asked for, if any, as the event goes.
template <typename Event>
void destroyUserdata(pa_mainloop_api *api, Event *event)
{
    if (event->destroy)
        event->destroy(api, event, event->userdata);
}

// A foreign loop is handed times on the wall clock; libpulse marks one on its monotonic clock
// with this bit of tv_usec (it does so only for its own loop, but a mark is honoured if seen).
constexpr long monotonicMark = 1L << 30;

qint64 microsecondsOf(const timeval &time)
{
    return qint64(time.tv_sec) * 1'000'000 + time.tv_usec;
}

// Milliseconds from now until `when`, rounded up so that a timeout never fires early; 0 for
// a time already past.
int millisecondsUntil(const timeval &when)
{
    timeval due = when;
    qint64 nowMicroseconds = 0;
    if (due.tv_usec & monotonicMark) {
        due.tv_usec &= ~monotonicMark;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        nowMicroseconds = qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    } else {
        timeval now{};
        gettimeofday(&now, nullptr);
        nowMicroseconds = microsecondsOf(now);
    }
    const qint64 left = microsecondsOf(due) - nowMicroseconds;
    if (left <= 0)
        return 0;
    return int(std::min<qint64>((left + 999) / 1000, std::numeric_limits<int>::max()));
}

} // namespace

PulseEventLoop::PulseEventLoop(QObject *parent)
    : QObject(parent)
{
    m_api.userdata = this;
    m_api.io_new = &PulseEventLoop::ioNew;
    m_api.io_enable = &PulseEventLoop::ioEnable;
    m_api.io_free = &PulseEventLoop::ioFree;
    m_api.io_set_destroy = &PulseEventLoop::ioSetDestroy;
    m_api.time_new = &PulseEventLoop::timeNew;
    m_api.time_restart = &PulseEventLoop::timeRestart;
    m_api.time_free = &PulseEventLoop::timeFree;
    m_api.time_set_destroy = &PulseEventLoop::timeSetDestroy;
    m_api.defer_new = &PulseEventLoop::deferNew;
    m_api.defer_enable = &PulseEventLoop::deferEnable;
    m_api.defer_free = &PulseEventLoop::deferFree;
    m_api.defer_set_destroy = &PulseEventLoop::deferSetDestroy;
    m_api.quit = &PulseEventLoop::quit;

    m_deferTimer.setSingleShot(true);
    m_deferTimer.setInterval(0);
    connect(&m_deferTimer, &QTimer::timeout, this, [this] {
        if (enter())
            leave();
    });
    m_rest.setSingleShot(true);
    m_rest.setTimerType(Qt::PreciseTimer);
    // A socket that filled meanwhile fires as soon as its notifier is back on.
    connect(&m_rest, &QTimer::timeout, this, &PulseEventLoop::applyInterestToAll);
}

PulseEventLoop::~PulseEventLoop()
{
    for (pa_io_event *event : std::exchange(m_ioEvents, {})) {
        destroyUserdata(&m_api, event);
        delete event; // its notifiers are this object's children
    }
    for (pa_time_event *event : std::exchange(m_timeEvents, {})) {
        destroyUserdata(&m_api, event);
        delete event; // its timer ends with this object
    }
    for (pa_defer_event *event : std::exchange(m_deferEvents, {})) {
        destroyUserdata(&m_api, event);
        delete event;
    }
}

void PulseEventLoop::restReading(int milliseconds)
{
    m_rest.start(std::max(milliseconds, 0));
    applyInterestToAll();
}

void PulseEventLoop::applyInterestToAll() const
{
    // A held event stays off until the running callback has returned; leave() applies the flags.
    for (pa_io_event *event : m_ioEvents) {
        if (!m_heldSockets.contains(event))
            applyInterest(event);
    }
}

void PulseEventLoop::applyInterest(pa_io_event *event) const
{
    if (event->reading)
        event->reading->setEnabled((event->events & PA_IO_EVENT_INPUT) && !m_rest.isActive());
    if (event->writing)
        event->writing->setEnabled(event->events & PA_IO_EVENT_OUTPUT);
}

bool PulseEventLoop::anySocketReadable() const
{
    QVarLengthArray<pollfd, 4> watched;
    for (const pa_io_event *event : m_ioEvents) {
        if (event->events & PA_IO_EVENT_INPUT)
            watched.append(pollfd{event->fd, POLLIN, 0});
    }
    if (watched.isEmpty())
        return false;
    // A hang-up or an error counts too: libpulse finds it as it reads.
    return poll(watched.data(), nfds_t(watched.size()), 0) > 0;
}

bool PulseEventLoop::enter()
{
    if (m_depth > 0)
        return false;
    ++m_depth;
    return true;
}

void PulseEventLoop::leave()
{
    runDeferred();
    --m_depth;
    // A socket still ready fires again as soon as its notifier is back on.
    for (pa_io_event *event : std::exchange(m_heldSockets, {}))
        applyInterest(event);
    for (pa_time_event *event : std::exchange(m_heldTimes, {}))
        fireTime(event);
}

void PulseEventLoop::runDeferred()
{
    // Each piece of work enabled now runs once, as in a pass of libpulse's own loop; one that
    // stays enabled runs again on the next pass of the event loop.
    const QList<pa_defer_event *> due = m_deferEvents;
    for (pa_defer_event *event : due) {
        // A callback may have freed a later one.
        if (m_deferEvents.contains(event) && event->enabled)
            event->callback(&m_api, event, event->userdata);
    }
    for (const pa_defer_event *event : std::as_const(m_deferEvents)) {
        if (event->enabled) {
            m_deferTimer.start();
            break;
        }
    }
}

void PulseEventLoop::socketReady(pa_io_event *event, pa_io_event_flags_t direction)
{
    if (!enter()) {
        // Off until the callback that is running has returned.
        (direction == PA_IO_EVENT_INPUT ? event->reading : event->writing)->setEnabled(false);
        if (!m_heldSockets.contains(event))
            m_heldSockets.append(event);
        return;
    }
    // The callback may free the event: nothing here looks at it afterwards.
    event->callback(&m_api, event, event->fd, direction, event->userdata);
    leave();
    // One system call, and only after a read. A pass reads all the server has sent through
    // its shared ring, but may leave messages waiting in the socket.
    if (direction == PA_IO_EVENT_INPUT && !anySocketReadable())
        emit drained();
}

void PulseEventLoop::fireTime(pa_time_event *event)
{
    if (!enter()) {
        m_heldTimes.append(event);
        return;
    }
    event->callback(&m_api, event, &event->when, event->userdata);
    leave();
}

void PulseEventLoop::armTime(pa_time_event *event, const timeval *when)
{
    if (event->timerId != 0) {
        killTimer(event->timerId);
        m_timers.remove(event->timerId);
        event->timerId = 0;
    }
    m_heldTimes.removeAll(event);
    if (!when)
        return;
    event->when = *when;
    event->timerId = startTimer(millisecondsUntil(*when), Qt::PreciseTimer);
    m_timers.insert(event->timerId, event);
}

void PulseEventLoop::timerEvent(QTimerEvent *timerEvent)
{
    pa_time_event *event = m_timers.take(timerEvent->timerId());
    if (!event) {
        QObject::timerEvent(timerEvent);
        return;
    }
    // A time event fires once; libpulse restarts it when it wants it again.
    killTimer(event->timerId);
    event->timerId = 0;
    fireTime(event);
}

pa_io_event *PulseEventLoop::ioNew(pa_mainloop_api *api, int fd, pa_io_event_flags_t events,
                                   pa_io_event_cb_t callback, void *userdata)
{
    PulseEventLoop *loop = of(api);
    auto *event = new pa_io_event{loop, fd, PA_IO_EVENT_NULL, callback, userdata};
    loop->m_ioEvents.append(event);
    ioEnable(event, events);
    return event;
}

void PulseEventLoop::ioEnable(pa_io_event *event, pa_io_event_flags_t events)
{
    PulseEventLoop *loop = event->loop;
    event->events = events;
    // Hang-ups and errors wake a reading notifier too, and libpulse finds them as it reads.
    if ((events & PA_IO_EVENT_INPUT) && !event->reading) {
        event->reading = new QSocketNotifier(event->fd, QSocketNotifier::Read, loop);
        connect(event->reading, &QSocketNotifier::activated, loop,
                [loop, event] { loop->socketReady(event, PA_IO_EVENT_INPUT); });
    }
    if ((events & PA_IO_EVENT_OUTPUT) && !event->writing) {
        event->writing = new QSocketNotifier(event->fd, QSocketNotifier::Write, loop);
        connect(event->writing, &QSocketNotifier::activated, loop,
                [loop, event] { loop->socketReady(event, PA_IO_EVENT_OUTPUT); });
    }
    // A held event stays off until the running callback has returned; leave() applies the flags.
    if (!loop->m_heldSockets.contains(event))
        loop->applyInterest(event);
}

void PulseEventLoop::ioFree(pa_io_event *event)
{
    PulseEventLoop *loop = event->loop;
    loop->m_ioEvents.removeAll(event);
    loop->m_heldSockets.removeAll(event);
    // Possibly from inside the notifier's own signal: off now, deleted later.
    for (QSocketNotifier *notifier : {event->reading, event->writing}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->disconnect();
            notifier->deleteLater();
        }
    }
    destroyUserdata(&loop->m_api, event);
    delete event;
}

void PulseEventLoop::ioSetDestroy(pa_io_event *event, pa_io_event_destroy_cb_t callback)
{
    event->destroy = callback;
}

pa_time_event *PulseEventLoop::timeNew(pa_mainloop_api *api, const timeval *when, pa_time_event_cb_t callback,
                                       void *userdata)
{
    PulseEventLoop *loop = of(api);
    auto *event = new pa_time_event{loop, callback, userdata};
    loop->m_timeEvents.append(event);
    loop->armTime(event, when);
    return event;
}

void PulseEventLoop::timeRestart(pa_time_event *event, const timeval *when)
{
    event->loop->armTime(event, when);
}

void PulseEventLoop::timeFree(pa_time_event *event)
{
    PulseEventLoop *loop = event->loop;
    loop->armTime(event, nullptr);
    loop->m_timeEvents.removeAll(event);
    destroyUserdata(&loop->m_api, event);
    delete event;
}

void PulseEventLoop::timeSetDestroy(pa_time_event *event, pa_time_event_destroy_cb_t callback)
{
    event->destroy = callback;
}

pa_defer_event *PulseEventLoop::deferNew(pa_mainloop_api *api, pa_defer_event_cb_t callback, void *userdata)
{
    PulseEventLoop *loop = of(api);
    auto *event = new pa_defer_event{loop, callback, userdata};
    loop->m_deferEvents.append(event);
    deferEnable(event, 1);
    return event;
}

void PulseEventLoop::deferEnable(pa_defer_event *event, int enabled)
{
    event->enabled = enabled != 0;
    // Inside a callback the work runs as it returns; otherwise on the next pass of the loop.
    PulseEventLoop *loop = event->loop;
    if (event->enabled && loop->m_depth == 0 && !loop->m_deferTimer.isActive())
        loop->m_deferTimer.start();
}

void PulseEventLoop::deferFree(pa_defer_event *event)
{
    PulseEventLoop *loop = event->loop;
    loop->m_deferEvents.removeAll(event);
    destroyUserdata(&loop->m_api, event);
    delete event;
}

void PulseEventLoop::deferSetDestroy(pa_defer_event *event, pa_defer_event_destroy_cb_t callback)
{
    event->destroy = callback;
}

void PulseEventLoop::quit(pa_mainloop_api *, int)
{
    // Only an application's own loop is ever told to quit; libpulse's clients never do.
}
