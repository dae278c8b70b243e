#include "app/job_control.h"

#include <cstdio>

namespace vomex {

int run_vomex(int, char**) {
    std::fprintf(stderr, "vomex: the job control is not built yet\n");
    return 2;
}

}  // namespace vomex
