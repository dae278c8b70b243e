// vomex_bit_account: where the bits of MPEG-2 video elementary streams go,
// per picture type, printed side by side (for example ours and ffmpeg's at
// the same bitrate).
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/account_report.h"

namespace {

constexpr const char* kUsage =
    "usage: vomex_bit_account [--csv] [--pictures] [--quantisers] STREAM.m2v [STREAM.m2v ...]\n"
    "  Splits every bit of each stream by picture type into headers, macroblock\n"
    "  addresses and types, quantiser changes, motion vectors, coded block patterns\n"
    "  and coefficients, with the macroblock types, quantisers and coded blocks;\n"
    "  streams are printed side by side. A stream given as NAME=FILE is shown as NAME.\n"
    "  --csv         stream,type,figure,value lines instead of the table\n"
    "  --pictures    also one line per picture, in coding order\n"
    "  --quantisers  also the distribution of mquant per picture type\n";

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vomex::analysis;
    bool csv = false;
    bool pictures = false;
    ReportOptions options;
    std::vector<NamedAccount> streams;
    try {
        for (int k = 1; k < argc; ++k) {
            const std::string arg = argv[k];
            if (arg == "--csv") {
                csv = true;
            } else if (arg == "--pictures") {
                pictures = true;
            } else if (arg == "--quantisers") {
                options.quantiser_histogram = true;
            } else if (arg == "-h" || arg == "--help") {
                std::cout << kUsage;
                return 0;
            } else if (arg.starts_with("-")) {
                std::cerr << "unknown option " << arg << '\n' << kUsage;
                return 2;
            } else {
                const std::size_t eq = arg.find('=');
                const std::string path = eq == std::string::npos ? arg : arg.substr(eq + 1);
                const std::string name = eq == std::string::npos ? arg : arg.substr(0, eq);
                streams.push_back({name, account_stream(read_bytes(path))});
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "vomex_bit_account: " << e.what() << '\n';
        return 1;
    }
    if (streams.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (csv) {
        print_csv(std::cout, streams);
    } else {
        print_side_by_side(std::cout, streams, options);
    }
    if (pictures) {
        for (const NamedAccount& s : streams) print_pictures(std::cout, s);
    }
    for (const NamedAccount& s : streams) {
        for (const PictureAccount& p : s.account.pictures) {
            if (p.macroblocks.total != p.picture_macroblocks) {
                std::cerr << "warning: " << s.name << " has a picture whose slices cover "
                          << p.macroblocks.total << " of its " << p.picture_macroblocks
                          << " macroblocks\n";
                break;
            }
        }
    }
    return 0;
}
