#include "app/job_stages.h"

#include "passes/status_sink.h"

namespace vomex {

namespace {
// Not one of the setup's codes: the program ends without a setup message.
constexpr int kStagesMissing = -1;
}  // namespace

JobStages make_job_stages(int, char**, StatusWindow& window, Shutdown& shutdown) {
    JobStages stages;
    stages.shutdown = &shutdown;
    // Until the setup and the passes are plugged in, every run fails plainly.
    stages.setup = [&window](SetupStatus& status) {
        window.set_text(control::kStatusLine, " ERROR, the encoder stages are not wired in yet");
        status.set(kStagesMissing);
    };
    return stages;
}

}  // namespace vomex
