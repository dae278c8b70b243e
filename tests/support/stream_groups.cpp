#include "stream_groups.h"

#include <gtest/gtest.h>

namespace vomex::testing {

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
            if (code == 0xB3) groups.emplace_back();
            continue;
        }
        if (groups.empty()) continue;
        StreamGroup& group = groups.back();
        if (code == 0xB8) {
            ++group.group_headers;
        } else if (code == 0x00) {
            std::size_t end = s.size();
            for (std::size_t j = k + 1; j < codes.size(); ++j) {
                if (bounds_picture(codes[j].code)) {
                    end = codes[j].at;
                    break;
                }
            }
            // temporal_reference (10 bits), then picture_coding_type (3 bits).
            group.pictures.push_back(
                {(s[at + 5] >> 3) & 7, static_cast<std::int64_t>(end - at) * 8});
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

std::size_t expect_maximum_and_vbv_kept(const std::vector<StreamGroup>& groups, double frame_rate,
                                        std::int64_t max_bitrate) {
    std::size_t pictures = 0;
    std::int64_t older = 0, newer = 0, b_size = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const StreamGroup& group = groups[g];
        const auto n = static_cast<double>(group.pictures.size());
        EXPECT_EQ(group.group_headers, 1) << "group " << g + 1;
        if (group.pictures.empty()) {
            ADD_FAILURE() << "group " << g + 1 << " holds no picture";
            continue;
        }
        pictures += group.pictures.size();
        // The encoder's group bits leave out the up to 7 zero bits that
        // complete the group's last byte.
        const auto rate =
            static_cast<std::int64_t>(static_cast<double>(group.bytes * 8 - 7) * frame_rate / n);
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

}  // namespace vomex::testing
