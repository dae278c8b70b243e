#include "dvd_chain.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace vomex::testing {
namespace {

constexpr const char* kMplex = "/usr/bin/mplex";
constexpr const char* kDvdauthor = "/usr/bin/dvdauthor";

struct ToolRun {
    int exit_code = -1;  // -1 when it could not start or did not exit normally
    std::string output;  // standard output and error together
};

// Runs a program without a shell; its output goes to a file in work_dir.
ToolRun run_tool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& work_dir) {
    const std::string log_path = work_dir + "/.tool-output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ToolRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(log_path, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ::unlink(log_path.c_str());
    return run;
}

// Lines the tool marks as a warning or an error ("++ WARN", "**ERROR" for
// mplex; "WARN:", "ERR:" for dvdauthor).
void collect_problems(const std::string& tool, const ToolRun& run, DvdChainResult& result) {
    result.log += "--- " + tool + " (exit " + std::to_string(run.exit_code) + ")\n" + run.output;
    if (run.exit_code != 0)
        result.problems.push_back(tool + ": exit status " + std::to_string(run.exit_code));
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("WARN") != std::string::npos || line.find("ERR") != std::string::npos) {
            result.problems.push_back(tool + ": " + line);
        }
    }
}

// dvdauthor takes the standard from the environment for the table of
// contents; the title set's is read from the stream.
void author_title(const std::string& program, TvStandard standard, const std::string& work_dir,
                  DvdChainResult& result) {
    const std::string dvd = work_dir + "/dvd";
    const std::vector<std::string> env = {standard == TvStandard::pal ? "VIDEO_FORMAT=PAL"
                                                                      : "VIDEO_FORMAT=NTSC"};
    collect_problems("dvdauthor title set",
                     run_tool({kDvdauthor, "-o", dvd, "-t", program}, env, work_dir), result);
    collect_problems("dvdauthor table of contents",
                     run_tool({kDvdauthor, "-o", dvd, "-T"}, env, work_dir), result);
}

}  // namespace

bool dvd_chain_available() {
    return ::access(kMplex, X_OK) == 0 && ::access(kDvdauthor, X_OK) == 0;
}

DvdChainResult run_dvd_chain(const std::string& stream_path, TvStandard standard,
                             const std::string& work_dir) {
    DvdChainResult result;
    const std::string program = work_dir + "/title.mpg";
    collect_problems(
        "mplex", run_tool({kMplex, "-f", "8", "-o", program, stream_path}, {}, work_dir), result);
    if (result.problems.empty()) author_title(program, standard, work_dir, result);
    result.accepted = result.problems.empty();
    return result;
}

DvdChainResult run_dvdauthor(const std::string& program_path, TvStandard standard,
                             const std::string& work_dir) {
    DvdChainResult result;
    author_title(program_path, standard, work_dir, result);
    result.accepted = result.problems.empty();
    return result;
}

std::string run_lsdvd(const std::string& work_dir) {
    constexpr const char* kLsdvd = "/usr/bin/lsdvd";
    if (::access(kLsdvd, X_OK) != 0) return {};
    // Its banner about a missing decryption library goes to standard error
    // with the rest; the listing lines are the ones that matter.
    return run_tool({kLsdvd, "-a", "-v", work_dir + "/dvd"}, {}, work_dir).output;
}

}  // namespace vomex::testing
