#include "app/shutdown.h"

#include <spawn.h>
#include <sys/wait.h>

namespace vomex {

extern "C" char** environ;

void SystemShutdown::power_off() {
    // A fixed path and argument list: nothing from outside decides what runs.
    static constexpr char kProgram[] = "/usr/bin/systemctl";
    char arg0[] = "systemctl";
    char arg1[] = "poweroff";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace vomex
