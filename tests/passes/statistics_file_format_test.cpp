/*
 * Round-trip tests of the first-pass statistics file: made-up group decisions are written as pass
 * 1 would leave them, read back and compared field by field. The fixture owns one temporary
 * statistics file, and write_groups fills it in a fixed order: header, then per group a head, the
 * picture records in coding order and a closing byte count, then the finishing record. It keeps a
 * copy of what it wrote in written_, which the reading tests use as the expected values after
 * reopening the file. Other tests look at the raw header bytes, or feed the reader content it has
 * to refuse.
 */
#include "passes/statistics_file_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "coding/motion_vectors.h"
#include "coding/statistics_records.h"
#include "coding/vlc_writer.h"
#include "io/block_file_reader.h"
#include "io/stats_file.h"
#include "support/statistics_emitter.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;

// Both sides are multiples of 16, so the picture divides into 4 columns by 3 rows, 12 whole
// macroblocks. Four columns leave two inner ones, which make_decisions needs to place skipped
// macroblocks.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kColumns = kWidth / 16;
constexpr int kRows = kHeight / 16;
constexpr int kMacroblocks = kColumns * kRows;

// The sizes depend on one another: 64 x 48 gives 3072 luma samples, and halving both chroma sides
// gives 32 x 24 = 768, a quarter of that. HeaderRecordLayout repeats these numbers as literals, so
// a change here has to be made there too. The folder must end in a slash because the file names
// are simply appended.
EncoderSettings small_settings(const std::string& folder) {
    EncoderSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.chroma_width = kWidth / 2;
    s.chroma_height = kHeight / 2;
    s.luma_size = kWidth * kHeight;
    s.chroma_size = s.luma_size / 4;
    s.mb_count = kMacroblocks;
    s.frame_count = 34;
    s.pass_count = 2;
    // The capitals and the blank are deliberate: the header test checks that a name is stored
    // without folding its case or cutting it at a blank.
    s.input_path = folder + "Clip One.y4m";
    s.output_path = folder + "out.m2v";
    s.log_path = "";
    return s;
}

// Deterministic values for the test's decisions.
class Numbers {
  public:
    // Yields 0 to range - 1 from a linear congruential step; unsigned arithmetic lets the product
    // wrap without undefined behaviour. Dropping the low 16 bits leaves values up to 65535, so a
    // range above 65536 would not be covered, and a range of 0 would divide by zero.
    int next(int range) {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 16) % static_cast<unsigned>(range));
    }

  private:
    // The fixed start value makes each run draw the same sequence. Adding or removing a draw
    // anywhere shifts the decisions that follow it.
    unsigned state_ = 2024;
};

