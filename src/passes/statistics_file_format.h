// Layout of the first-pass statistics file: record 1, a 4096-byte header, then
// one group record per GOP in coding order, all one continuous big-endian bit
// stream without alignment.
//
// A group record holds n (8 bits), m (2 bits), closed (1 bit), the five
// structure arrays (36 entries of 8 bits each: entry index by coding position,
// then picture type, display position, forward and backward reference slot by
// entry), the row activities of its frames in display order (32 bits each),
// the picture records the picture encoders write while they code the group,
// and a closing 32-bit word holding the group's bytes in pass 1.
//
// Pass 1 writes the head of a group before coding it and the closing word
// after; pass 2 (RecordedGroups) reads a whole group record into a
// GroupStatistics, puts the row activities back into the analysis and hands
// the picture decisions to the picture coder before every coding of the
// group, so a group can be coded again as often as the rate control needs.
#pragma once

#include <array>
#include <cstdint>

#include "coding/picture_records.h"
#include "coding/statistics_records.h"
#include "config/encoder_settings.h"
#include "io/block_file.h"
#include "passes/frame_analysis.h"
#include "passes/group_structure.h"

namespace vomex {

// The header record: four file names of 512 bytes, 256 settings words, ten
// picture and job words and 984 bytes of 255.
inline constexpr int kStatisticsHeaderWords = kBlockSize / 4;
inline constexpr int kHeaderNameBytes = 512;
inline constexpr int kHeaderSettingsWords = 256;
inline constexpr int kHeaderFillBytes = 984;

// Pass 1.

// Primes the file for writing and writes the header record.
void write_statistics_header(StatsFile& file, const EncoderSettings& settings);

// The head of a group record, up to and including the row activities, which
// come from the analysis of group slots 2 ... n+1 (rows per frame as the
// analysis is sized for the job's picture).
void write_group_head(StatsFile& file, const GroupStructure& group, const FrameAnalysis& analysis);

// Closes a group record with its bytes in pass 1.
void write_group_bytes(StatsFile& file, std::int32_t bytes);

// After the last group: completes the partly filled last byte with zero bits
// and writes the block buffer as the last record, so the closing word of the
// last group reads back whole.
void finish_statistics_file(StatsFile& file);

// Pass 2.

// Rewinds to record 1 and skips the header. False when the header cannot be
// read or does not end in its 984 bytes of 255, i.e. pass 1 never wrote it.
bool open_statistics_for_reading(StatsFile& file);

// One group record as read back; allocated once and reused for every group.
static_assert(kMaxRecordedPictures == kMaxGroupLength);

struct GroupStatistics {
    GroupStructure structure;
    // Row activities by display position, top row first.
    std::array<std::array<std::int32_t, kMaxMacroblockRows>, kMaxGroupLength> row_activity{};
    // The decisions of each picture, by coding position.
    RecordedPictures pictures;
    // The group's bytes in pass 1 (the closing word).
    std::int32_t first_pass_bytes = 0;
};

// The head of a group record: n, m, closed, the structure and the row
// activities. False when the structure is not one this encoder can have
// written (n outside 1 ... 36, a coding order that is no permutation of the
// entries, a picture type outside 1 ... 3, a reference slot beyond the group);
// the rest of the record is then not read.
bool read_group_head(StatsFile& file, const EncoderSettings& settings, GroupStatistics& group);

// The picture records of the group's n pictures, in coding order. False when a
// picture record has no valid picture type.
bool read_group_pictures(StatsFile& file, const EncoderSettings& settings, GroupStatistics& group);

// The whole group record, ending after its closing word. False for a malformed
// record (see above) or when the file could not be read; true at the end of
// the file as well, because the last record may end inside its last block.
bool read_group_record(StatsFile& file, const EncoderSettings& settings, GroupStatistics& group);

// The row activities into the analysis of group slots 2 ... n+1, where the
// picture coder's begin_group takes them from.
void restore_row_activities(const GroupStatistics& group, FrameAnalysis& analysis);

}  // namespace vomex
