// libpulse's main loop interface on Qt's event loop, driven here as libpulse drives it, on
// eventfds of the test's own: no sound server is needed.
#include "PulseEventLoop.h"
#include "TestSupport.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// An eventfd that is readable once signalled, until it is read.
class Signal
{
public:
    Signal()
        : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }
    ~Signal() { ::close(m_fd); }
    int fd() const { return m_fd; }
    void raise() const
    {
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(m_fd, &one, sizeof one), ssize_t(sizeof one));
    }
    void clear() const
    {
        std::uint64_t value = 0;
        (void)::read(m_fd, &value, sizeof value);
    }

private:
    int m_fd;
};

// What a callback does, called through the C interface with this as its userdata.
using Action = std::function<void()>;

void runIo(pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *action)
{
    (*static_cast<Action *>(action))();
}

void runDefer(pa_mainloop_api *, pa_defer_event *, void *action)
{
    (*static_cast<Action *>(action))();
}

void runTime(pa_mainloop_api *, pa_time_event *, const timeval *, void *action)
{
    (*static_cast<Action *>(action))();
}

timeval inMilliseconds(int milliseconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const std::int64_t microseconds = std::int64_t(now.tv_sec) * 1'000'000 + now.tv_usec + milliseconds * 1000;
    return {time_t(microseconds / 1'000'000), suseconds_t(microseconds % 1'000'000)};
}

TEST(PulseEventLoop, deferredWorkAskedForInACallbackRunsBeforeTheLoopSleepsAndOnlyWhileEnabled)
{
    PulseEventLoop loop;
    pa_mainloop_api *api = loop.api();
    Signal socket;
    std::vector<const char *> order;
    pa_defer_event *acknowledge = nullptr;
    Action deferred = [&] {
        order.push_back("deferred");
        api->defer_enable(acknowledge, 0);
    };
    acknowledge = api->defer_new(api, &runDefer, &deferred);
    api->defer_enable(acknowledge, 0);
    Action readable = [&] {
        order.push_back("read");
        socket.clear();
        api->defer_enable(acknowledge, 1);
    };
    pa_io_event *reading = api->io_new(api, socket.fd(), PA_IO_EVENT_INPUT, &runIo, &readable);

    socket.raise();
    // One pass of the event loop: the notifier fires, and the deferred work follows at once.
    ASSERT_TRUE(waitUntil([&] { return !order.empty(); }, 5000));
    EXPECT_EQ(order, (std::vector<const char *>{"read", "deferred"}));
    runEventsFor(50);
    EXPECT_EQ(order.size(), 2u); // it disabled itself

    // Enabled outside any callback: from the next pass of the loop.
    api->defer_enable(acknowledge, 1);
    EXPECT_EQ(order.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }, 5000));
    EXPECT_STREQ(order.back(), "deferred");

    // Interest withdrawn: a readable descriptor no longer calls back.
    api->io_enable(reading, PA_IO_EVENT_NULL);
    socket.raise();
    runEventsFor(50);
    EXPECT_EQ(order.size(), 3u);
    api->io_free(reading);
    api->defer_free(acknowledge);
}

TEST(PulseEventLoop, aCallbackThatRunsAnEventLoopOfItsOwnIsNotEnteredAgainUntilItReturns)
{
    // A receiver may run an event loop inside soundArrived (a stop that drains the MQTT queue):
    // libpulse must not be called into again meanwhile, and what came due then follows after.
    PulseEventLoop loop;
    pa_mainloop_api *api = loop.api();
    Signal first;
    Signal second;
    std::vector<std::string> order;
    bool insideFirst = false;
    Action onSecond = [&] {
        order.push_back(insideFirst ? "second, inside the first" : "second");
        second.clear();
    };
    Action onTime = [&] { order.push_back(insideFirst ? "time, inside the first" : "time"); };
    const timeval due = inMilliseconds(0);
    pa_time_event *timeout = nullptr;
    Action onFirst = [&] {
        order.push_back("first");
        first.clear();
        insideFirst = true;
        second.raise();
        timeout = api->time_new(api, &due, &runTime, &onTime);
        QEventLoop nested;
        QTimer::singleShot(100, &nested, &QEventLoop::quit);
        nested.exec();
        insideFirst = false;
    };
    pa_io_event *firstEvent = api->io_new(api, first.fd(), PA_IO_EVENT_INPUT, &runIo, &onFirst);
    pa_io_event *secondEvent = api->io_new(api, second.fd(), PA_IO_EVENT_INPUT, &runIo, &onSecond);

    first.raise();
    ASSERT_TRUE(waitUntil([&] { return order.size() >= 3; }, 5000));
    runEventsFor(50);
    // Both came due inside the first callback and ran once it had returned, the time event once.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "first");
    std::sort(order.begin() + 1, order.end());
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "time"}));

    // The held notifier is back on: the second descriptor calls back again.
    second.raise();
    ASSERT_TRUE(waitUntil([&] { return order.size() == 4; }, 5000));
    EXPECT_EQ(order.back(), "second");
    api->time_free(timeout);
    api->io_free(firstEvent);
    api->io_free(secondEvent);
}

