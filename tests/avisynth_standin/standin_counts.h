// What the AviSynth stand-in counts, read by the tests through the exported
// vomex_avs_standin_counts(): every reference it hands out and every release,
// so that a test can prove each one is released exactly once.
#pragma once

namespace vomex::standin {

struct Counts {
    int environments = 0;     // created and not yet deleted
    int clip_references = 0;  // held by clip values and clip handles
    int frames = 0;           // delivered and not yet released
    int frames_delivered = 0;
    int imports = 0;
    // Releases of a handle that was never handed out or was already released.
    int bad_releases = 0;
    int last_version = 0;  // interface version of the last environment asked for
};

// The exported reader: const Counts* vomex_avs_standin_counts().
inline constexpr const char* kCountsEntry = "vomex_avs_standin_counts";
using CountsFunction = const Counts* (*)();

// When set, the counts are appended to this file as one line when the library
// is unloaded (for tests that run the program).
inline constexpr const char* kReportVariable = "VOMEX_AVS_STANDIN_REPORT";
// "refuse": no environment is returned; "error": one carrying an error.
inline constexpr const char* kEnvironmentVariable = "VOMEX_AVS_STANDIN_ENVIRONMENT";

}  // namespace vomex::standin
