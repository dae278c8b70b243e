#include "app/signal_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/controls.h"
#include "app/plain_status_view.h"
#include "fakes.h"

namespace vomex {
namespace {

TEST(SignalWatcher, TerminationSignalsBecomeTheQuitWithoutQuestion) {
    EventQueue queue;
    QuitSignal quit;
    SignalWatcher watcher(queue, &quit);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(kill(getpid(), sig), 0);
        Event e;
        ASSERT_TRUE(testing::eventually([&] { return queue.try_take(e); })) << sig;
        EXPECT_EQ(e.kind, EventKind::command);
        EXPECT_EQ(e.value, control::kTerminationSignal);
        EXPECT_EQ(e.detail, sig);  // so the quit message can name it
        // Raised once the command is queued, for a setup blocked in the input.
        EXPECT_TRUE(testing::eventually([&] { return quit.raised(); }));
    }
}

// A write to a pipe nobody reads must come back as EPIPE, not end the process.
TEST(SignalWatcher, AClosedPipeIsAnErrorNotADeath) {
    EventQueue queue;
    SignalWatcher watcher(queue);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

// The plain view tells once that its stream has closed under it.
TEST(PlainStatusView, AClosedStreamIsToldOnce) {
    EventQueue queue;
    SignalWatcher watcher(queue);  // SIGPIPE ignored
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* out = ::fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    PlainStatusView view(out);
    int told = 0;
    view.on_stream_closed([&] { ++told; });
    view.text_changed(control::kStatusLine, " first");
    EXPECT_EQ(told, 0);
    ::close(fds[0]);
    view.text_changed(control::kStatusLine, " second");
    view.text_changed(control::kStatusLine, " third");
    EXPECT_EQ(told, 1);
    std::fclose(out);
}

}  // namespace
}  // namespace vomex
