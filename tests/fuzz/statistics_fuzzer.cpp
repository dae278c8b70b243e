// The first-pass statistics reader of pass 2: a header record, then group
// records read until one is malformed or the file ends. The first two bytes
// choose the picture size, which shapes every record.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "config/settings_derivation.h"
#include "io/block_file_reader.h"
#include "memory_file.h"
#include "passes/statistics_file_format.h"

namespace {

constexpr int kMaxGroupsRead = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const auto defaults = std::make_unique<vomex::EncoderSettings>();
    static auto settings = std::make_unique<vomex::EncoderSettings>();
    static auto group = std::make_unique<vomex::GroupStatistics>();
    *settings = *defaults;  // into the same storage: no allocation per input
    settings->width = 16 * (1 + data[0] % 45);
    settings->height = 16 * (1 + data[1] % 36);
    vomex::set_picture_sizes(*settings);
    vomex::fuzz::MemoryFile file(data + 2, size - 2);
    vomex::StatsFile stats;
    stats.file = vomex::FileHandle(::dup(file.fd()));
    if (!vomex::open_statistics_for_reading(stats)) return 0;
    for (int g = 0; g < kMaxGroupsRead && !stats.end_of_file; ++g) {
        if (!vomex::read_group_record(stats, *settings, *group)) break;
    }
    return 0;
}
