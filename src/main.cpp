// Entry point: the job control in src/app drives everything.
#include "app/job_control.h"

int main(int argc, char** argv) { return vomex::run_vomex(argc, argv); }
