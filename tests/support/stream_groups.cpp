#include "stream_groups.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vomex::testing {

namespace {

// The byte at `at` of the stream, 0 beyond its end (a truncated header reads
// as zeros and fails the test's own expectations instead of the reader).
std::uint8_t byte_at(const std::vector<std::uint8_t>& s, std::size_t at) {
    return at < s.size() ? s[at] : 0;
}

// Bit `bit` (0 the most significant of byte `at`) of the stream.
int bit_at(const std::vector<std::uint8_t>& s, std::size_t at, std::size_t bit) {
    return (byte_at(s, at + bit / 8) >> (7 - bit % 8)) & 1;
}

// Whether the sequence header at `at` loads a non-intra matrix of 16s: after
// the start code, 62 bits of sizes, rates and buffer, then each matrix behind
// its load flag.
bool loads_flat_non_intra_matrix(const std::vector<std::uint8_t>& s, std::size_t at) {
    std::size_t bit = 62;
    if (bit_at(s, at + 4, bit++) != 0) bit += 64 * 8;  // the intra matrix
    if (bit_at(s, at + 4, bit++) == 0) return false;
    for (int k = 0; k < 64; ++k, bit += 8) {
        int value = 0;
        for (std::size_t b = 0; b < 8; ++b) value = (value << 1) | bit_at(s, at + 4, bit + b);
        if (value != 16) return false;
    }
    return true;
}

GroupTimeCode read_time_code(const std::vector<std::uint8_t>& s, std::size_t at) {
    const unsigned b0 = byte_at(s, at), b1 = byte_at(s, at + 1), b2 = byte_at(s, at + 2),
                   b3 = byte_at(s, at + 3);
    GroupTimeCode t;
    t.drop_frame = (b0 >> 7) != 0;
    t.hours = static_cast<int>((b0 >> 2) & 0x1F);
    t.minutes = static_cast<int>(((b0 & 3) << 4) | (b1 >> 4));
    t.seconds = static_cast<int>(((b1 & 7) << 3) | (b2 >> 5));
    t.pictures = static_cast<int>(((b2 & 0x1F) << 1) | (b3 >> 7));
    return t;
}

// Sequence extension (1): progressive_sequence; picture coding extension
// (8): the intra DC precision and field flags of the picture it follows.
void read_extension(const std::vector<std::uint8_t>& s, std::size_t at, StreamGroup& group) {
    const int id = byte_at(s, at + 4) >> 4;
    if (id == 1) {
        group.progressive_sequence = ((byte_at(s, at + 5) >> 3) & 1) != 0;
    } else if (id == 8 && !group.pictures.empty()) {
        StreamPicture& p = group.pictures.back();
        // After the identifier, the four f_codes.
        p.intra_dc_precision = (byte_at(s, at + 6) >> 2) & 3;
        const std::uint8_t flags = byte_at(s, at + 7);
        p.top_field_first = (flags >> 7) != 0;
        p.repeat_first_field = ((flags >> 1) & 1) != 0;
        p.progressive_frame = (byte_at(s, at + 8) >> 7) != 0;
    }
}

}  // namespace

double frame_rate_of_code(int code) {
    constexpr double kRates[] = {0.0,  24000.0 / 1001, 24.0,           25.0, 30000.0 / 1001,
                                 30.0, 50.0,           60000.0 / 1001, 60.0};
    return code >= 1 && code <= 8 ? kRates[code] : 0.0;
}

int StreamGroup::fields() const {
    int sum = 0;
    for (const StreamPicture& p : pictures) sum += p.fields();
    return sum;
}

std::vector<StreamPicture> StreamGroup::display_order() const {
    std::vector<StreamPicture> shown = pictures;
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        return a.temporal_reference < b.temporal_reference;
    });
    return shown;
}

std::vector<StreamGroup> split_groups(const std::vector<std::uint8_t>& s) {
    struct StartCode {
        std::size_t at;
        std::uint8_t code;
    };
    std::vector<StartCode> codes;
    for (std::size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) codes.push_back({i, s[i + 3]});
    }
    const auto bounds_picture = [](std::uint8_t c) {
        return c == 0x00 || c == 0xB3 || c == 0xB8 || c == 0xB7;
    };
    std::vector<StreamGroup> groups;
    std::size_t group_start = 0;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const auto [at, code] = codes[k];
        if (code == 0xB3 || code == 0xB7) {
            if (!groups.empty()) groups.back().bytes = static_cast<std::int64_t>(at - group_start);
            group_start = at;
            if (code == 0xB3) {
                groups.emplace_back();
                groups.back().frame_rate_code = byte_at(s, at + 7) & 0x0F;
                groups.back().flat_non_intra_matrix = loads_flat_non_intra_matrix(s, at);
            }
            continue;
        }
        if (groups.empty()) continue;
        StreamGroup& group = groups.back();
        if (code == 0xB8) {
            ++group.group_headers;
            group.time_code = read_time_code(s, at + 4);
            group.closed = ((byte_at(s, at + 7) >> 6) & 1) != 0;
        } else if (code == 0xB5) {
            read_extension(s, at, group);
        } else if (code == 0x00) {
            std::size_t end = s.size();
            for (std::size_t j = k + 1; j < codes.size(); ++j) {
                if (bounds_picture(codes[j].code)) {
                    end = codes[j].at;
                    break;
                }
            }
            if (group.pictures.empty()) {
                group.header_bits = static_cast<std::int64_t>(at - group_start) * 8;
            }
            StreamPicture picture;
            // temporal_reference (10 bits), then picture_coding_type (3 bits).
            picture.temporal_reference = (s[at + 4] << 2) | (byte_at(s, at + 5) >> 6);
            picture.type = (byte_at(s, at + 5) >> 3) & 7;
            picture.bits = static_cast<std::int64_t>(end - at) * 8;
            group.pictures.push_back(picture);
        } else if (code >= 0x01 && code <= 0xAF && !group.pictures.empty()) {
            group.pictures.back().code_sum += s[at + 4] >> 3;  // quantiser_scale_code
            ++group.pictures.back().slices;
        }
    }
    if (!groups.empty() && groups.back().bytes == 0) {
        groups.back().bytes = static_cast<std::int64_t>(s.size() - group_start);
    }
    return groups;
}

