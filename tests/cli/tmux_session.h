// A detached tmux session on a private server, for driving the program on a
// real terminal: start a command in a pane, send keys, read the screen.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace vomex::testing {

inline constexpr const char* kTmux = "/usr/bin/tmux";

inline bool tmux_available() {
    return std::filesystem::exists(kTmux);
}

class TmuxSession {
  public:
    // Runs `command` through the shell in a pane of columns x lines cells.
    TmuxSession(const std::string& dir, const std::string& command, int columns, int lines)
        : dir_(dir), socket_(next_socket_name()) {
        tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y",
              std::to_string(lines), command});
    }
    ~TmuxSession() { tmux({"kill-server"}); }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // The pane's text; with escapes, its colours and attributes as sequences.
    std::string screen(bool escapes = false) {
        std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
        if (escapes) args.push_back("-e");
        return tmux(args).out;
    }

    // A pane format variable, e.g. "#{alternate_on}".
    std::string format(const std::string& variable) {
        std::string out = tmux({"display-message", "-p", "-t", "t", variable}).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    void keys(const std::string& keys) { tmux({"send-keys", "-t", "t", "-l", keys}); }

    // Polls the screen until the condition holds; false after the deadline.
    // Generous by default: CI machines are loaded and the sanitized build is slow.
    bool wait_until(const std::function<bool(const std::string&)>& condition,
                    std::chrono::seconds deadline = std::chrono::seconds(60),
                    bool escapes = false) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            if (condition(screen(escapes))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition(screen(escapes));
    }

    bool wait_for_text(const std::string& text,
                       std::chrono::seconds deadline = std::chrono::seconds(60)) {
        return wait_until([&](const std::string& s) { return s.find(text) != std::string::npos; },
                          deadline);
    }

  private:
    // A server of its own for each session: one that is still going away
    // would refuse the next session of the same test.
    static std::string next_socket_name() {
        static int sessions = 0;
        return "vomex_test_" + std::to_string(::getpid()) + "_" + std::to_string(++sessions);
    }

    ProgramResult tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
        return run_program(kTmux, args, dir_);
    }

    std::string dir_;
    std::string socket_;
};

}  // namespace vomex::testing
