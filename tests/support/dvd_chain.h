// The DVD authoring chain a stream is handed to: Debian's mplex (mjpegtools)
// multiplexes it into a DVD program stream with navigation sectors, and
// dvdauthor builds a title set and its table of contents from that. Both are
// run as programs, with their own output kept for the report.
#pragma once

#include <string>
#include <vector>

namespace vomex::testing {

enum class TvStandard { pal, ntsc };

struct DvdChainResult {
    // Both tools exited 0 and neither reported an error or a warning.
    bool accepted = false;
    // Every line either tool marked as an error or a warning, or why a tool
    // could not run, each prefixed with the tool's name.
    std::vector<std::string> problems;
    // What the tools printed, for a failing test's message.
    std::string log;
};

// True when mplex and dvdauthor are installed.
bool dvd_chain_available();

// Runs `mplex -f 8` on the elementary stream and `dvdauthor` (a title set, then
// the table of contents) on its result, in work_dir, which must exist.
DvdChainResult run_dvd_chain(const std::string& stream_path, TvStandard standard,
                             const std::string& work_dir);

// Runs dvdauthor alone (a title set, then the table of contents) on a program
// stream already made, into work_dir/dvd.
DvdChainResult run_dvdauthor(const std::string& program_path, TvStandard standard,
                             const std::string& work_dir);

// What lsdvd -a -v says of the title set dvdauthor wrote into work_dir/dvd
// (its standard output and error together), or empty when lsdvd is not
// installed.
std::string run_lsdvd(const std::string& work_dir);

}  // namespace vomex::testing