// The decisions of one picture as the picture encoders would leave them, with
// the search vectors pass 2 gets back (zero where no vector is sent, the
// predecessor's for a skipped B macroblock).
void make_decisions(PictureRecord& picture, PictureType type, Numbers& numbers) {
    picture.picture_type = type;
    picture.mb_count = kMacroblocks;
    picture.force_intra = numbers.next(5) == 0;
    picture.f_code = kUnusedFCodes;
    picture.search_f_code = kUnusedFCodes;
    if (type != PictureType::I) {
        picture.f_code = {
            {{4, 4}, {type == PictureType::B ? 4 : 15, type == PictureType::B ? 4 : 15}}};
        // The codes differ wherever possible so that a mixed-up index shows: a B picture ends up
        // with 4, 3 forward and 2, 5 backward. A P picture has no backward prediction and carries
        // 15 there, as in f_code.
        picture.search_f_code = {{{4, 3}, {type == PictureType::B ? 2 : 15, 15}}};
        if (type == PictureType::B) picture.search_f_code[1][1] = 5;
    }
    for (int d = 1; d <= kMacroblocks; ++d) {
        MacroblockRecord& mb = picture.macroblock(d);
        // Starting from a default record leaves zero vectors and cleared flags wherever the
        // branches below set nothing.
        mb = MacroblockRecord{};
        if (type == PictureType::I) {
            mb.mb_type = kMbTypeIntra;
            mb.coding_mode = CodingMode::intra;
            mb.intra_chosen = true;
            continue;
        }
        const int column = (d - 1) % kColumns;
        // MPEG-2 does not allow the first or last macroblock of a slice to be skipped, and each
        // row is treated as a slice here. With 4 columns, macroblocks 1 and 4 are at columns 0 and
        // 3 and must be sent, while 2 and 3 may be skipped.
        const bool may_skip = column != 0 && column != kColumns - 1;
        const int kind = numbers.next(5);  // 0 intra, 1 skipped, 2 ... 4 predicted
        // The first component lies in -range to range - 1 and the second in half of that:
        // vector(60) gives -60 to 59 and -30 to 29, vector(14) gives -14 to 13 and -7 to 6. The
        // braces evaluate the two draws from left to right, which keeps the sequence the same with
        // any compiler.
        auto vector = [&](int range) {
            return MotionVector{static_cast<std::int16_t>(numbers.next(2 * range) - range),
                                static_cast<std::int16_t>(numbers.next(range) - range / 2)};
        };
        if (kind == 0) {
            mb.mb_type = kMbTypeIntra;
            mb.coding_mode = CodingMode::intra;
            mb.intra_chosen = true;
        } else if (type == PictureType::P) {
            if (kind == 1 && may_skip) {
                mb.skipped = true;
                mb.coding_mode = CodingMode::not_coded;
            } else {
                mb.uses_forward = kind != 2;
                // Without a forward vector the macroblock has to carry a pattern, otherwise its
                // type would have no bits set and nothing would be left to send. The draw stands
                // first in the condition, so it is consumed whether or not its result matters.
                const bool coded = numbers.next(2) == 0 || !mb.uses_forward;
                mb.mb_type = static_cast<std::int16_t>((mb.uses_forward ? kMbTypeForward : 0) |
                                                       (coded ? kMbTypePattern : 0));
                mb.coding_mode = coded ? CodingMode::inter_coded : CodingMode::not_coded;
                if (mb.uses_forward) mb.fwd_search_vector = vector(60);
            }
        } else {
            // For d = 1 this refers to the macroblock itself, which is harmless: column 0 cannot
            // be skipped, so the reference goes unused.
            const MacroblockRecord& previous = picture.macroblock(d > 1 ? d - 1 : 1);
            // A B macroblock may not be skipped right after an intra one, which has no prediction
            // to carry on. Such a draw falls through to the predicted case.
            if (kind == 1 && may_skip && (previous.mb_type & kMbTypeIntra) == 0) {
                // The copy brings the direction flags and both vectors along. The type is then
                // rebuilt from the directions alone, so a pattern bit of the predecessor does not
                // survive.
                mb = previous;
                mb.skipped = true;
                mb.coding_mode = CodingMode::not_coded;
                mb.mb_type = static_cast<std::int16_t>((mb.uses_forward ? kMbTypeForward : 0) |
                                                       (mb.uses_backward ? kMbTypeBackward : 0));
            } else {
                // Draw 0 sets forward only, 1 backward only and 2 both, so at least one direction
                // is always in use.
                const int direction = numbers.next(3);  // forward, backward, both
                mb.uses_forward = direction != 1;
                mb.uses_backward = direction != 0;
                mb.interpolated = direction == 2;
                const bool coded = numbers.next(2) == 0;
                mb.mb_type = static_cast<std::int16_t>((mb.uses_forward ? kMbTypeForward : 0) |
                                                       (mb.uses_backward ? kMbTypeBackward : 0) |
                                                       (coded ? kMbTypePattern : 0));
                mb.coding_mode = coded ? CodingMode::inter_coded : CodingMode::not_coded;
                if (mb.uses_forward) mb.fwd_search_vector = vector(60);
                if (mb.uses_backward) mb.bwd_search_vector = vector(14);
            }
        }
    }
}

// Uses EXPECT throughout, so one run reports every differing field, with the trace naming the
// macroblock.
void expect_same_decisions(const PictureRecord& expected, const PictureRecord& got) {
    EXPECT_EQ(got.picture_type, expected.picture_type);
    EXPECT_EQ(got.force_intra, expected.force_intra);
    EXPECT_EQ(got.f_code, expected.f_code);
    EXPECT_EQ(got.search_f_code, expected.search_f_code);
    for (int d = 1; d <= kMacroblocks; ++d) {
        SCOPED_TRACE(d);
        const MacroblockRecord& e = expected.macroblock(d);
        const MacroblockRecord& g = got.macroblock(d);
        EXPECT_EQ(g.mb_type, e.mb_type);
        EXPECT_EQ(g.skipped, e.skipped);
        EXPECT_EQ(g.uses_forward, e.uses_forward);
        EXPECT_EQ(g.uses_backward, e.uses_backward);
        EXPECT_EQ(g.interpolated, e.interpolated);
        EXPECT_EQ(g.fwd_search_vector, e.fwd_search_vector);
        EXPECT_EQ(g.bwd_search_vector, e.bwd_search_vector);
        if (expected.picture_type != PictureType::I) {
            EXPECT_EQ(g.coding_mode, e.coding_mode);
            EXPECT_EQ(g.intra_chosen, e.intra_chosen);
        }
    }
}

