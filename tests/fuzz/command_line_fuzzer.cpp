// The command line: the input split at NUL bytes into arguments, captured,
// checked and applied, as the setup does.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto defaults = std::make_unique<vomex::EncoderSettings>();
    static auto settings = std::make_unique<vomex::EncoderSettings>();
    constexpr std::size_t kMaxArguments = 64;
    std::vector<std::string> words = {"vomex"};
    std::string word;
    for (std::size_t i = 0; i < size && words.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (words.size() < kMaxArguments) words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());

    const vomex::CapturedArguments args =
        vomex::capture_arguments(static_cast<int>(argv.size()), argv.data());
    vomex::SetupNotes notes;
    const int problem = vomex::argument_problem_status(args, notes);
    if ((problem != 0) != (args.problem != vomex::ArgumentProblem::none)) __builtin_trap();
    *settings = *defaults;  // into the same storage: no allocation per input
    vomex::apply_ini_argument(args, *settings);
    vomex::apply_arguments(args, *settings, notes);
    return 0;
}