bool quantizers_exhausted(const StreamGroup& group) {
    double last[4] = {0, 0, 0, 0};
    for (const StreamPicture& p : group.pictures) last[p.type & 3] = p.mean_code();
    return last[1] >= 30.5 || last[2] >= 30.5 || last[3] >= 30.5;
}

std::size_t expect_maximum_and_vbv_kept(const std::vector<StreamGroup>& groups,
                                        std::int64_t max_bitrate) {
    std::size_t pictures = 0;
    std::int64_t older = 0, newer = 0, b_size = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const StreamGroup& group = groups[g];
        const double field_rate = 2.0 * frame_rate_of_code(group.frame_rate_code);
        EXPECT_GT(field_rate, 0.0) << "group " << g + 1;
        EXPECT_EQ(group.group_headers, 1) << "group " << g + 1;
        if (group.pictures.empty()) {
            ADD_FAILURE() << "group " << g + 1 << " holds no picture";
            continue;
        }
        pictures += group.pictures.size();
        // The encoder's group bits leave out the up to 7 zero bits that
        // complete the group's last byte.
        const auto rate = static_cast<std::int64_t>(static_cast<double>(group.bytes * 8 - 7) *
                                                    field_rate / group.fields());
        if (rate > max_bitrate) {
            EXPECT_TRUE(quantizers_exhausted(group))
                << "group " << g + 1 << " at " << rate << " bit/s";
        }
        for (const StreamPicture& p : group.pictures) {
            if (p.type == 3) {
                b_size = p.bits;
            } else {
                older = newer;
                newer = p.bits;
                b_size = 0;
            }
            // A picture measured in the stream may carry up to 7 zero bits
            // that the encoder counted to the picture before it: up to 21
            // bits over three pictures.
            EXPECT_LE(older + newer + b_size, kVbvBufferBits + 21) << "group " << g + 1;
        }
    }
    return pictures;
}

BufferRun run_decoder_buffer(const std::vector<StreamGroup>& groups, std::int64_t max_bitrate,
                             double start_up_seconds) {
    BufferRun run;
    if (groups.empty()) return run;
    const double field_rate = 2.0 * frame_rate_of_code(groups.front().frame_rate_code);
    const double bits_per_field = static_cast<double>(max_bitrate) / field_rate;
    const auto size = static_cast<double>(kVbvBufferBits);

    // The field at which each picture of the stream starts to be shown, by
    // its display index (the pictures of earlier groups, then its
    // temporal_reference), and one past the last.
    std::vector<std::int64_t> shown_at = {0};
    for (const StreamGroup& group : groups) {
        for (const StreamPicture& p : group.display_order()) {
            shown_at.push_back(shown_at.back() + p.fields());
        }
    }
    constexpr std::int64_t kShowDelay = 2;
    double level = std::min(static_cast<double>(max_bitrate) * start_up_seconds, size);
    std::int64_t last_field = 0;
    std::int64_t last_reference = 0;
    std::int64_t group_first = 0;
    bool first = true;
    run.least_bits_left = size;
    for (const StreamGroup& group : groups) {
        for (std::size_t k = 0; k < group.pictures.size(); ++k) {
            const StreamPicture& p = group.pictures[k];
            const std::int64_t display = group_first + p.temporal_reference;
            std::int64_t field = 0;
            if (!first) {
                field = kShowDelay +
                        shown_at[static_cast<std::size_t>(p.type == 3 ? display : last_reference)];
                level = std::min(level + bits_per_field * static_cast<double>(field - last_field),
                                 size);
            }
            first = false;
            last_field = field;
            if (p.type != 3) last_reference = display;
            // The group's headers come with its first picture; the picture's
            // own count may hold up to 7 zero bits of the one before it.
            const double bits = static_cast<double>(p.bits + (k == 0 ? group.header_bits : 0) - 7);
            level -= bits;
            if (level < 0.0) {
                ++run.underflows;
                level = 0.0;
            }
            run.least_bits_left = std::min(run.least_bits_left, level);
        }
        group_first += static_cast<std::int64_t>(group.pictures.size());
    }
    return run;
}

}  // namespace vomex::testing