void expect_same_structure(const GroupStructure& expected, const GroupStructure& got) {
    EXPECT_EQ(got.n, expected.n);
    EXPECT_EQ(got.m, expected.m);
    EXPECT_EQ(got.closed, expected.closed);
    EXPECT_EQ(got.coding_order, expected.coding_order);
    // Runs over the whole array and not just the first n entries, so entries past the group's end
    // must also match what build_group_structure left there.
    for (int e = 0; e < kMaxGroupLength; ++e) {
        const GroupPicture& a = expected.pictures[static_cast<std::size_t>(e)];
        const GroupPicture& b = got.pictures[static_cast<std::size_t>(e)];
        EXPECT_EQ(b.type, a.type) << e;
        EXPECT_EQ(b.display, a.display) << e;
        EXPECT_EQ(b.forward_slot, a.forward_slot) << e;
        EXPECT_EQ(b.backward_slot, a.backward_slot) << e;
    }
}

// What was written for one group, kept for comparison. The two lists are indexed differently:
// rows[d] belongs to the frame shown at position d, pictures[k] to the k-th picture coded, and
// with B pictures these are not the same.
struct WrittenGroup {
    GroupStructure structure;
    std::vector<std::vector<std::int32_t>> rows;           // by display position
    std::vector<std::unique_ptr<PictureRecord>> pictures;  // by coding position
    std::int32_t bytes = 0;
};

class StatisticsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "vomex_statsfmt_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string has to be writable and is
        // copied to dir_ only afterwards.
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir_ = name;
        settings_ = small_settings(dir_.string() + "/");
        ASSERT_FALSE(create_stats_file(file_, settings_.output_path));
        // The path is known only once the file has been created, and it must be set before the
        // header is written because it is one of the four names stored there.
        settings_.stats_path = file_.path;
        ASSERT_TRUE(analysis_.set_picture_size(kWidth, kHeight));
    }
    void TearDown() override {
        delete_stats_file(file_);
        fs::remove_all(dir_);
    }

    // Pass 1 over groups of the given shapes: head, picture records and
    // closing word per group, then the last record.
    void write_groups(const std::vector<GroupStructure>& structures) {
        write_statistics_header(file_, settings_);
        Numbers numbers;
        // Starts near the top of the signed 32-bit range so that the closing word needs nearly its
        // full width. Each group takes off 1234567, the second getting 2146248825, so a word read
        // from the wrong group is noticed.
        std::int32_t bytes = 0x7FFFFF00;
        for (const GroupStructure& structure : structures) {
            WrittenGroup group;
            group.structure = structure;
            for (int d = 0; d < structure.n; ++d) {
                // Frame d of a group has index d + 2, the same offset the restore test reads back.
                // The values are put into analysis_ because write_group_head gets them from there.
                auto rows = analysis_.row_activity(d + 2);
                // The draw is at most 32767, and 32767 * 65537 = 2147450879 still leaves room for
                // the row number in 32 bits. The multiplication repeats the draw in both halves of
                // the word, so a loss in either half shows.
                for (std::size_t r = 0; r < rows.size(); ++r)
                    rows[r] = numbers.next(1 << 15) * 65537 + static_cast<int>(r);
                group.rows.emplace_back(rows.begin(), rows.end());
            }
            write_group_head(file_, structure, analysis_);
            // k counts in coding order, the order in which the reader expects the picture records.
            for (int k = 0; k < structure.n; ++k) {
                auto picture = std::make_unique<PictureRecord>();
                make_decisions(*picture, structure.coded(k).type, numbers);
                testing::StatisticsEmitter emitter(file_, *picture);
                emitter.emit_picture(kColumns);
                ASSERT_TRUE(emitter.errors().empty()) << emitter.errors().front();
                group.pictures.push_back(std::move(picture));
            }
            group.bytes = bytes;
            bytes -= 1'234'567;
            write_group_bytes(file_, group.bytes);
            written_.push_back(std::move(group));
        }
        finish_statistics_file(file_);
    }

    // Read through the descriptor: the statistics file has no name.
    std::vector<std::uint8_t> file_bytes() const {
        // On Linux, opening this path gives a separate file position starting at byte 0, so
        // looking at the bytes does not move the position file_ uses.
        std::ifstream in("/proc/self/fd/" + std::to_string(file_.file.get()), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    EncoderSettings settings_;
    StatsFile file_;
    FrameAnalysis analysis_;
    std::vector<WrittenGroup> written_;
};

TEST_F(StatisticsFileTest, HeaderRecordLayout) {
    write_groups({});
    const auto bytes = file_bytes();
    // Whole records only; with no group the buffer is written once more after it.
    ASSERT_GE(bytes.size(), 4096u);
    EXPECT_EQ(bytes.size() % 4096, 0u);
    // The names take the first 2048 bytes as four fields of 512, padded with blanks and without a
    // terminator.
    auto text = [&](int field) {
        return std::string(bytes.begin() + field * 512, bytes.begin() + (field + 1) * 512);
    };
    auto padded = [](const std::string& name) {
        return name + std::string(512 - name.size(), ' ');
    };
    EXPECT_EQ(text(0), padded(settings_.input_path));  // case and blanks kept
    EXPECT_EQ(text(1), padded(settings_.output_path));
    EXPECT_EQ(text(2), padded(settings_.stats_path));
    EXPECT_EQ(text(3), std::string(512, ' '));
    // Words are stored with the highest byte first, whatever the byte order of the machine.
    auto word = [&](std::size_t at) {
        return static_cast<std::int32_t>((std::uint32_t{bytes[at]} << 24) |
                                         (std::uint32_t{bytes[at + 1]} << 16) |
                                         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3]);
    };
    // The words begin at 2048 + 1024 = 3072 and end at 3112; the remaining 984 bytes of the record
    // must hold 255.
    const std::size_t ten = 2048 + 256 * 4;
    const std::int32_t expected[] = {64, 48, 32, 24, 3072, 768, 12, 34, 0, 2};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(word(ten + 4 * i), expected[i]) << i;
    for (std::size_t i = ten + 40; i < 4096; ++i) ASSERT_EQ(bytes[i], 255) << i;
}

