#include "app/job_control.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/controls.h"
#include "fakes.h"

namespace vomex {
namespace {

using testing::eventually;
using testing::FakeClock;
using testing::FakeShutdown;
using testing::RecordingView;

// The loop with doubles for every stage; the stages record what ran.
class Loop {
  public:
    Loop() {
        stages.setup = [this](SetupStatus& s, SetupReport&) {
            log("setup");
            s.set(setup_code);
        };
        stages.completion_options = [] { return CompletionOptions{0, false}; };
        stages.shutdown = &shutdown;
        stages.discard_unfinished = [this] {
            log("discard unfinished");
            return QuitOutput{false, "the encode stopped, no stream was written"};
        };
        stages.release_source = [this] { log("release source"); };
        // The pause before ending the program lets a worker that has made its
        // last request return, as the real pause does.
        clock.on_sleep = [this](int ms) {
            if (ms == 100 && control && control->job().ExitState.load() == kExitInProgress) {
                eventually([this] { return !control->worker_running(); },
                           std::chrono::milliseconds(1000));
            }
        };
    }

    LoopResult run() {
        control = std::make_unique<JobControl>(stages, queue, clock, window, view);
        const LoopResult r = control->run();
        return r;
    }
    // Ends the loop's worker before the doubles go away.
    ~Loop() { control.reset(); }

