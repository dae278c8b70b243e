#include "coding/statistics_records.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "coding/motion_vectors.h"
#include "coding/vlc_writer.h"
#include "io/block_file_reader.h"
#include "io/stats_file.h"
#include "picture_fixture.h"
#include "picture_stream_check.h"
#include "support/statistics_emitter.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;

// A statistics file on disk in a private folder, removed afterwards.
class StatsOnDisk {
  public:
    StatsOnDisk() {
        std::string name = (fs::temp_directory_path() / "vomex_records_XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        dir_ = name;
        EXPECT_FALSE(create_stats_file(file, (dir_ / "out.m2v").string()));
    }
    ~StatsOnDisk() {
        delete_stats_file(file);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Everything written so far reaches the file (the last byte padded with
    // zero bits); then the file is primed for reading from its first bit.
    void rewind() {
        if (file.free_bits < 32) put_bits(file, 0, file.free_bits - 24);
        write_current_block(file);
        ASSERT_TRUE(open_for_reading(file));
    }

    // Bits written so far.
    std::int64_t bits() const {
        return (std::int64_t{file.block_number - 1} * kBlockSize + file.position - 1) * 8 +
               (32 - file.free_bits);
    }

    // The next n bits as a string of '0' and '1'.
    std::string read_bits(std::int64_t n) {
        std::string out;
        for (std::int64_t i = 0; i < n; ++i) out += get_bits(file, 1) != 0 ? '1' : '0';
        return out;
    }

    void skip(std::int64_t n) {
        for (; n > 0; n -= std::min<std::int64_t>(n, 16)) {
            skip_bits(file, static_cast<int>(std::min<std::int64_t>(n, 16)));
        }
    }

    StatsFile file;

  private:
    fs::path dir_;
};

using MacroblockEmitter = testing::StatisticsEmitter;

MacroblockRecord p_macroblock(int mb_type, MotionVector search = {}) {
    MacroblockRecord mb;
    mb.mb_type = static_cast<std::int16_t>(mb_type);
    mb.uses_forward = (mb_type & kMbTypeForward) != 0;
    mb.coding_mode = mb_type == kMbTypeIntra           ? CodingMode::intra
                     : (mb_type & kMbTypePattern) != 0 ? CodingMode::inter_coded
                                                       : CodingMode::not_coded;
    mb.intra_chosen = mb_type == kMbTypeIntra;
    mb.fwd_search_vector = search;
    mb.fwd_vector = search;
    return mb;
}

MacroblockRecord skipped_p() {
    MacroblockRecord mb = p_macroblock(0);
    mb.skipped = true;
    return mb;
}

std::unique_ptr<PictureRecord> new_picture(PictureType type, int mb_count) {
    auto picture = std::make_unique<PictureRecord>();
    picture->picture_type = type;
    picture->mb_count = mb_count;
    if (type != PictureType::I) {
        picture->f_code = {{{3, 3}, {3, 3}}};
        picture->search_f_code = {{{3, 2}, {1, 4}}};
    }
    return picture;
}

TEST(StatisticsRecords, IPictureOf1620MacroblocksAddsOneBitEach) {
    StatsOnDisk stats;
    auto picture = new_picture(PictureType::I, 1620);
    picture->force_intra = true;
    GopBuffer gop;
    BitBuffer records(4096);
    write_picture_record(stats.file, *picture);
    EXPECT_EQ(stats.bits(), 99);
    for (int d = 1; d <= 1620; ++d) put_mb_type(gop, PictureType::I, kMbTypeIntra, &records);
    put_bits_of(stats.file, records);
    EXPECT_EQ(stats.bits(), 99 + 1620);
    // A second picture with the two-bit code the reader also accepts (intra
    // with quantiser_scale_code).
    auto second = new_picture(PictureType::I, 3);
    write_picture_record(stats.file, *second);
    reset_gop_buffer(records);
    for (int mb_type : {kMbTypeIntra, kMbTypeIntra | kMbQuant, kMbTypeIntra})
        put_mb_type(gop, PictureType::I, mb_type, &records);
    put_bits_of(stats.file, records);
    put_word32(stats.file, 0x5A5A1234);

    stats.rewind();
    EXPECT_EQ(stats.read_bits(99),
              "00000000000000000000000100000001"  // marker
              "00000000000000000000000000000000"  // reserved
              "01"
              "1"  // picture_type, force_intra
              "1111111111111111"
              "1111111111111111");  // f_code, search_f_code
    ASSERT_TRUE(open_for_reading(stats.file));
    auto read = new_picture(PictureType::P, 1620);
    ASSERT_TRUE(read_picture_record(stats.file, *read, 45));
    EXPECT_EQ(read->picture_type, PictureType::I);
    EXPECT_TRUE(read->force_intra);
    EXPECT_EQ(read->f_code, kUnusedFCodes);
    EXPECT_EQ(read->search_f_code, kUnusedFCodes);
    for (int d = 1; d <= 1620; ++d) ASSERT_EQ(read->macroblock(d).mb_type, kMbTypeIntra) << d;
    auto read_second = new_picture(PictureType::B, 3);
    ASSERT_TRUE(read_picture_record(stats.file, *read_second, 3));
    EXPECT_FALSE(read_second->force_intra);
    EXPECT_EQ(read_second->macroblock(1).mb_type, kMbTypeIntra);
    EXPECT_EQ(read_second->macroblock(2).mb_type, kMbTypeIntra | kMbQuant);
    EXPECT_EQ(read_second->macroblock(3).mb_type, kMbTypeIntra);
    EXPECT_EQ(get_word32(stats.file), 0x5A5A1234u);
}

// One row of a P-picture: a skipped macroblock takes the five bits 1, 0, 11, 0
// and comes back with mb_type 0 and a zero vector; a type-10 macroblock
// repeating its predecessor's search vector codes it as two motion codes 1.
TEST(StatisticsRecords, PSkipsAndRepeatedSearchVectors) {
    StatsOnDisk stats;
    auto picture = new_picture(PictureType::P, 6);
    MacroblockEmitter emitter(stats.file, *picture);
    const std::vector<MacroblockRecord> row = {
        p_macroblock(kMbTypeForward | kMbTypePattern, {7, -3}),
        p_macroblock(kMbTypeForward | kMbTypePattern, {7, -3}),
        skipped_p(),
        p_macroblock(kMbTypeForward, {-21, 12}),
        p_macroblock(kMbTypePattern),
        p_macroblock(kMbTypeIntra),
    };
    emitter.picture_record();
    std::vector<std::int64_t> starts;
    for (const auto& mb : row) {
        starts.push_back(stats.bits());
        emitter.emit(mb);
    }
    starts.push_back(stats.bits());
    put_word32(stats.file, 0x0BADCAFE);
    EXPECT_TRUE(emitter.errors().empty());

    stats.rewind();
    stats.skip(starts[1]);
    // skipped 0, uses_forward 1, coding_mode 2, intra 0, mb_type 10 = "1", then
    // both components unchanged.
    EXPECT_EQ(stats.read_bits(starts[2] - starts[1]),
              "0110"
              "0"
              "1"
              "1"
              "1");
    EXPECT_EQ(stats.read_bits(starts[3] - starts[2]),
              "1"
              "0"
              "11"
              "0");

    ASSERT_TRUE(open_for_reading(stats.file));
    auto read = new_picture(PictureType::B, 6);
    read->macroblock(3).fwd_search_vector = {9, 9};  // must not survive
    ASSERT_TRUE(read_picture_record(stats.file, *read, 6));
    EXPECT_EQ(read->picture_type, PictureType::P);
    EXPECT_EQ(read->search_f_code, picture->search_f_code);
    EXPECT_EQ(read->f_code, picture->f_code);
    const std::vector<int> mb_types = {10, 10, 0, 8, 2, 1};
    const std::vector<MotionVector> searches = {{7, -3},   {7, -3}, {0, 0},
                                                {-21, 12}, {0, 0},  {0, 0}};
    for (int d = 1; d <= 6; ++d) {
        const MacroblockRecord& mb = read->macroblock(d);
        const MacroblockRecord& was = row[static_cast<std::size_t>(d - 1)];
        EXPECT_EQ(mb.mb_type, mb_types[static_cast<std::size_t>(d - 1)]) << d;
        EXPECT_EQ(mb.fwd_search_vector, searches[static_cast<std::size_t>(d - 1)]) << d;
        EXPECT_EQ(mb.skipped, was.skipped) << d;
        EXPECT_EQ(mb.uses_forward, was.uses_forward) << d;
        EXPECT_EQ(mb.coding_mode, was.coding_mode) << d;
        EXPECT_EQ(mb.intra_chosen, was.intra_chosen) << d;
    }
    EXPECT_EQ(get_word32(stats.file), 0x0BADCAFEu);
}

// A skipped B macroblock takes seven bits and receives its predecessor's
// search vectors; the search predictors restart with every row.
TEST(StatisticsRecords, BSkipsTakeThePreviousSearchVectors) {
    StatsOnDisk stats;
    auto picture = new_picture(PictureType::B, 6);  // two rows of three
    picture->search_f_code = {{{3, 2}, {4, 4}}};
    MacroblockEmitter emitter(stats.file, *picture);
    auto b = [](bool forward, bool backward, MotionVector f, MotionVector bw, bool skipped) {
        MacroblockRecord mb;
        mb.uses_forward = forward;
        mb.uses_backward = backward;
        mb.interpolated = forward && backward;
        mb.mb_type = static_cast<std::int16_t>((forward ? 8 : 0) | (backward ? 4 : 0));
        mb.coding_mode = CodingMode::not_coded;
        mb.fwd_search_vector = f;
        mb.bwd_search_vector = bw;
        mb.skipped = skipped;
        return mb;
    };
    const std::vector<MacroblockRecord> mbs = {
        b(true, true, {30, -4}, {-64, 100}, false),
        b(true, true, {1, 1}, {2, 2}, true),  // its own search vectors are not stored
        b(false, true, {0, 0}, {-64, 100}, false),
        b(true, false, {30, -4}, {0, 0}, false),  // new row: predictors from zero
        b(true, false, {5, 5}, {0, 0}, true),
        b(false, true, {0, 0}, {8, -8}, false),
    };
    emitter.picture_record();
    std::vector<std::int64_t> starts;
    for (std::size_t i = 0; i < mbs.size(); ++i) {
        if (i % 3 == 0) emitter.start_row();
        starts.push_back(stats.bits());
        emitter.emit(mbs[i]);
    }
    starts.push_back(stats.bits());
    put_word32(stats.file, 0x7E57AB1E);
    EXPECT_TRUE(emitter.errors().empty());

    stats.rewind();
    stats.skip(starts[1]);
    EXPECT_EQ(stats.read_bits(starts[2] - starts[1]),
              "1"
              "1"
              "1"
              "1"
              "11"
              "0");

    ASSERT_TRUE(open_for_reading(stats.file));
    auto read = new_picture(PictureType::P, 6);
    ASSERT_TRUE(read_picture_record(stats.file, *read, 3));
    EXPECT_EQ(read->search_f_code, picture->search_f_code);
    const std::vector<int> mb_types = {12, 12, 4, 8, 8, 4};
    const std::vector<MotionVector> forward = {{30, -4}, {30, -4}, {0, 0},
                                               {30, -4}, {30, -4}, {0, 0}};
    const std::vector<MotionVector> backward = {{-64, 100}, {-64, 100}, {-64, 100},
                                                {0, 0},     {0, 0},     {8, -8}};
    for (int d = 1; d <= 6; ++d) {
        const auto i = static_cast<std::size_t>(d - 1);
        const MacroblockRecord& mb = read->macroblock(d);
        EXPECT_EQ(mb.mb_type, mb_types[i]) << d;
        EXPECT_EQ(mb.fwd_search_vector, forward[i]) << d;
        EXPECT_EQ(mb.bwd_search_vector, backward[i]) << d;
        EXPECT_EQ(mb.skipped, mbs[i].skipped) << d;
        EXPECT_EQ(mb.uses_forward, mbs[i].uses_forward) << d;
        EXPECT_EQ(mb.uses_backward, mbs[i].uses_backward) << d;
        EXPECT_EQ(mb.interpolated, mbs[i].interpolated) << d;
    }
    EXPECT_EQ(get_word32(stats.file), 0x7E57AB1Eu);
}

// Records pass 1 cannot have written are refused before any macroblock: an
// unknown picture type, or an f_code of 0 (found by fuzzing: the vector
// reader shifted by -1).
TEST(StatisticsRecords, ReaderRefusesWhatPassOneCannotWrite) {
    for (const bool zero_f_code : {false, true}) {
        StatsOnDisk stats;
        auto picture = new_picture(PictureType::P, 4);
        if (zero_f_code) {
            picture->search_f_code[0][1] = 0;
        } else {
            picture->picture_type = static_cast<PictureType>(0);  // no picture_coding_type
        }
        write_picture_record(stats.file, *picture);
        put_word32(stats.file, 0x11223344);
        stats.rewind();
        auto read = new_picture(PictureType::I, 4);
        EXPECT_FALSE(read_picture_record(stats.file, *read, 2)) << zero_f_code;
        EXPECT_EQ(get_word32(stats.file), 0x11223344u);  // no macroblock record consumed
    }
}

TEST(StatisticsRecords, RestoreCopiesDecisionsOnly) {
    auto from = new_picture(PictureType::B, 2);
    from->force_intra = true;
    MacroblockRecord& mb = from->macroblock(2);
    mb.mb_type = 12;
    mb.coding_mode = CodingMode::not_coded;
    mb.uses_forward = mb.uses_backward = mb.interpolated = mb.skipped = true;
    mb.fwd_search_vector = {3, 4};
    mb.bwd_search_vector = {-5, 6};
    mb.fwd_vector = {1, 1};
    mb.cbp = 7;
    auto to = new_picture(PictureType::P, 2);
    to->plane_offset_y = 1234;
    to->intra_count = 9;
    to->macroblock(2).fwd_vector = {8, 8};
    to->macroblock(2).cbp = 1;
    restore_picture_decisions(*from, *to);
    EXPECT_EQ(to->picture_type, PictureType::B);
    EXPECT_TRUE(to->force_intra);
    EXPECT_EQ(to->search_f_code, from->search_f_code);
    const MacroblockRecord& got = to->macroblock(2);
    EXPECT_EQ(got.mb_type, 12);
    EXPECT_TRUE(got.uses_forward && got.uses_backward && got.interpolated && got.skipped);
    EXPECT_EQ(got.fwd_search_vector, (MotionVector{3, 4}));
    EXPECT_EQ(got.bwd_search_vector, (MotionVector{-5, 6}));
    // Coding vectors, cbp, counters and plane offsets belong to the coding.
    EXPECT_EQ(got.fwd_vector, (MotionVector{8, 8}));
    EXPECT_EQ(got.cbp, 1);
    EXPECT_EQ(to->plane_offset_y, 1234);
    EXPECT_EQ(to->intra_count, 9);
}

}  // namespace

namespace picture_test {
namespace {

void fill_flat(Bench& bench, int slot) {
    for (auto* pool : {&bench.source_y, &bench.source_u, &bench.source_v}) {
        const bool luma = pool == &bench.source_y;
        std::fill_n(bench.plane(*pool, slot, luma),
                    luma ? bench.settings.luma_size : bench.settings.chroma_size,
                    std::uint8_t{128});
    }
}

// Puts a pattern into the luma of macroblock d of a slot's source, so that a
// flat prediction leaves coefficients.
void add_detail(Bench& bench, int slot, int d) {
    const int columns = bench.settings.width / 16;
    const int x0 = ((d - 1) % columns) * 16;
    const int y0 = ((d - 1) / columns) * 16;
    std::uint8_t* y = bench.plane(bench.source_y, slot, true);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            y[(y0 + j) * bench.settings.width + x0 + i] =
                static_cast<std::uint8_t>(((i / 4 + j / 4) % 2) != 0 ? 200 : 60);
}

// Expected reading of one macroblock: what the encoder recorded, with the
// search vectors the stream can carry.
void expect_read_back(const PictureRecord& coded, const PictureRecord& read) {
    EXPECT_EQ(read.picture_type, coded.picture_type);
    EXPECT_EQ(read.force_intra, coded.force_intra);
    EXPECT_EQ(read.f_code, coded.f_code);
    EXPECT_EQ(read.search_f_code, coded.search_f_code);
    const bool b = coded.picture_type == PictureType::B;
    for (int d = 1; d <= coded.mb_count; ++d) {
        SCOPED_TRACE(d);
        const MacroblockRecord& c = coded.macroblock(d);
        const MacroblockRecord& r = read.macroblock(d);
        EXPECT_EQ(r.mb_type, c.mb_type);
        if (coded.picture_type == PictureType::I) continue;
        EXPECT_EQ(r.skipped, c.skipped);
        EXPECT_EQ(r.uses_forward, c.uses_forward);
        EXPECT_EQ(r.coding_mode, c.coding_mode);
        EXPECT_EQ(r.intra_chosen, c.intra_chosen);
        if (b) {
            EXPECT_EQ(r.uses_backward, c.uses_backward);
            EXPECT_EQ(r.interpolated, c.interpolated);
        }
        if (b && c.skipped) {
            EXPECT_EQ(r.fwd_search_vector, read.macroblock(d - 1).fwd_search_vector);
            EXPECT_EQ(r.bwd_search_vector, read.macroblock(d - 1).bwd_search_vector);
            continue;
        }
        EXPECT_EQ(r.fwd_search_vector, c.uses_forward ? c.fwd_search_vector : MotionVector{});
        EXPECT_EQ(r.bwd_search_vector, b && c.uses_backward ? c.bwd_search_vector : MotionVector{});
    }
}

// The picture encoders write the records of an I-, a P- and a B-picture with
// every kind of macroblock; reading them back gives every decision and search
// vector, and ends exactly where the next item starts.
TEST(StatisticsRecordsFromEncoders, IpbPicturesReadBackExactly) {
    Bench bench(bench_settings(128, 64));  // 8 x 4 macroblocks
    BenchPredictor predictor(bench);
    StatsOnDisk stats;
    CodingContext context = bench.context(&predictor);
    BitBuffer coded_records(1 << 16);
    context.statistics = &coded_records;
    context.pass =
        PassIdentity::second;  // intra decisions from the records, so the test chooses them
    bench.start_stream();

    fill_flat(bench, 2);
    bench.measure_activity(2);
    context.temporal_reference = 0;
    encode_i_picture(context, {2}, 4.0f);

    // P in slot 4: flat with detail in a few macroblocks. Coding vectors stay
    // inside the picture; search vectors are unrelated to them.
    fill_flat(bench, 4);
    for (int d : {3, 11, 12, 20}) add_detail(bench, 4, d);
    bench.measure_activity(4);
    PictureRecord& p = bench.records->slot(4);
    p.f_code = {{{2, 2}, {15, 15}}};
    p.search_f_code = {{{4, 1}, {15, 15}}};
    for (int d = 1; d <= p.mb_count; ++d) {
        MacroblockRecord& mb = p.macroblock(d);
        mb = MacroblockRecord{};
        const int column = (d - 1) % 8;
        const int row = (d - 1) / 8;
        const bool moving = row == 1 && column >= 1 && column <= 5;
        mb.fwd_vector =
            moving ? MotionVector{static_cast<std::int16_t>(column - 3), 2} : MotionVector{};
        mb.uses_forward = moving;
        mb.fwd_search_vector = {static_cast<std::int16_t>(17 * column - 60),
                                static_cast<std::int16_t>(row - 2)};
        if (d == 12 || d == 13) mb.fwd_search_vector = {40, -16};  // repeated
        mb.coding_mode = CodingMode::not_coded;
    }
    for (int d : {6, 27, 32}) {
        p.macroblock(d).intra_chosen = true;
        p.macroblock(d).coding_mode = CodingMode::intra;
    }
    context.temporal_reference = 2;
    encode_p_picture(context, {2, 4, 4}, 4.0f);

    // B in slot 3: directions and vectors repeat in runs so that some are
    // skipped; two intra macroblocks.
    fill_flat(bench, 3);
    add_detail(bench, 3, 19);
    bench.measure_activity(3);
    PictureRecord& b = bench.records->slot(3);
    b.f_code = {{{1, 2}, {2, 1}}};
    b.search_f_code = {{{3, 5}, {3, 2}}};
    for (int d = 1; d <= b.mb_count; ++d) {
        MacroblockRecord& mb = b.macroblock(d);
        mb = MacroblockRecord{};
        const int column = (d - 1) % 8;
        const int row = (d - 1) / 8;
        const int run = (d - 1) / 3 % 3;  // forward, backward, interpolated
        mb.uses_forward = run != 1;
        mb.uses_backward = run != 0;
        mb.interpolated = run == 2;
        // Half-sample vectors only where their neighbours stay inside.
        const bool inner = column >= 1 && column <= 6 && row >= 1 && row <= 2;
        mb.fwd_vector = inner ? MotionVector{1, -1} : MotionVector{};
        mb.bwd_vector = inner ? MotionVector{-1, 0} : MotionVector{};
        mb.fwd_search_vector = {static_cast<std::int16_t>(d - 16), static_cast<std::int16_t>(-d)};
        mb.bwd_search_vector = {static_cast<std::int16_t>(3 * d - 50), 7};
        mb.coding_mode = CodingMode::not_coded;
    }
    for (int d : {10, 23}) {
        b.macroblock(d).intra_chosen = true;
        b.macroblock(d).coding_mode = CodingMode::intra;
    }
    context.temporal_reference = 1;
    encode_b_picture(context, {2, 4, 3, 3}, 4.0f);
    put_bits_of(stats.file, coded_records);
    put_word32(stats.file, 0x600DF00D);
    EXPECT_TRUE(bench.errors.texts.empty());

    // Every kind of macroblock was coded.
    auto count = [](const PictureRecord& picture, auto&& predicate) {
        int n = 0;
        for (int d = 1; d <= picture.mb_count; ++d) n += predicate(picture.macroblock(d)) ? 1 : 0;
        return n;
    };
    for (int type : {0, 1, 2, 8, 10})
        EXPECT_GT(count(p, [&](const MacroblockRecord& mb) { return mb.mb_type == type; }), 0)
            << "P mb_type " << type;
    EXPECT_GT(p.skipped_count, 0);
    EXPECT_GT(b.skipped_count, 0);
    EXPECT_EQ(b.intra_count, 2);
    for (int type : {4, 8, 10, 12})
        EXPECT_GT(count(b, [&](const MacroblockRecord& mb) { return mb.mb_type == type; }), 0)
            << "B mb_type " << type;

    stats.rewind();
    auto read = std::make_unique<PictureRecords>();
    prepare_picture_records(*read, bench.settings);
    for (int slot : {2, 4, 3}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(read_picture_record(stats.file, read->slot(slot), 8));
        expect_read_back(bench.records->slot(slot), read->slot(slot));
    }
    EXPECT_EQ(get_word32(stats.file), 0x600DF00Du);

    // The stream coded alongside is a valid one.
    expect_decodes_to(bench, bench.finish_stream(), {{2, true, 0}, {3, false, 30.0}, {4, true, 0}});
}

// Under -hq pass 1 keeps the directions of the macroblocks it codes intra and
// stores their search vectors, so that pass 2, deciding again at its own
// quantiser, can code them with their prediction. Flat P- and B-pictures
// predicted from a textured I-picture go intra; the records read back with
// every direction and search vector, and the stream stays legal.
TEST(StatisticsRecordsFromEncoders, HqIntraMacroblocksKeepTheirDirections) {
    EncoderSettings settings = bench_settings(64, 32);  // 4 x 2 macroblocks
    settings.quality_tools = true;
    Bench bench(settings);
    BenchPredictor predictor(bench);
    StatsOnDisk stats;
    CodingContext context = bench.context(&predictor);
    BitBuffer coded_records(1 << 16);
    context.statistics = &coded_records;
    bench.start_stream();

    bench.fill_source(2);
    context.temporal_reference = 0;
    encode_i_picture(context, {2}, 2.0f);

    const auto directions = [&](int slot, bool b_picture) {
        fill_flat(bench, slot);
        bench.measure_activity(slot);
        PictureRecord& picture = bench.records->slot(slot);
        picture.f_code = {{{2, 2}, {2, 2}}};
        picture.search_f_code = {{{3, 3}, {3, 3}}};
        for (int d = 1; d <= picture.mb_count; ++d) {
            MacroblockRecord& mb = picture.macroblock(d);
            mb = MacroblockRecord{};
            const int choice = d % 3;  // forward, backward, interpolated
            mb.uses_forward = !b_picture || choice != 1;
            mb.uses_backward = b_picture && choice != 0;
            mb.interpolated = b_picture && choice == 2;
            mb.fwd_search_vector = {static_cast<std::int16_t>(5 * d - 20), -3};
            mb.bwd_search_vector = {7, static_cast<std::int16_t>(9 - 2 * d)};
        }
        return &picture;
    };
    const PictureRecord* p = directions(4, false);
    context.temporal_reference = 2;
    encode_p_picture(context, {2, 4, 4}, 2.0f);
    const PictureRecord* b = directions(3, true);
    context.temporal_reference = 1;
    encode_b_picture(context, {2, 4, 3, 3}, 2.0f);
    EXPECT_TRUE(bench.errors.texts.empty());
    EXPECT_EQ(p->intra_count, p->mb_count);
    // The flat P-picture predicts the B-picture well backward: intra only
    // where the textured I-picture takes part (forward, interpolated).
    EXPECT_EQ(b->intra_count, 5);
    EXPECT_TRUE(p->macroblock(1).uses_forward);
    EXPECT_EQ(b->macroblock(2).coding_mode, CodingMode::intra);
    EXPECT_TRUE(b->macroblock(2).interpolated);

    put_bits_of(stats.file, coded_records);
    stats.rewind();
    auto read = std::make_unique<PictureRecords>();
    prepare_picture_records(*read, bench.settings);
    for (int slot : {2, 4, 3}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(read_picture_record(stats.file, read->slot(slot), 4));
        expect_read_back(bench.records->slot(slot), read->slot(slot));
    }
    expect_decodes_to(bench, bench.finish_stream(), {{2, true, 0}, {3, false, 30.0}, {4, true, 0}});
}

}  // namespace
}  // namespace picture_test
}  // namespace vomex
