#pragma once

namespace vomex {

// Runs one encoding job as the command line describes; returns the process exit status.
int run_vomex(int argc, char** argv);

}  // namespace vomex