    void log(const std::string& what) {
        std::lock_guard lock(mutex_);
        log_.push_back(what);
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    bool logged(const std::string& what) {
        for (const std::string& s : logged()) {
            if (s == what) return true;
        }
        return false;
    }

    int setup_code = 0;
    JobStages stages;
    EventQueue queue;
    FakeClock clock;
    StatusWindow window;
    RecordingView view;
    FakeShutdown shutdown;
    std::unique_ptr<JobControl> control;

  private:
    std::mutex mutex_;
    std::vector<std::string> log_;
};

TEST(JobControl, OnePassJobRunsEveryStageWithoutAnyInput) {
    Loop loop;
    std::atomic<int> pass_priority{-100};
    std::atomic<int> reading{-1};
    loop.stages.pass1 = [&](WorkerContext& ctx) {
        loop.log("pass 1");
        pass_priority = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        reading = ctx.job.SourceReadingEnabled.load();
        post_job_command(ctx, kCommandFinish);
    };
    const LoopResult r = loop.run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.worker_abandoned);
    EXPECT_EQ(loop.logged(), (std::vector<std::string>{"setup", "pass 1", "release source"}));
    EXPECT_EQ(pass_priority.load(), 19);
    EXPECT_EQ(reading.load(), 1);
    EXPECT_EQ(loop.view.asked(), 0);
    EXPECT_TRUE(loop.view.closed);
    EXPECT_EQ(loop.window.text(control::kZoomField), "1");
    EXPECT_EQ(loop.window.value(control::kZoomSpin), 1);
    EXPECT_EQ(loop.window.range_max(control::kZoomSpin), 5);
    EXPECT_TRUE(loop.window.checked(control::kPreviewOff));
}

TEST(JobControl, TwoPassJobRunsPassTwoAfterPassOneAndReopensTheScriptBeforeEach) {
    Loop loop;
    loop.stages.script_in_use = [] { return true; };
    loop.stages.reopen_script = [&] {
        loop.log("reopen");
        return 0;
    };
    loop.stages.pass1 = [&](WorkerContext& ctx) {
        loop.log("pass 1");
        post_job_command(ctx, kCommandPass2);
    };
    loop.stages.pass2 = [&](WorkerContext& ctx) {
        loop.log("pass 2");
        post_job_command(ctx, kCommandFinish);
    };
    loop.stages.completion = [&](WorkerContext& ctx) {
        loop.log("completion");
        request_exit(ctx, kExitStatusFinished);
    };
    EXPECT_EQ(loop.run().exit_code, 0);
    EXPECT_EQ(loop.logged(), (std::vector<std::string>{"setup", "reopen", "pass 1", "reopen",
                                                       "pass 2", "completion", "release source"}));
}

// The about box is the event being handled when the setup-result thread sets
// pass 1; pass 1 must start before that event is dispatched.
TEST(JobControl, CommandSetDuringHandlingIsActedOnBeforeTheEventIsDispatched) {
    Loop loop;
    std::atomic<bool> pass1_started{false};
    std::atomic<bool> started_before_dispatch{false};
    loop.queue.post_command(control::kAboutButton);
    // The pause after starting the setup-result thread lasts until it has set pass 1.
    loop.clock.on_sleep = [&](int ms) {
        if (ms == 100 && loop.control->job().ExitState.load() == kExitRunning) {
            EXPECT_TRUE(eventually([&] {
                return loop.control->job().JobCommand.load() == kCommandPass1 || pass1_started;
            }));
        }
    };
    loop.view.on_about = [&] {
        started_before_dispatch = eventually([&] { return pass1_started.load(); });
    };
    loop.stages.pass1 = [&](WorkerContext& ctx) {
        pass1_started = true;
        post_job_command(ctx, kCommandFinish);
    };
    EXPECT_EQ(loop.run().exit_code, 0);
    EXPECT_TRUE(started_before_dispatch.load());
}

TEST(JobControl, ExitDuringTheSetupErrorCountdownQuitsAtOnceWithoutTheQuestion) {
    Loop loop;
    loop.setup_code = 259;
    loop.clock.on_sleep = [&](int ms) {
        if (ms != 1000) return;
        loop.queue.post_command(control::kExitButton);
        // Hold the countdown until the quit sequence has run.
        EXPECT_TRUE(eventually([&] { return loop.logged("discard unfinished"); }));
    };
    const LoopResult r = loop.run();
    EXPECT_EQ(r.exit_code, kExitStatusSetupFailed);
    EXPECT_EQ(loop.view.asked(), 0);
    EXPECT_EQ(loop.clock.count(1000), 1);  // the countdown was cut short
    EXPECT_EQ(loop.view.history(control::kStatusLine),
              std::vector<std::string>{" (9) ERROR, can't find input file"});
    // The failure has said why already: the quit adds nothing.
    EXPECT_EQ(r.closing_message, "");
}

TEST(JobControl, AnsweringNoLeavesTheEncodeRunning) {
    Loop loop;
    loop.view.answer_yes = false;
    std::atomic<int> reading_after_no{-1};
    std::atomic<bool> gate_open_after_no{false};
    loop.stages.pass1 = [&](WorkerContext& ctx) {
        loop.queue.post_command(control::kExitButton);
        ASSERT_TRUE(eventually([&] { return loop.view.asked() == 1; }));
        reading_after_no = ctx.job.SourceReadingEnabled.load();
        gate_open_after_no = ctx.gate.pass();
        post_job_command(ctx, kCommandFinish);
    };
    const LoopResult r = loop.run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(loop.view.asked(), 1);
    EXPECT_EQ(reading_after_no.load(), 1);
    EXPECT_TRUE(gate_open_after_no.load());
    EXPECT_FALSE(loop.logged("discard unfinished"));
}

// A pass-1 double that asks to quit through the given command, then works on
// until it is terminated.
WorkerBody quitting_pass(Loop& loop, int command, std::atomic<int>& reading_at_end) {
    return [&loop, command, &reading_at_end](WorkerContext& ctx) {
        loop.queue.post_command(command);
        while (ctx.gate.pass()) std::this_thread::yield();
        reading_at_end = ctx.job.SourceReadingEnabled.load();
    };
}

// A pass-1 double that asks to quit through a signal, then works on until it
// is terminated.
WorkerBody signalled_pass(Loop& loop, int signal_number, std::atomic<int>& reading_at_end) {
    return [&loop, signal_number, &reading_at_end](WorkerContext& ctx) {
        loop.queue.post_command(control::kTerminationSignal, signal_number);
        while (ctx.gate.pass()) std::this_thread::yield();
        reading_at_end = ctx.job.SourceReadingEnabled.load();
    };
}

// The exit button and Esc ask first; a termination signal does not. Each
// drops the unfinished job and says why.
TEST(JobControl, QuittingDuringPassOneDropsTheUnfinishedJobAndSaysWhy) {
    struct Case {
        std::function<WorkerBody(Loop&, std::atomic<int>&)> pass;
        int questions;
        const char* message;
    };
    const Case cases[] = {
        {[](Loop& l, std::atomic<int>& r) { return quitting_pass(l, control::kExitButton, r); }, 1,
         "quit (exit button): the encode stopped, no stream was written"},
        {[](Loop& l, std::atomic<int>& r) { return quitting_pass(l, control::kCancel, r); }, 1,
         "quit (cancel): the encode stopped, no stream was written"},
        {[](Loop& l, std::atomic<int>& r) { return signalled_pass(l, SIGINT, r); }, 0,
         "quit (SIGINT): the encode stopped, no stream was written"},
        {[](Loop& l, std::atomic<int>& r) { return signalled_pass(l, SIGTERM, r); }, 0,
         "quit (SIGTERM): the encode stopped, no stream was written"},
        {[](Loop& l, std::atomic<int>& r) { return signalled_pass(l, SIGHUP, r); }, 0,
         "quit (SIGHUP): the encode stopped, no stream was written"},
        // Nobody reads standard error any more: no question either.
        {[](Loop& l, std::atomic<int>& r) {
             return quitting_pass(l, control::kStatusStreamClosed, r);
         },
         0, "quit (stderr closed): the encode stopped, no stream was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Loop loop;
        std::atomic<int> reading_at_end{-1};
        loop.stages.pass1 = c.pass(loop, reading_at_end);
        std::string logged_quit;
        loop.stages.log_quit = [&](std::string_view message) { logged_quit = message; };
        const LoopResult r = loop.run();
        // The log gets the same line, for where standard error is gone.
        EXPECT_EQ(logged_quit, c.message);
        EXPECT_EQ(r.exit_code, kExitStatusUserQuit);
        EXPECT_EQ(loop.view.asked(), c.questions);
        EXPECT_TRUE(loop.logged("discard unfinished"));
        EXPECT_EQ(r.closing_message, c.message);
        EXPECT_FALSE(loop.logged("release source") && r.worker_abandoned);
        loop.control.reset();
        EXPECT_EQ(reading_at_end.load(), 0);
    }
}

TEST(JobControl, SuspendThenExitAsksWhileSuspendedAndNeverResumes) {
    Loop loop;
    std::string button_at_question;
    std::atomic<bool> passed_after_suspend{false};
    loop.view.on_ask = [&] { button_at_question = loop.window.text(control::kSuspendButton); };
    loop.stages.pass1 = [&](WorkerContext& ctx) {
        loop.queue.post_command(control::kSuspendButton);
        ASSERT_TRUE(eventually([&] { return loop.control->gate().suspended(); }));
        loop.queue.post_command(control::kExitButton);
        if (ctx.gate.pass()) passed_after_suspend = true;
    };
    const LoopResult r = loop.run();
    EXPECT_EQ(r.exit_code, kExitStatusUserQuit);
    EXPECT_EQ(button_at_question, "resume");
    loop.control.reset();
    EXPECT_FALSE(passed_after_suspend.load());
}

TEST(JobControl, SuspendButtonTogglesOncePerClick) {
    Loop loop;
    std::vector<std::string> texts;
    loop.stages.pass1 = [&](WorkerContext& ctx) {
        loop.window.set_text(control::kJobState, "pass 1 of 2");
        for (const char* expected : {"resume", "suspend"}) {
            loop.queue.post_command(control::kSuspendButton);
            ASSERT_TRUE(
                eventually([&] { return loop.window.text(control::kSuspendButton) == expected; }));
        }
        EXPECT_TRUE(ctx.gate.pass());
        post_job_command(ctx, kCommandFinish);
    };
    EXPECT_EQ(loop.run().exit_code, 0);
    EXPECT_EQ(loop.view.history(control::kSuspendButton),
              (std::vector<std::string>{"resume", "suspend"}));
    // The job's state says so while it is suspended, and what it was after.
    EXPECT_EQ(
        loop.view.history(control::kJobState),
        (std::vector<std::string>{"reading the input", "pass 1 of 2", "suspended", "pass 1 of 2"}));
}

TEST(JobControl, ExitRequestWithAWorkerStillRunningAbandonsIt) {
    Loop loop;
    loop.clock.on_sleep = nullptr;
    loop.stages.pass1 = [&](WorkerContext& ctx) {
        ctx.job.ExitState.store(kExitRequested);
        ctx.wakeup.post_wakeup();
        while (ctx.gate.pass()) std::this_thread::yield();
    };
    const LoopResult r = loop.run();
    EXPECT_TRUE(r.worker_abandoned);
    EXPECT_EQ(r.exit_code, kExitStatusInternalError);
    EXPECT_FALSE(loop.logged("release source"));
}

struct ExitCase {
    const char* name;
    int setup_code;
    int failing_reopen;  // 0: none, else the reopen before pass 1 or 2 fails
    int expected_code;
    const char* countdown;  // message counted down, or nullptr for none
};

TEST(JobControl, ExitCodes) {
    const ExitCase cases[] = {
        {"finished", 0, 0, kExitStatusFinished, nullptr},
        {"setup failed", 262, 0, kExitStatusSetupFailed, "can't open m2v file"},
        {"unknown setup code", 77, 0, kExitStatusSetupFailed, nullptr},
        {"reopen before pass 1", 0, 1, kExitStatusSourceReopenFailed, "invoke, pass 1"},
        {"reopen before pass 2", 0, 2, kExitStatusSourceReopenFailed, "invoke, pass 2"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop;
        loop.setup_code = c.setup_code;
        int reopens = 0;
        loop.stages.script_in_use = [] { return true; };
        loop.stages.reopen_script = [&] { return ++reopens == c.failing_reopen ? 1 : 0; };
        loop.stages.pass1 = [&](WorkerContext& ctx) {
            loop.log("pass 1");
            post_job_command(ctx, kCommandPass2);
        };
        loop.stages.pass2 = [&](WorkerContext& ctx) {
            loop.log("pass 2");
            post_job_command(ctx, kCommandFinish);
        };
        const LoopResult r = loop.run();
        EXPECT_EQ(r.exit_code, c.expected_code);
        EXPECT_FALSE(r.worker_abandoned);
        EXPECT_TRUE(loop.logged("release source"));
        std::vector<std::string> expected_lines;
        if (c.countdown != nullptr) {
            for (int k = 9; k >= 1; --k) {
                expected_lines.push_back(" (" + std::to_string(k) + ") ERROR, " + c.countdown);
            }
        }
        EXPECT_EQ(loop.view.history(control::kStatusLine), expected_lines);
        EXPECT_EQ(loop.logged("pass 1"), c.setup_code == 0 && c.failing_reopen != 1);
        EXPECT_EQ(loop.logged("pass 2"), c.setup_code == 0 && c.failing_reopen == 0);
    }
}

}  // namespace
}  // namespace vomex
