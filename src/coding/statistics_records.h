// The per-picture records of the first-pass statistics stream: the picture's
// type, force_intra and f_codes, then one record per macroblock with its
// decisions and search vectors, all as bit fields without alignment.
//
// Pass 1 writes them while it codes: the picture record straight into the
// file, the macroblock records into each row's statistics buffer (the VLC
// writer and the vector coder copy macroblock_type codes and search vectors
// there too), which the picture encoder appends to the file in row order.
// Pass 2 reads them back with read_picture_record, so that it repeats neither
// the full motion search nor the intra test.
#pragma once

#include <cstdint>

#include "coding/bit_writer.h"
#include "coding/block_file.h"
#include "coding/picture_records.h"

namespace vomex {

// First word of every picture record (the bytes 00 00 01 01).
inline constexpr std::int32_t kPictureRecordMarker = 0x00000101;

// The picture record, right after the picture's headers.
void write_picture_record(StatsFile& file, const PictureRecord& picture);

// The flags of a P- or B-macroblock, before its macroblock_type (coded) or
// alone (skipped); nothing for an I-picture's macroblock.
void put_macroblock_fields(BitBuffer& stats, const PictureRecord& picture,
                           const MacroblockRecord& macroblock);

// Reads one picture record and the macroblock records that follow it into
// `picture`: picture_type, force_intra, f_code, search_f_code and, for each of
// picture.mb_count macroblocks, mb_type, coding_mode, intra_chosen, the
// direction flags, skipped and the search vectors. mb_columns is width / 16
// (the search predictors restart with every row). Fields that I- and
// P-pictures do not carry get fixed values that match how such pictures are
// coded (intra, no backward direction, zero vectors), so the result never
// depends on what the record held before. Returns false when the picture type
// code is 0 (none of I, P and B) or an f_code is 0, in which case no
// macroblock record was read.
bool read_picture_record(StatsFile& file, PictureRecord& picture, int mb_columns);

// Copies what the statistics stream carries from `from` into `to`: the picture
// fields and each macroblock's decisions and search vectors. Coding vectors,
// cbp, counters and plane offsets of `to` are left alone.
void restore_picture_decisions(const PictureRecord& from, PictureRecord& to);

}  // namespace vomex
