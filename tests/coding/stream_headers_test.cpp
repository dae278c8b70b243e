/*
 * Writes MPEG-2 headers into a GopBuffer and checks the resulting bits against the field order and
 * widths of the standard. Most tests adjust the settings from pal_settings, call the writer, then
 * build a BitReader over the finished buffer and read the fields in stream order. The reader keeps
 * a single position, so one field of the wrong width puts every later check out of step. Shared
 * helpers check the start codes, the stuffing and the sequence headers, which lets a test
 * concentrate on the part it varies. The last group instead assembles small complete streams and
 * hands them to two independent decoders.
 */
#include "coding/stream_headers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/reference_decoders.h"

namespace vomex {
namespace {

// Reads the GOP buffer's stored bytes bit by bit, independently of the writer.
class BitReader {
  public:
    // Build the reader after the last write: aligning changes the buffer itself, and the bytes are
    // copied, so bits written afterwards are not seen here.
    explicit BitReader(GopBuffer& buffer) {
        align_to_byte(buffer);  // makes pending bits readable
        const auto stored = stored_bytes(buffer);
        bytes_.assign(stored.begin(), stored.end());
    }
    // Takes bits from the most significant end of each byte and shifts them in from the right:
    // with a first byte of 0xA0, read(3) collects 1, 0, 1 and returns 5. The result holds 32 bits.
    // Larger counts serve only to skip, since the earliest bits are then shifted out of the value.
    std::uint32_t read(int n) {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_LT(bit_ / 8, bytes_.size()) << "read past the end";
            // EXPECT_LT records a failure but does not stop the test, so this return is what keeps
            // the next line from indexing past the vector.
            if (bit_ / 8 >= bytes_.size()) return value;
            value = (value << 1) | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
            ++bit_;
        }
        return value;
    }
    // Zero stuffing up to the next byte boundary, as align_to_byte leaves it.
    void expect_zero_stuffing() {
        while (bit_ % 8 != 0) EXPECT_EQ(read(1), 0u) << "stuffing bit " << bit_;
    }
    // The code includes its prefix: 0x1B3 stands for the four bytes 00 00 01 B3. Padding up to the
    // byte boundary is checked first, so this can be called straight after an unaligned field. A
    // whole extra zero byte before the code would fail.
    void expect_start_code(std::uint32_t code) {
        expect_zero_stuffing();
        EXPECT_EQ(read(32), code);
    }
    // Counts bits, not bytes, so the padding of the last byte must be consumed with
    // expect_zero_stuffing before this can be true.
    bool at_end() const { return bit_ == bytes_.size() * 8; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t bit_ = 0;
};

// Zigzag order found by walking the anti-diagonals, alternately up and down.
std::array<int, 64> zigzag_by_walk() {
    // Entry k is the row-order index 8 * v + u of the k-th coefficient sent. The walk starts 0, 1,
    // 8, 16, 9, 2. Deriving the order here keeps the expected values independent of the table the
    // writer uses.
    std::array<int, 64> order{};
    int u = 0;
    int v = 0;
    for (int k = 0; k < 64; ++k) {
        order[k] = 8 * v + u;
        if ((u + v) % 2 == 0) {  // moving up and right
            if (u == 7) {
                ++v;
            } else if (v == 0) {
                ++u;
            } else {
                ++u;
                --v;
            }
        } else {  // moving down and left
            // The bottom edge must be tested before the left edge. The corner u = 0, v = 7 meets
            // both conditions, and only the step to the right, from index 56 to 57, stays inside
            // the block.
            if (v == 7) {
                ++u;
            } else if (u == 0) {
                ++v;
            } else {
                --u;
                ++v;
            }
        }
    }
    return order;
}

// Common starting point for the tests. Fields not set here keep the defaults of EncoderSettings,
// and each test overrides what it varies.
EncoderSettings pal_settings() {
    EncoderSettings s;
    s.width = 720;
    s.height = 576;
    s.aspect_ratio_code = 2;
    s.frame_rate_num = 25;
    s.frame_rate_den = 1;
    s.frame_rate = 25.0;
    s.frame_rate_code = 3;
    s.max_bitrate = 8'000'000;
    return s;
}

// Consumes 64 bytes. The matrix is indexed in row order while the stream is in zigzag order, so
// the third byte (k = 2) is compared with matrix[8].
void expect_matrix(BitReader& in, const std::array<std::int16_t, 64>& matrix) {
    const auto zigzag = zigzag_by_walk();
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(in.read(8), static_cast<std::uint32_t>(matrix[zigzag[k]])) << k;
}

// Checks sequence_header and sequence_extension of ISO/IEC 13818-2 6.2.2.1 and 6.2.2.3.
void expect_sequence_header_and_extension(BitReader& in, const EncoderSettings& s) {
    in.expect_start_code(0x1B3);
    EXPECT_EQ(in.read(12), static_cast<std::uint32_t>(s.width));
    EXPECT_EQ(in.read(12), static_cast<std::uint32_t>(s.height));
    EXPECT_EQ(in.read(4), static_cast<std::uint32_t>(s.aspect_ratio_code));
    EXPECT_EQ(in.read(4), static_cast<std::uint32_t>(s.frame_rate_code));
    // The field counts units of 400 bit/s, rounded up: 8,000,000 gives 20,000.
    EXPECT_EQ(in.read(18), static_cast<std::uint32_t>((s.max_bitrate + 399) / 400));
    EXPECT_EQ(in.read(1), 1u);     // marker_bit
    EXPECT_EQ(in.read(10), 112u);  // vbv_buffer_size_value
    EXPECT_EQ(in.read(1), 0u);     // constrained_parameters_flag
    // The branch follows the bit found in the stream, not the expected one. If the flag is wrong,
    // that one check fails and the remaining reads still line up with what was written.
    const bool load_intra = in.read(1) == 1;
    EXPECT_EQ(load_intra, s.matrix_code != 1);
    if (load_intra) expect_matrix(in, s.intra_matrix);
    // Unlike the intra matrix, this one is expected in the stream whatever matrix_code is.
    EXPECT_EQ(in.read(1), 1u);  // load_non_intra_quantiser_matrix
    expect_matrix(in, s.non_intra_matrix);

    in.expect_start_code(0x1B5);
    EXPECT_EQ(in.read(4), 1u);     // sequence extension
    EXPECT_EQ(in.read(8), 0x48u);  // Main profile, Main level
    // progressive_sequence
    EXPECT_EQ(in.read(1), s.interlaced || s.pulldown ? 0u : 1u);
    EXPECT_EQ(in.read(2), 1u);  // 4:2:0
    // The next three reads are the high-order extensions of width, height and bit rate. Being
    // zero, they leave the whole value to the 12, 12 and 18 bits of the sequence header, enough
    // for sizes up to 4095.
    EXPECT_EQ(in.read(2), 0u);
    EXPECT_EQ(in.read(2), 0u);
    EXPECT_EQ(in.read(12), 0u);
    EXPECT_EQ(in.read(1), 1u);  // marker_bit
    EXPECT_EQ(in.read(8), 0u);
    EXPECT_EQ(in.read(1), 0u);  // low_delay
    // The two frame rate extension fields are zero, so frame_rate_code alone gives the rate.
    EXPECT_EQ(in.read(2), 0u);
    EXPECT_EQ(in.read(5), 0u);
}

TEST(SequenceHeaders, FirstGopWithTheDefaultMatrixCarriesEveryField) {
    const EncoderSettings s = pal_settings();
    GopBuffer buffer;
    // GOP number 1 is the case in which the user data with the program's text is expected between
    // the sequence extension and the GOP header.
    write_sequence_headers(buffer, s, {.picture_counter = 0, .gop_number = 1, .closed_gop = true});
    BitReader in(buffer);
    expect_sequence_header_and_extension(in, s);
    in.expect_start_code(0x1B2);
    std::string text;
    // The text is exactly 32 characters with no terminator. A trailing zero byte would make the
    // next start code check fail.
    for (int i = 0; i < 32; ++i) text.push_back(static_cast<char>(in.read(8)));
    EXPECT_EQ(text, "|Vomex 0.17.0.0 - DVD authoring|");
    in.expect_start_code(0x1B8);
    // The 25 bits are the drop flag (1), hours (5), minutes (6), marker (1), seconds (6) and
    // pictures (6). Twelve bits follow the marker, which puts it at bit 12.
    EXPECT_EQ(in.read(25), 1u << 12);  // 00:00:00:00 with its marker bit
    EXPECT_EQ(in.read(1), 1u);         // closed_gop
    EXPECT_EQ(in.read(1), 0u);         // broken_link
    in.expect_zero_stuffing();
    EXPECT_TRUE(in.at_end());
}

TEST(SequenceHeaders, BitRateValueIsRoundedUp) {
    // The first two rates divide evenly by 400. One bit per second more than 9,800,000 must
    // already give the next unit, 24,501 instead of 24,500, so the header never states less than
    // the maximum.
    for (const auto& [max_bitrate, value] :
         {std::pair{8'000'000, 20'000u}, std::pair{9'800'000, 24'500u},
          std::pair{9'800'001, 24'501u}}) {
        EncoderSettings s = pal_settings();
        s.max_bitrate = max_bitrate;
        GopBuffer buffer;
        write_sequence_headers(buffer, s, {});
        BitReader in(buffer);
        // Skips the 64 bits before the bit rate: start code, width, height, aspect ratio and frame
        // rate codes.
        in.read(32 + 12 + 12 + 4 + 4);
        EXPECT_EQ(in.read(18), value) << max_bitrate;
    }
}

// A custom matrix pair is sent whole, in zigzag order even with alternate scan;
// a later GOP repeats the headers but not the user data.
TEST(SequenceHeaders, CustomMatricesInZigzagOrderAndNoUserDataAfterGopOne) {
    EncoderSettings s = pal_settings();
    s.matrix_code = 0;
    s.alternate_scan = true;
    s.interlaced = true;
    // Values within each matrix are all different, so a coefficient sent from the wrong position
    // shows up. They run from 8 to 197 and from 255 down to 129, which fits the 8 bits of a matrix
    // entry.
    for (int k = 0; k < 64; ++k) {
        s.intra_matrix[k] = static_cast<std::int16_t>(8 + k * 3);
        s.non_intra_matrix[k] = static_cast<std::int16_t>(255 - k * 2);
    }
    GopBuffer buffer;
    write_sequence_headers(buffer, s,
                           {.picture_counter = 15, .gop_number = 2, .closed_gop = false});
    BitReader in(buffer);
    expect_sequence_header_and_extension(in, s);
    // The GOP header has to come directly after the sequence extension, which is how the absence
    // of user data is checked.
    in.expect_start_code(0x1B8);
    in.read(25);
    EXPECT_EQ(in.read(1), 0u);  // open GOP
    EXPECT_EQ(in.read(1), 0u);
    in.expect_zero_stuffing();
    EXPECT_TRUE(in.at_end());
}

// start_frames counts frames of the time code, while picture_counter counts coded pictures. The
// two differ under pulldown, where frame_rate is the film rate but frame_rate_code is that of the
// display.
struct TimeCodeCase {
    int frame_rate_code;
    double frame_rate;
    int start_frames;
    int picture_counter;
    TimeCode expected;
    bool pulldown = false;
};

class GopTimeCode : public ::testing::TestWithParam<TimeCodeCase> {};

TEST_P(GopTimeCode, CountsFromTheStartAtTheRoundedRate) {
    const TimeCodeCase& c = GetParam();
    EncoderSettings s = pal_settings();
    s.frame_rate_code = c.frame_rate_code;
    s.frame_rate = c.frame_rate;
    s.timecode_start_frames = c.start_frames;
    s.pulldown = c.pulldown;
    const TimeCode t = gop_time_code(s, c.picture_counter);
    EXPECT_EQ(t.drop_frame_flag, c.expected.drop_frame_flag);
    EXPECT_EQ(t.hours, c.expected.hours);
    EXPECT_EQ(t.minutes, c.expected.minutes);
    EXPECT_EQ(t.seconds, c.expected.seconds);
    EXPECT_EQ(t.pictures, c.expected.pictures);

    // The same values in the GOP header, in the order of 13818-2 Table 6-11.
    GopBuffer buffer;
    // Any GOP number other than 1 would do: it keeps the user data out, so the GOP header follows
    // the extension directly.
    write_sequence_headers(buffer, s, {.picture_counter = c.picture_counter, .gop_number = 2});
    BitReader in(buffer);
    expect_sequence_header_and_extension(in, s);
    in.expect_start_code(0x1B8);
    EXPECT_EQ(in.read(1), c.expected.drop_frame_flag ? 1u : 0u);
    EXPECT_EQ(in.read(5), static_cast<std::uint32_t>(c.expected.hours));
    EXPECT_EQ(in.read(6), static_cast<std::uint32_t>(c.expected.minutes));
    EXPECT_EQ(in.read(1), 1u);  // marker_bit
    EXPECT_EQ(in.read(6), static_cast<std::uint32_t>(c.expected.seconds));
    EXPECT_EQ(in.read(6), static_cast<std::uint32_t>(c.expected.pictures));
}

constexpr double kNtsc = 30000.0 / 1001.0;
constexpr double kFilm = 24000.0 / 1001.0;
constexpr int kOneDayAt25 = 24 * 3600 * 25;

// Worked values: 90255 frames at 25 per second are one hour (90,000) plus 255, hence 10 seconds
// and 5 pictures. Drop-frame skips two numbers a minute except every tenth, so ten minutes hold
// 18,000 - 18 = 17,982 frames and an hour 107,892. Codes 1 and 7 count at the rounded 24 and 60
// without dropping. Under pulldown four pictures fill five display frames, so picture 1440 starts
// at frame 1800.
INSTANTIATE_TEST_SUITE_P(
    Cases, GopTimeCode,
    ::testing::Values(TimeCodeCase{3, 25.0, 0, 0, {false, 0, 0, 0, 0}},
                      TimeCodeCase{3, 25.0, 0, 12, {false, 0, 0, 0, 12}},
                      TimeCodeCase{3, 25.0, 0, 24, {false, 0, 0, 0, 24}},
                      TimeCodeCase{3, 25.0, 0, 1500, {false, 0, 1, 0, 0}},
                      TimeCodeCase{3, 25.0, 90255, 0, {false, 1, 0, 10, 5}},   // 01:00:10:05
                      TimeCodeCase{3, 25.0, 90255, 20, {false, 1, 0, 11, 0}},  // 20 pictures on
                      // 29.97 counts in drop-frame: ;00 and ;01 of minute 1 skipped.
                      TimeCodeCase{4, kNtsc, 0, 1800, {true, 0, 1, 0, 2}},
                      TimeCodeCase{4, kNtsc, 0, 1807, {true, 0, 1, 0, 9}},
                      TimeCodeCase{4, kNtsc, 0, 17982, {true, 0, 10, 0, 0}},
                      TimeCodeCase{4, kNtsc, 107'892, 0, {true, 1, 0, 0, 0}},
                      TimeCodeCase{4, kNtsc, 0, 0, {true, 0, 0, 0, 0}},
                      TimeCodeCase{1, 24000.0 / 1001.0, 0, 24 * 61 + 3, {false, 0, 1, 1, 3}},
                      TimeCodeCase{7, 60000.0 / 1001.0, 0, 60 * 3600 + 59, {false, 1, 0, 0, 59}},
                      TimeCodeCase{3, 25.0, kOneDayAt25 - 1, 0, {false, 23, 59, 59, 24}},
                      TimeCodeCase{3, 25.0, kOneDayAt25 - 1, 1, {false, 0, 0, 0, 0}},  // wraps
                      TimeCodeCase{3, 25.0, kOneDayAt25 + 25 * 3661, 2, {false, 1, 1, 1, 2}},
                      // Pulldown counts 29.97 display frames: 3, 2, 3, 2 fields per
                      // film frame, the frame that shows a picture's first field.
                      TimeCodeCase{4, kFilm, 0, 1, {true, 0, 0, 0, 1}, true},    // 3 fields
                      TimeCodeCase{4, kFilm, 0, 3, {true, 0, 0, 0, 4}, true},    // 8 fields
                      TimeCodeCase{4, kFilm, 0, 4, {true, 0, 0, 0, 5}, true},    // 10 fields
                      TimeCodeCase{4, kFilm, 0, 13, {true, 0, 0, 0, 16}, true},  // 33 fields
                      // 1800 display frames: drop-frame too.
                      TimeCodeCase{4, kFilm, 0, 1440, {true, 0, 1, 0, 2}, true},
                      TimeCodeCase{4, kFilm, 107'892, 24, {true, 1, 0, 1, 0}, true}));

// The DC precision stands apart from fields because the test copies it over the value held there.
struct PictureCase {
    const char* name;
    bool interlaced;
    FieldOrder field_order;
    int dc_precision_code;
    PictureHeaderFields fields;
};

class PictureHeaders : public ::testing::TestWithParam<PictureCase> {};

// picture_header (6.2.3) and picture_coding_extension (6.2.3.1), field by field.
TEST_P(PictureHeaders, CarryTheCodingStateAndTheFormatFlags) {
    const PictureCase& c = GetParam();
    EncoderSettings s = pal_settings();
    s.interlaced = c.interlaced;
    s.field_order = c.field_order;
    s.alternate_scan = c.interlaced;
    GopBuffer buffer;
    // Three pending bits force the writer to align: the picture start code must come after five
    // zero bits, which expect_start_code checks.
    put_bits(buffer, 0x5, 3);  // the previous picture's last bits, not aligned
    PictureHeaderFields fields = c.fields;
    fields.intra_dc_precision = c.dc_precision_code;
    write_picture_headers(buffer, s, fields);
    BitReader in(buffer);
    EXPECT_EQ(in.read(3), 0x5u);
    in.expect_start_code(0x100);
    EXPECT_EQ(in.read(10), static_cast<std::uint32_t>(c.fields.temporal_reference));
    const int type = c.fields.picture_coding_type;
    EXPECT_EQ(in.read(3), static_cast<std::uint32_t>(type));
    EXPECT_EQ(in.read(16), 0xFFFFu);  // vbv_delay
    if (type == 2 || type == 3) {
        EXPECT_EQ(in.read(1), 0u);  // full_pel_forward_vector
        EXPECT_EQ(in.read(3), 7u);  // forward_f_code
    }
    if (type == 3) {
        EXPECT_EQ(in.read(1), 0u);
        EXPECT_EQ(in.read(3), 7u);
    }
    EXPECT_EQ(in.read(1), 0u);  // extra_bit_picture
    in.expect_start_code(0x1B5);
    EXPECT_EQ(in.read(4), 8u);  // picture coding extension
    // Forward before backward, and horizontal before vertical within each: st = 2 reads
    // f_code[1][0].
    for (int st = 0; st < 4; ++st) {
        EXPECT_EQ(in.read(4), static_cast<std::uint32_t>(c.fields.f_code[st / 2][st % 2])) << st;
    }
    EXPECT_EQ(in.read(2), static_cast<std::uint32_t>(c.dc_precision_code));
    EXPECT_EQ(in.read(2), 3u);  // frame picture
    const std::uint32_t progressive = c.interlaced ? 0u : 1u;
    // A progressive picture expects 0 even when field_order is top, as in the IProgressive case.
    const bool tff = c.interlaced && c.field_order == FieldOrder::top;
    EXPECT_EQ(in.read(1), tff ? 1u : 0u);        // top_field_first
    EXPECT_EQ(in.read(1), progressive);          // frame_pred_frame_dct
    EXPECT_EQ(in.read(1), 0u);                   // concealment_motion_vectors
    EXPECT_EQ(in.read(1), 1u);                   // q_scale_type
    EXPECT_EQ(in.read(1), type == 1 ? 1u : 0u);  // intra_vlc_format
    EXPECT_EQ(in.read(1), 1u - progressive);     // alternate_scan
    EXPECT_EQ(in.read(1), 0u);                   // repeat_first_field
    EXPECT_EQ(in.read(1), progressive);          // chroma_420_type
    EXPECT_EQ(in.read(1), progressive);          // progressive_frame
    EXPECT_EQ(in.read(1), 0u);                   // composite_display_flag
    in.expect_zero_stuffing();
    EXPECT_TRUE(in.at_end());
}

// Together the cases use all three picture types, all four DC precision codes and the largest
// 10-bit temporal reference, 1023. The names become part of the test names, so they must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureHeaders,
    ::testing::Values(
        PictureCase{"IProgressive", false, FieldOrder::top, 1, {0, 1, {{{15, 15}, {15, 15}}}, 1}},
        PictureCase{"PInterlacedTop", true, FieldOrder::top, 2, {5, 2, {{{2, 3}, {15, 15}}}, 0}},
        PictureCase{
            "BInterlacedBottom", true, FieldOrder::bottom, 3, {1023, 3, {{{1, 2}, {3, 4}}}, 0}},
        PictureCase{"BProgressive", false, FieldOrder::bottom, 0, {7, 3, {{{9, 8}, {7, 6}}}, 0}}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// With pulldown every picture is a progressive frame whose field flags follow
// the 3:2 cadence of its place in display order, whatever its type; the
// sequence is not progressive.
TEST(PictureHeaders, PulldownFlagsFollowTheCadenceInDisplayOrder) {
    EncoderSettings s = pal_settings();
    s.width = 720;
    s.height = 480;
    s.frame_rate = 24000.0 / 1001.0;
    s.frame_rate_code = 4;
    s.pulldown = true;
    // (top_field_first, repeat_first_field): T B T, B T, B T B, T B.
    constexpr std::array<std::array<std::uint32_t, 2>, 4> kCadence = {
        {{1, 1}, {0, 0}, {0, 1}, {1, 0}}};
    // Indices above 1023 do not fit the 10-bit temporal reference, so the cadence has to come from
    // display_index. For example, 1,000,003 % 4 = 3 expects flags (1, 0).
    for (const std::int64_t display : {0, 1, 2, 3, 4, 5, 6, 7, 1001, 4098, 1'000'003}) {
        for (const int type : {1, 2, 3}) {
            GopBuffer buffer;
            PictureHeaderFields fields;
            fields.picture_coding_type = type;
            fields.display_index = display;
            write_picture_headers(buffer, s, fields);
            BitReader in(buffer);
            in.expect_start_code(0x100);
            // The skipped length depends on the type, as the motion vector fields do: 30 bits for
            // I, 34 for P and 38 for B.
            in.read(10 + 3 + 16 + (type == 1 ? 0 : 4) + (type == 3 ? 4 : 0) + 1);
            in.expect_start_code(0x1B5);
            // Extension identifier, four f_codes, DC precision and picture structure: 24 bits
            // before top_field_first.
            in.read(4 + 16 + 2 + 2);
            const auto& flags = kCadence[static_cast<std::size_t>(display % 4)];
            EXPECT_EQ(in.read(1), flags[0]) << "top_field_first, picture " << display;
            EXPECT_EQ(in.read(1), 1u);  // frame_pred_frame_dct
            in.read(4);
            EXPECT_EQ(in.read(1), flags[1]) << "repeat_first_field, picture " << display;
            EXPECT_EQ(in.read(1), 1u);  // chroma_420_type
            EXPECT_EQ(in.read(1), 1u);  // progressive_frame
        }
    }
    GopBuffer buffer;
    write_sequence_headers(buffer, s, {});
    BitReader in(buffer);
    expect_sequence_header_and_extension(in, s);
}

TEST(SliceHeaders, OnePerRowOfAFullPalPicture) {
    GopBuffer buffer;
    for (int row = 0; row < 36; ++row) {
        // A slice header ends 6 bits into a byte, so these 1 to 7 bits vary the padding before the
        // next start code. Two bits, as in row 1, fill the byte exactly and no stuffing may
        // appear.
        put_bits(buffer, 1, 1 + row % 7);  // a macroblock row's last, unaligned bits
        write_slice_header(buffer, row, 1 + row % 31);
    }
    BitReader in(buffer);
    for (int row = 0; row < 36; ++row) {
        EXPECT_EQ(in.read(1 + row % 7), 1u);
        // Slice start codes count rows from 1, so the 36 rows use 0x101 to 0x124.
        in.expect_start_code(0x101 + row);
        EXPECT_EQ(in.read(5), static_cast<std::uint32_t>(1 + row % 31));
        EXPECT_EQ(in.read(1), 0u);  // extra_bit_slice
    }
    in.expect_zero_stuffing();
    EXPECT_TRUE(in.at_end());
}

TEST(SequenceEnd, IsAlignedEndCode) {
    GopBuffer buffer;
    put_bits(buffer, 1, 1);
    write_sequence_end(buffer);
    // The lone bit is padded to one byte and the code adds four. No alignment is needed before
    // reading, as the end code finishes on a byte boundary.
    EXPECT_EQ(buffer.gop_byte_count, 5);
    const auto stored = stored_bytes(buffer);
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()),
              (std::vector<std::uint8_t>{0x80, 0x00, 0x00, 0x01, 0xB7}));
}

// Whole streams of flat grey I-pictures around our headers, decoded by both
// reference decoders. The macroblocks are coded by hand from the tables of
// ISO/IEC 13818-2: address increment 1 (B-1), intra macroblock_type '1' (B-2),
// dct_type 0 when interlaced, then per block a DC size of 0 (B-12 '100' luma,
// B-13 '00' chroma) and end of block in table B-15 ('0110').
struct StreamCase {
    bool interlaced;
    int matrix_code;
    int dc_precision_code;
};

class HeaderStream : public ::testing::TestWithParam<StreamCase> {};

// Each GOP holds one picture, which is why the picture counter is gop - 1. Width and height must
// be multiples of 16, since the divisions would silently drop a partial macroblock.
std::vector<std::uint8_t> grey_stream(const EncoderSettings& s, int gops) {
    std::vector<std::uint8_t> stream;
    GopBuffer buffer;
    for (int gop = 1; gop <= gops; ++gop) {
        // The buffer is reused for every GOP, so its bytes must be appended to the stream below
        // before the next reset.
        reset_gop_buffer(buffer);
        write_sequence_headers(buffer, s,
                               {.picture_counter = gop - 1, .gop_number = gop, .closed_gop = true});
        PictureHeaderFields fields;
        fields.intra_dc_precision = s.dc_precision_code;
        write_picture_headers(buffer, s, fields);
        for (int row = 0; row < s.height / 16; ++row) {
            write_slice_header(buffer, row, 8);
            for (int column = 0; column < s.width / 16; ++column) {
                put_bits(buffer, 1, 1);                    // macroblock_address_increment 1
                put_bits(buffer, 1, 1);                    // macroblock_type: intra
                // This bit is present only when frame_pred_frame_dct is 0, which the picture
                // header states for interlaced settings. Writing it for progressive ones would
                // throw the decoder out of step.
                if (s.interlaced) put_bits(buffer, 0, 1);  // dct_type: frame
                for (int block = 0; block < 6; ++block) {
                    // Blocks 0 to 3 are luma, 4 and 5 chroma. A macroblock takes 2 + 4 * 7 + 2 * 6
                    // = 42 bits, or 43 when interlaced.
                    if (block < 4) {
                        put_bits(buffer, 0b100, 3);
                    } else {
                        put_bits(buffer, 0b00, 2);
                    }
                    put_bits(buffer, 0b0110, 4);
                }
            }
        }
        if (gop == gops) write_sequence_end(buffer);
        // The last macroblock usually ends inside a byte. Aligning makes those bits readable and
        // lets the next GOP start on a byte boundary.
        align_to_byte(buffer);
        const auto stored = stored_bytes(buffer);
        stream.insert(stream.end(), stored.begin(), stored.end());
    }
    return stream;
}

TEST_P(HeaderStream, DecodesAsGreyPicturesOfTheRightSize) {
    const StreamCase& c = GetParam();
    EncoderSettings s = pal_settings();
    s.width = 176;
    s.height = 160;  // interlaced sequences code rows in pairs (13818-2 6.3.3)
    s.interlaced = c.interlaced;
    s.alternate_scan = c.interlaced;
    s.matrix_code = c.matrix_code;
    s.dc_precision_code = c.dc_precision_code;
    // The fill value does not affect the picture: the blocks have no AC levels, and the matrix
    // does not scale the intra DC.
    if (c.matrix_code != 1) s.intra_matrix.fill(17);
    const auto stream = grey_stream(s, 2);
    // libavcodec in strict mode counts a sequence end code in the last packet as
    // surplus slice data, so it gets the stream without it; libmpeg2 gets it whole.
    const std::vector<std::uint8_t> without_end(stream.begin(), stream.end() - 4);
    for (const auto& result :
         {testing::decode_with_libavcodec(without_end), testing::decode_with_libmpeg2(stream)}) {
        EXPECT_TRUE(result.ok) << result.error;
        // Without a fatal check here, a decoder that returned no pictures would skip the loop
        // below and its checks.
        ASSERT_EQ(result.pictures.size(), 2u);
        for (const auto& picture : result.pictures) {
            EXPECT_EQ(picture.width, 176);
            EXPECT_EQ(picture.height, 160);
            // The DC predictor's reset value decodes to mid-grey at every precision.
            for (const auto* plane : {&picture.y, &picture.u, &picture.v}) {
                // An empty plane would satisfy the next check with 0 equal to 0, so it is ruled
                // out first.
                ASSERT_FALSE(plane->empty());
                EXPECT_EQ(std::count(plane->begin(), plane->end(), 128),
                          static_cast<long>(plane->size()));
            }
        }
    }
}

// Each DC precision code appears once, and both scan types are decoded with and without
// matrix_code 1.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderStream,
                         ::testing::Values(StreamCase{false, 1, 1}, StreamCase{true, 0, 2},
                                           StreamCase{false, 5, 0}, StreamCase{true, 1, 3}));

}  // namespace
}  // namespace vomex