TEST_F(StatisticsFileTest, LongNamesAreCutAt512Characters) {
    // The log name is the fourth field, bytes 1536 to 2047. Of the 600 letters 512 fit, and the
    // other 88 must not spill into the words behind it.
    settings_.log_path = std::string(600, 'L');
    write_groups({});
    const auto bytes = file_bytes();
    EXPECT_EQ(std::string(bytes.begin() + 1536, bytes.begin() + 2048), std::string(512, 'L'));
    EXPECT_EQ(bytes[2048], 0);  // the settings words follow at once
}

// Groups of several shapes (closed and open, every B-count, one of a single
// picture, one of the longest length) are read back field for field, and the
// reader stands exactly on each closing word after the picture records.
TEST_F(StatisticsFileTest, GroupsReadBackExactly) {
    const std::vector<GroupStructure> structures = {
        build_group_structure(true, 2, 13), build_group_structure(false, 2, 13),
        build_group_structure(false, 1, 7), build_group_structure(false, 3, 36),
        build_group_structure(false, 0, 1), build_group_structure(false, 3, 5),
    };
    write_groups(structures);
    EXPECT_EQ(file_bytes().size() % 4096, 0u);
    EXPECT_GT(file_bytes().size(), 4096u * 2);  // the groups cross record boundaries

    ASSERT_TRUE(open_statistics_for_reading(file_));
    // One object serves every group, so reading the single-picture group right after the one of 36
    // also shows whether old entries are cleared.
    GroupStatistics group;
    for (std::size_t g = 0; g < written_.size(); ++g) {
        SCOPED_TRACE(g);
        const WrittenGroup& w = written_[g];
        ASSERT_TRUE(read_group_head(file_, settings_, group));
        expect_same_structure(w.structure, group.structure);
        for (int d = 0; d < w.structure.n; ++d) {
            for (int r = 0; r < kRows; ++r)
                EXPECT_EQ(
                    group.row_activity[static_cast<std::size_t>(d)][static_cast<std::size_t>(r)],
                    w.rows[static_cast<std::size_t>(d)][static_cast<std::size_t>(r)]);
        }
        ASSERT_TRUE(read_group_pictures(file_, settings_, group));
        for (int k = 0; k < w.structure.n; ++k) {
            SCOPED_TRACE(k);
            expect_same_decisions(*w.pictures[static_cast<std::size_t>(k)],
                                  group.pictures.picture(k));
        }
        // The records are packed in bits without a length, so reading one bit too many or too few
        // in any picture would spoil this word and everything after it.
        EXPECT_EQ(static_cast<std::int32_t>(get_word32(file_)), w.bytes);
    }
    EXPECT_EQ(file_.read_errno, 0);

    // The same file read group by group with the whole-record reader.
    ASSERT_TRUE(open_statistics_for_reading(file_));
    for (const WrittenGroup& w : written_) {
        ASSERT_TRUE(read_group_record(file_, settings_, group));
        EXPECT_EQ(group.structure.n, w.structure.n);
        EXPECT_EQ(group.first_pass_bytes, w.bytes);
    }
}

