// The platform pieces under the main loop: event queue, worker and gate.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/event_queue.h"
#include "app/suspend_gate.h"
#include "app/worker.h"
#include "fakes.h"

namespace vomex {
namespace {

using testing::eventually;

TEST(EventQueue, KeepsOrderAndLetsQuitOvertakeEverything) {
    EventQueue q;
    q.post_wakeup();
    q.post_command(30002);
    Event e;
    ASSERT_TRUE(q.try_take(e));
    EXPECT_EQ(e.kind, EventKind::wakeup);
    q.post_quit(3);
    q.post_quit(0);  // the first code stays
    ASSERT_TRUE(q.try_take(e));
    EXPECT_EQ(e.kind, EventKind::quit);
    EXPECT_EQ(e.value, 3);
}

TEST(EventQueue, FullQueueDropsNewEventsButNeverTheQuit) {
    EventQueue q;
    for (std::size_t i = 0; i < EventQueue::kCapacity + 10; ++i) {
        q.post_command(static_cast<int>(i));
    }
    Event e;
    std::size_t taken = 0;
    while (q.try_take(e)) {
        EXPECT_EQ(e.value, static_cast<int>(taken));
        ++taken;
    }
    EXPECT_EQ(taken, EventQueue::kCapacity);
    for (std::size_t i = 0; i < EventQueue::kCapacity; ++i) q.post_wakeup();
    q.post_quit(7);
    ASSERT_TRUE(q.try_take(e));
    EXPECT_EQ(e.kind, EventKind::quit);
    EXPECT_EQ(e.value, 7);
}

TEST(EventQueue, WaitReturnsWhenAnotherThreadPosts) {
    EventQueue q;
    std::thread poster([&] { q.post_command(30003); });
    const Event e = q.wait();
    poster.join();
    EXPECT_EQ(e.kind, EventKind::command);
    EXPECT_EQ(e.value, 30003);
}

TEST(Worker, PassThreadsRunAtTheLowestPriorityOthersAsCreated) {
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    struct Case {
        WorkerPriority priority;
        int expected;
    };
    for (const Case c : {Case{WorkerPriority::lowest, 19}, Case{WorkerPriority::normal, own}}) {
        Worker w;
        std::atomic<int> seen{-100};
        w.start([&] { seen = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }, c.priority);
        w.wait();
        EXPECT_EQ(seen.load(), c.expected);
        EXPECT_FALSE(w.running());
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own);
}

TEST(Worker, RunningUntilTheBodyReturns) {
    Worker w;
    EXPECT_FALSE(w.running());
    std::atomic<bool> release{false};
    w.start([&] { ASSERT_TRUE(eventually([&] { return release.load(); })); },
            WorkerPriority::normal);
    EXPECT_TRUE(w.running());
    release = true;
    w.wait();
    EXPECT_FALSE(w.running());
    EXPECT_FALSE(w.has_thread());
}

TEST(SuspendGate, HoldsTheWorkerWhileSuspendedAndReleasesItOnResume) {
    SuspendGate gate;
    EXPECT_TRUE(gate.pass());
    gate.suspend();
    std::atomic<int> passed{0};
    std::thread worker([&] {
        if (gate.pass()) passed = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(passed.load(), 0);
    gate.resume();
    worker.join();
    EXPECT_EQ(passed.load(), 1);
}

// The pass times leave suspensions out: the gate counts the time from each
// suspend to its resume, the one still going on included, and nothing else.
TEST(SuspendGate, CountsTheTimeSuspended) {
    SuspendGate gate;
    EXPECT_EQ(gate.paused_seconds(), 0.0f);
    gate.suspend();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const float ongoing = gate.paused_seconds();
    EXPECT_GE(ongoing, 0.015f);
    gate.suspend();  // a second press while suspended starts nothing new
    gate.resume();
    const float ended = gate.paused_seconds();
    EXPECT_GE(ended, ongoing);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gate.paused_seconds(), ended);
    gate.suspend();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.resume();
    EXPECT_GE(gate.paused_seconds(), ended + 0.015f);
}

TEST(SuspendGate, TerminationReleasesASuspendedWorkerWithoutResumingIt) {
    SuspendGate gate;
    gate.suspend();
    std::atomic<int> result{-1};
    std::thread worker([&] { result = gate.pass() ? 1 : 0; });
    gate.terminate();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(gate.suspended());
    gate.resume();
    EXPECT_FALSE(gate.pass());
}

}  // namespace
}  // namespace vomex
