// Decodes a coded test stream with both reference decoders and compares every
// decoded picture with what the encoder reconstructed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture_fixture.h"
#include "support/reference_decoders.h"

namespace vomex::picture_test {

// No libavcodec inverse DCT reproduces ours bit for bit (closest: the Xvid
// one), nor does libmpeg2's, so decoded references must agree to within the
// rounding of the inverse transforms.
inline constexpr double kMinimumDecoderPsnr = 48.0;

struct ExpectedPicture {
    int slot;              // whose reconstruction the decoder must show
    bool exact_reference;  // false: compare with the source instead (B-pictures)
    double minimum_psnr;   // for the comparison with the source
};

inline void expect_decodes_to(Bench& bench, const std::vector<std::uint8_t>& stream,
                              const std::vector<ExpectedPicture>& display_order) {
    const testing::DecodeResult results[] = {testing::decode_with_libavcodec(stream),
                                             testing::decode_with_libmpeg2(stream)};
    const char* names[] = {"libavcodec", "libmpeg2"};
    for (int k = 0; k < 2; ++k) {
        const auto& result = results[k];
        SCOPED_TRACE(names[k]);
        EXPECT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.pictures.size(), display_order.size());
        for (std::size_t i = 0; i < display_order.size(); ++i) {
            const ExpectedPicture& e = display_order[i];
            const auto& decoded = result.pictures[i];
            EXPECT_EQ(decoded.width, bench.settings.width);
            EXPECT_EQ(decoded.height, bench.settings.height);
            const std::vector<std::uint8_t>* planes[] = {&decoded.y, &decoded.u, &decoded.v};
            for (int c = 0; c < 3; ++c) {
                const double psnr =
                    e.exact_reference
                        ? testing::plane_psnr(*planes[c], bench.recon_plane(e.slot, c))
                        : testing::plane_psnr(*planes[c], bench.source_plane(e.slot, c));
                EXPECT_GE(psnr, e.exact_reference ? kMinimumDecoderPsnr : e.minimum_psnr)
                    << "picture " << i << " component " << c;
            }
        }
    }
}

// Positions of the slice start codes 00 00 01 01 ... 00 00 01 AF in the stream.
inline std::vector<std::size_t> slice_positions(const std::vector<std::uint8_t>& stream) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] >= 0x01 &&
            stream[i + 3] <= 0xAF)
            positions.push_back(i);
    }
    return positions;
}

}  // namespace vomex::picture_test