// Pass 2 restores a group before every coding of it: whatever a coding did to
// the working records, the next restore brings back the same decisions, in
// the slot of each picture, and the row activities of each frame.
TEST_F(StatisticsFileTest, RestoreBeforeEachCodingOfAGroup) {
    write_groups({build_group_structure(false, 2, 13)});
    ASSERT_TRUE(open_statistics_for_reading(file_));
    GroupStatistics group;
    ASSERT_TRUE(read_group_record(file_, settings_, group));
    const WrittenGroup& w = written_.front();

    auto records = std::make_unique<PictureRecords>();
    FrameAnalysis analysis;
    ASSERT_TRUE(analysis.set_picture_size(kWidth, kHeight));
    for (int coding = 0; coding < 2; ++coding) {
        SCOPED_TRACE(coding);
        restore_row_activities(group, analysis);
        // All pictures are restored before any is compared, so a restore that wrote into another
        // picture's slot would be found.
        for (int k = 0; k < w.structure.n; ++k) {
            group.pictures.restore(k, records->slot(w.structure.coded(k).slot()));
        }
        for (int k = 0; k < w.structure.n; ++k) {
            const int slot = w.structure.coded(k).slot();
            expect_same_decisions(*w.pictures[static_cast<std::size_t>(k)], records->slot(slot));
        }
        for (int d = 0; d < w.structure.n; ++d) {
            const auto rows = analysis.row_activity(d + 2);
            EXPECT_EQ(std::vector<std::int32_t>(rows.begin(), rows.end()),
                      w.rows[static_cast<std::size_t>(d)]);
        }
        // What a coding changes in the working records.
        for (int slot = 2; slot <= w.structure.n + 1; ++slot) {
            PictureRecord& picture = records->slot(slot);
            picture.force_intra = !picture.force_intra;
            for (int d = 1; d <= kMacroblocks; ++d) {
                MacroblockRecord& mb = picture.macroblock(d);
                mb.uses_forward = !mb.uses_forward;
                mb.mb_type = 2;
                mb.skipped = false;
                mb.coding_mode = CodingMode::intra;
                mb.fwd_search_vector = {1, 1};
            }
        }
    }
}

TEST_F(StatisticsFileTest, StatisticsNeverWrittenAreRefused) {
    EXPECT_FALSE(open_statistics_for_reading(file_));  // empty file

    // A first record that is not a header.
    for (int i = 0; i < 4096; ++i) put_bits(file_, i, 8);
    EXPECT_FALSE(open_statistics_for_reading(file_));
}

TEST_F(StatisticsFileTest, MalformedGroupHeadsAreRefused) {
    struct Case {
        const char* what;
        int n;
        int entry0;  // coding order of position 0
        int type0;
        int forward0;
    };
    // Each case departs in a single value from the head 2, 0, 1, 0. In a group of 2 the valid
    // positions are 0 and 1, so entry 2 is outside; entry 1 repeats the 1 written for the second
    // position; and slot 4 lies past the last one, n + 1 = 3.
    const Case cases[] = {
        {"no pictures", 0, 0, 1, 0},
        {"too many pictures", 37, 0, 1, 0},
        {"entry beyond the group", 2, 2, 1, 0},
        {"entry used twice", 2, 1, 1, 0},
        {"picture type 0", 2, 0, 0, 0},
        {"reference beyond the group", 2, 0, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The header has to be valid, because opening must succeed for the refusal to come from
        // the group head itself.
        write_statistics_header(file_, settings_);
        put_bits(file_, c.n, 8);
        put_bits(file_, 0, 2);
        put_bits(file_, 1, 1);
        // The five arrays follow in the order the head stores them, each with 36 entries of 8 bits
        // whatever the group length. Only the first two entries are given; the others are written
        // as 0.
        const int entries[5][2] = {{c.entry0, 1}, {c.type0, 2}, {0, 1}, {c.forward0, 2}, {0, 0}};
        for (const auto& array : entries) {
            for (int e = 0; e < kMaxGroupLength; ++e) put_bits(file_, e < 2 ? array[e] : 0, 8);
        }
        finish_statistics_file(file_);
        ASSERT_TRUE(open_statistics_for_reading(file_));
        GroupStatistics group;
        EXPECT_FALSE(read_group_head(file_, settings_, group));
    }
}

}  // namespace
}  // namespace vomex
