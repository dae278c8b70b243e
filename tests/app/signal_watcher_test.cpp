#include "app/signal_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "fakes.h"
#include "passes/status_sink.h"

namespace vomex {
namespace {

TEST(SignalWatcher, TerminationSignalsBecomeTheCancelCommand) {
    EventQueue queue;
    SignalWatcher watcher(queue);
    for (int sig : {SIGTERM, SIGINT}) {
        ASSERT_EQ(kill(getpid(), sig), 0);
        Event e;
        ASSERT_TRUE(testing::eventually([&] { return queue.try_take(e); })) << sig;
        EXPECT_EQ(e.kind, EventKind::command);
        EXPECT_EQ(e.value, control::kCancel);
        EXPECT_EQ(e.detail, sig);  // so the quit message can name it
    }
}

}  // namespace
}  // namespace vomex
