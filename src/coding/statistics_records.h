// The per-picture records of the first-pass statistics stream: the picture's
// type, force_intra and f_codes, then one record per macroblock with its
// decisions and search vectors, all as bit fields without alignment.
//
// Pass 1 writes them through StatisticsRecordWriter, which the picture
// encoders call while they code (macroblock_type codes and search vectors are
// copied into the same stream by the VLC writer and the vector coder). Pass 2
// reads them back with read_picture_record, so that it repeats neither the
// full motion search nor the intra test.
#pragma once

#include <cstdint>

#include "coding/block_file.h"
#include "coding/coding_context.h"
#include "coding/picture_records.h"

namespace vomex {

// First word of every picture record (the bytes 00 00 01 01).
inline constexpr std::int32_t kPictureRecordMarker = 0x00000101;

class StatisticsRecordWriter final : public StatisticsWriter {
  public:
    explicit StatisticsRecordWriter(StatsFile& file) : file_(file) {}

    StatsFile& stream() override { return file_; }
    void write_picture_record(const PictureRecord& picture) override;
    void write_macroblock_fields(const PictureRecord& picture,
                                 const MacroblockRecord& macroblock) override;

  private:
    StatsFile& file_;
};

// Reads one picture record and the macroblock records that follow it into
// `picture`: picture_type, force_intra, f_code, search_f_code and, for each of
// picture.mb_count macroblocks, mb_type, coding_mode, intra_chosen, the
// direction flags, skipped and the search vectors. mb_columns is width / 16
// (the search predictors restart with every row). Fields that I- and
// P-pictures do not carry get fixed values that match how such pictures are
// coded (intra, no backward direction, zero vectors), so the result never
// depends on what the record held before. Returns false when the picture type
// is not 1, 2 or 3 or an f_code is 0, in which case no macroblock record was
// read.
bool read_picture_record(StatsFile& file, PictureRecord& picture, int mb_columns);

// Copies what the statistics stream carries from `from` into `to`: the picture
// fields and each macroblock's decisions and search vectors. Coding vectors,
// cbp, counters and plane offsets of `to` are left alone.
void restore_picture_decisions(const PictureRecord& from, PictureRecord& to);

}  // namespace vomex