TEST(PulseEventLoop, eventsFreedOrCancelledInsideACallbackNeverCallBack)
{
    PulseEventLoop loop;
    pa_mainloop_api *api = loop.api();
    Signal socket;
    int reads = 0;
    int timeouts = 0;
    Action onTime = [&] { ++timeouts; };
    const timeval soon = inMilliseconds(20);
    pa_time_event *cancelled = api->time_new(api, &soon, &runTime, &onTime);
    pa_time_event *freed = api->time_new(api, &soon, &runTime, &onTime);
    pa_io_event *reading = nullptr;
    Action onRead = [&] {
        ++reads;
        // As libpulse does when the connection ends inside its own callback.
        api->io_free(reading);
        api->time_restart(cancelled, nullptr);
        api->time_free(freed);
    };
    reading = api->io_new(api, socket.fd(), PA_IO_EVENT_INPUT, &runIo, &onRead);
    socket.raise();
    ASSERT_TRUE(waitUntil([&] { return reads == 1; }, 5000));
    runEventsFor(200);
    EXPECT_EQ(reads, 1); // still readable, but freed
    EXPECT_EQ(timeouts, 0);

    // Restarted, the cancelled one fires once.
    const timeval now = inMilliseconds(0);
    api->time_restart(cancelled, &now);
    ASSERT_TRUE(waitUntil([&] { return timeouts == 1; }, 5000));
    runEventsFor(50);
    EXPECT_EQ(timeouts, 1);
    api->time_free(cancelled);
}

TEST(PulseEventLoop, aDrainedPassMayRestTheSocketsWhileWritingAndTimeoutsGoOn)
{
    PulseEventLoop loop;
    pa_mainloop_api *api = loop.api();
    Signal socket;
    Signal alwaysWritable;
    int reads = 0;
    bool leaveItWaiting = false;
    Action readable = [&] {
        ++reads;
        if (!leaveItWaiting)
            socket.clear();
    };
    int drained = 0;
    QObject::connect(&loop, &PulseEventLoop::drained, &loop, [&] { ++drained; });
    pa_io_event *reading = api->io_new(api, socket.fd(), PA_IO_EVENT_INPUT, &runIo, &readable);

    // A pass that reads everything says so; one that leaves something waiting does not.
    socket.raise();
    ASSERT_TRUE(waitUntil([&] { return drained == 1; }, 5000));
    EXPECT_EQ(reads, 1);
    leaveItWaiting = true;
    socket.raise();
    ASSERT_TRUE(waitUntil([&] { return reads >= 2; }, 5000));
    leaveItWaiting = false;
    ASSERT_TRUE(waitUntil([&] { return drained == 2; }, 5000));
    EXPECT_GE(reads, 3) << "what was left waiting is read on the next pass";

    // Resting: what arrives is not read, even when libpulse asks for reading again, while
    // writing and timeouts are served as before.
    const int readsBeforeRest = reads;
    loop.restReading(2000);
    EXPECT_TRUE(loop.isResting());
    socket.raise();
    api->io_enable(reading, PA_IO_EVENT_INPUT);
    int writes = 0;
    pa_io_event *writing = nullptr;
    Action writable = [&] {
        ++writes;
        api->io_enable(writing, PA_IO_EVENT_NULL);
    };
    writing = api->io_new(api, alwaysWritable.fd(), PA_IO_EVENT_OUTPUT, &runIo, &writable);
    int timeouts = 0;
    Action timeout = [&] { ++timeouts; };
    const timeval soon = inMilliseconds(10);
    pa_time_event *timer = api->time_new(api, &soon, &runTime, &timeout);
    ASSERT_TRUE(waitUntil([&] { return writes == 1 && timeouts == 1; }, 1500));
    EXPECT_EQ(reads, readsBeforeRest);

    // Once the rest is over, what waited is read.
    ASSERT_TRUE(waitUntil([&] { return reads == readsBeforeRest + 1; }, 5000));
    EXPECT_FALSE(loop.isResting());
    ASSERT_TRUE(waitUntil([&] { return drained == 3; }, 5000));
    api->time_free(timer);
    api->io_free(writing);
    api->io_free(reading);
}

} // namespace
