#include "app/signal_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "app/controls.h"
#include "fakes.h"

namespace vomex {
namespace {

TEST(SignalWatcher, TerminationSignalsBecomeTheQuitWithoutQuestion) {
    EventQueue queue;
    SignalWatcher watcher(queue);
    for (int sig : {SIGTERM, SIGINT}) {
        ASSERT_EQ(kill(getpid(), sig), 0);
        Event e;
        ASSERT_TRUE(testing::eventually([&] { return queue.try_take(e); })) << sig;
        EXPECT_EQ(e.kind, EventKind::command);
        EXPECT_EQ(e.value, control::kTerminationSignal);
        EXPECT_EQ(e.detail, sig);  // so the quit message can name it
    }
}

}  // namespace
}  // namespace vomex
