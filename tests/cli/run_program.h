// Runs a program as a user would, with its output captured, for end-to-end tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace vomex::testing {

struct ProgramResult {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program started in `dir`, standard input from `stdin_path`, standard output
// and error into dir/.stdout and dir/.stderr, which can be watched while it runs;
// with the test's environment plus `environment` ("NAME=value" entries, which win).
class RunningProgram {
  public:
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir, const std::string& stdin_path = "/dev/null",
                   const std::vector<std::string>& environment = {})
        : out_path_(dir + "/.stdout"), err_path_(dir + "/.stderr") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry = *e;
            const bool replaced =
                std::any_of(environment.begin(), environment.end(), [&](auto& own) {
                    return entry.substr(0, entry.find('=') + 1) == own.substr(0, own.find('=') + 1);
                });
            if (!replaced) envp.push_back(*e);
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            finish();
        }
    }

    // Polls standard error until `text` has appeared `occurrence` times; false
    // when the program ended or the deadline passed first.
    bool wait_for_error_text(const std::string& text, int occurrence = 1,
                             std::chrono::milliseconds deadline = std::chrono::seconds(120)) {
        return wait_for_error(
            [&](const std::string& err) {
                int found = 0;
                for (std::size_t at = err.find(text); at != std::string::npos;
                     at = err.find(text, at + 1)) {
                    ++found;
                }
                return found >= occurrence;
            },
            deadline);
    }

    // Polls standard error until seen(text so far) holds; false when the
    // program ended or the deadline passed first.
    template <class Seen>
    bool wait_for_error(Seen seen, std::chrono::milliseconds deadline = std::chrono::seconds(120)) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            if (seen(read_text(err_path_))) return true;
            if (!running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Still running (an ended program is left to finish() to collect).
    bool running() const {
        if (pid_ <= 0) return false;
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    void signal(int signal_number) {
        if (pid_ > 0) ::kill(pid_, signal_number);
    }

    // Waits until the program's main thread blocks SIGINT, SIGTERM and SIGHUP,
    // that is until its signal thread takes them (a signal sent before then
    // would end it by the default action); false when it ended or the
    // deadline passed first.
    bool wait_until_signals_are_taken(
        std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
        const unsigned long long wanted =
            (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until && running()) {
            const std::string status = read_text("/proc/" + std::to_string(pid_) + "/status");
            const std::size_t at = status.find("SigBlk:");
            if (at != std::string::npos) {
                const unsigned long long blocked = std::stoull(status.substr(at + 7), nullptr, 16);
                if ((blocked & wanted) == wanted) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Waits for the end; exit_code is -1 when it did not exit normally.
    ProgramResult finish() {
        ProgramResult result;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
            pid_ = -1;
        }
        result.out = read_text(out_path_);
        result.err = read_text(err_path_);
        return result;
    }

  private:
    std::string out_path_;
    std::string err_path_;
    pid_t pid_ = -1;
};

// Runs `program` with `args` in `dir`, standard input from `stdin_path` (or /dev/null),
// with the test's environment plus `environment` ("NAME=value" entries, which win).
inline ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& dir,
                                 const std::string& stdin_path = "/dev/null",
                                 const std::vector<std::string>& environment = {}) {
    return RunningProgram(program, args, dir, stdin_path, environment).finish();
}

}  // namespace vomex::testing
