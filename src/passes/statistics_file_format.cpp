#include "passes/statistics_file_format.h"

#include <algorithm>
#include <string>

#include "input/frame_store.h"
#include "io/block_file_reader.h"

namespace vomex {
namespace {

static_assert(4 * kHeaderNameBytes + 4 * kHeaderSettingsWords + 4 * 10 + kHeaderFillBytes ==
              kBlockSize);

void put_name(StatsFile& file, const std::string& name) {
    for (int i = 0; i < kHeaderNameBytes; ++i) {
        const auto c = i < static_cast<int>(name.size()) ? name[static_cast<std::size_t>(i)] : ' ';
        put_bits(file, static_cast<unsigned char>(c), 8);
    }
}

// The integer settings of the job, for a reader of the file; pass 2 does not
// use them.
void put_settings_snapshot(StatsFile& file, const EncoderSettings& s) {
    const std::int32_t words[] = {
        s.bitrate,
        s.max_bitrate,
        s.min_bitrate,
        s.pass_count,
        s.cq_mode,
        s.cq_mbr_mode,
        s.vbv_check,
        s.bias,
        s.bitrate_class,
        s.bitrate_threshold,
        s.quant_min,
        s.quant_max,
        s.gop_length,
        s.b_frames,
        s.gop_auto,
        s.closed_gops,
        s.scene_change_detection,
        s.last_frame_intra,
        s.chapter_count,
        s.start_frame,
        s.end_frame,
        s.frame_count,
        s.timecode_start[0],
        s.timecode_start[1],
        s.timecode_start[2],
        s.timecode_start[3],
        s.timecode_start_frames,
        s.source_frame_count,
        s.frame_rate_num,
        s.frame_rate_den,
        s.frame_rate_code,
        s.aspect_ratio_code,
        s.interlaced,
        s.field_order == FieldOrder::bottom,
        s.alternate_scan,
        s.dc_precision_code,
        s.matrix_code,
        s.profile,
        s.search_level,
        s.write_sequence_end,
    };
    static_assert(std::size(words) <= kHeaderSettingsWords);
    for (const std::int32_t w : words) put_word32(file, w);
    for (std::size_t i = std::size(words); i < kHeaderSettingsWords; ++i) put_word32(file, 0);
}

// Reads `bits` bits as a signed 32-bit value (bits <= 25) or a whole word.
std::int32_t get_field(StatsFile& file, int bits) {
    return static_cast<std::int32_t>(bits == 32 ? get_word32(file) : get_bits(file, bits));
}

bool valid_structure(const GroupStructure& g) {
    if (g.n < 1 || g.n > kMaxGroupLength) return false;
    std::array<bool, kMaxGroupLength> used{};
    for (int k = 0; k < g.n; ++k) {
        const int e = g.coding_order[static_cast<std::size_t>(k)];
        if (e >= g.n || used[static_cast<std::size_t>(e)]) return false;
        used[static_cast<std::size_t>(e)] = true;
    }
    for (int e = 0; e < g.n; ++e) {
        const GroupPicture& p = g.pictures[static_cast<std::size_t>(e)];
        if (p.display >= g.n) return false;
        if (p.forward_slot > g.n + 1 || p.backward_slot > g.n + 1) return false;
    }
    return true;
}

}  // namespace

void write_statistics_header(StatsFile& file, const EncoderSettings& settings) {
    reset_for_writing(file);
    put_name(file, settings.input_path);
    put_name(file, settings.output_path);
    put_name(file, settings.stats_path);
    put_name(file, settings.log_path);
    put_settings_snapshot(file, settings);
    const std::int32_t picture_words[] = {
        settings.width,     settings.height,      settings.chroma_width, settings.chroma_height,
        settings.luma_size, settings.chroma_size, settings.mb_count,     settings.frame_count,
        0 /* GOP count */,  settings.pass_count};
    for (const std::int32_t w : picture_words) put_word32(file, w);
    for (int i = 0; i < kHeaderFillBytes; ++i) put_bits(file, 255, 8);
}

void write_group_head(StatsFile& file, const GroupStructure& group, const FrameAnalysis& analysis) {
    put_bits(file, group.n, 8);
    put_bits(file, group.m, 2);
    put_bits(file, group.closed ? 1 : 0, 1);
    const auto entries = static_cast<std::size_t>(kMaxGroupLength);
    const auto used = static_cast<std::size_t>(group.n);
    for (std::size_t k = 0; k < entries; ++k)
        put_bits(file, k < used ? group.coding_order[k] : 0, 8);
    for (std::size_t e = 0; e < entries; ++e)
        put_bits(file, e < used ? coding_type_code(group.pictures[e].type) : 0, 8);
    for (std::size_t e = 0; e < entries; ++e)
        put_bits(file, e < used ? group.pictures[e].display : 0, 8);
    for (std::size_t e = 0; e < entries; ++e)
        put_bits(file, e < used ? group.pictures[e].forward_slot : 0, 8);
    for (std::size_t e = 0; e < entries; ++e)
        put_bits(file, e < used ? group.pictures[e].backward_slot : 0, 8);
    for (int d = 0; d < group.n; ++d) {
        for (const std::int32_t activity : analysis.row_activity(group_slot_of_display(d)))
            put_word32(file, activity);
    }
}

void write_group_bytes(StatsFile& file, std::int32_t bytes) {
    put_word32(file, bytes);
}

void finish_statistics_file(StatsFile& file) {
    if (file.free_bits < 32) put_bits(file, 0, file.free_bits - 24);
    write_current_block(file);
}

bool open_statistics_for_reading(StatsFile& file) {
    if (!open_for_reading(file)) return false;
    constexpr int kFillWords = kHeaderFillBytes / 4;
    bool filled = true;
    for (int i = 0; i < kStatisticsHeaderWords; ++i) {
        const std::uint32_t word = get_word32(file);
        if (i >= kStatisticsHeaderWords - kFillWords && word != 0xFFFFFFFFu) filled = false;
    }
    return filled && file.read_errno == 0;
}

bool read_group_head(StatsFile& file, const EncoderSettings& settings, GroupStatistics& group) {
    GroupStructure& g = group.structure;
    g = GroupStructure{};
    g.n = get_field(file, 8);
    g.m = get_field(file, 2);
    g.closed = get_field(file, 1) != 0;
    const auto used = static_cast<std::size_t>(std::clamp(g.n, 0, kMaxGroupLength));
    std::array<std::array<int, kMaxGroupLength>, 5> arrays{};
    for (auto& array : arrays) {
        for (int& value : array) value = get_field(file, 8);
    }
    for (std::size_t i = 0; i < used; ++i) {
        const int type_code = arrays[1][i];
        if (type_code < coding_type_code(PictureType::I) ||
            type_code > coding_type_code(PictureType::B)) {
            return false;
        }
        g.coding_order[i] = arrays[0][i];
        g.pictures[i] = {static_cast<PictureType>(type_code), arrays[2][i], arrays[3][i],
                         arrays[4][i]};
    }
    if (!valid_structure(g)) return false;

    const auto rows = static_cast<std::size_t>(settings.height / 16);
    for (std::size_t d = 0; d < used; ++d) {
        for (std::size_t r = 0; r < rows; ++r) group.row_activity[d][r] = get_field(file, 32);
    }
    return true;
}

bool read_group_pictures(StatsFile& file, const EncoderSettings& settings, GroupStatistics& group) {
    return group.pictures.read(file, group.structure.n, settings.mb_count, settings.width / 16);
}

bool read_group_record(StatsFile& file, const EncoderSettings& settings, GroupStatistics& group) {
    if (!read_group_head(file, settings, group) || !read_group_pictures(file, settings, group)) {
        return false;
    }
    group.first_pass_bytes = get_field(file, 32);
    return file.read_errno == 0;
}

void restore_row_activities(const GroupStatistics& group, FrameAnalysis& analysis) {
    for (int d = 0; d < group.structure.n; ++d) {
        const auto& rows = group.row_activity[static_cast<std::size_t>(d)];
        const auto target = analysis.row_activity(group_slot_of_display(d));
        std::copy_n(rows.begin(), std::min(target.size(), rows.size()), target.begin());
    }
}

}  // namespace vomex
