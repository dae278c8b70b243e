// The per-picture records of the first-pass statistics stream: the picture's
// type, force_intra and f_codes, then one record per macroblock with its
// decisions and search vectors, all as bit fields without alignment.
//
// Pass 1 writes them while it codes: the picture record straight into the
// file, the macroblock records into each row's statistics buffer (the VLC
// writer and the vector coder copy macroblock_type codes and search vectors
// there too), which the picture encoder appends to the file in row order.
// Pass 2 reads a group's records back into RecordedPictures, so that it
// repeats neither the full motion search nor the intra test.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "coding/picture_records.h"
#include "io/bit_writer.h"
#include "io/block_file.h"

namespace vomex {

// First word of every picture record (the bytes 00 00 01 01).
inline constexpr std::int32_t kPictureRecordMarker = 0x00000101;

// The picture record, right after the picture's headers, into the picture's
// statistics records (put into the file with put_bits_of).
void write_picture_record(BitBuffer& file, const PictureRecord& picture);
// The same record straight into a statistics file.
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

// The most pictures a group has.
inline constexpr int kMaxRecordedPictures = 36;

// The decisions of one group's pictures as pass 1 recorded them, by coding
// position k (from 0): read once per group, restored into the picture coder's
// working records before every coding of the group. Allocated once (36
// picture records, about 2.6 MB); used by the pass-2 worker alone.
class RecordedPictures {
  public:
    RecordedPictures();

    // Reads the records of `count` pictures (1 ... kMaxRecordedPictures), in
    // coding order, each of mb_count macroblocks in rows of mb_columns. False
    // when a record has no valid picture type or f_code (see
    // read_picture_record); the rest is then not read.
    bool read(StatsFile& file, int count, int mb_count, int mb_columns);

    int count() const { return count_; }
    const PictureRecord& picture(int k) const { return (*pictures_)[static_cast<std::size_t>(k)]; }

    // Coding position k's decisions into `to` (restore_picture_decisions).
    void restore(int k, PictureRecord& to) const { restore_picture_decisions(picture(k), to); }

  private:
    std::unique_ptr<std::array<PictureRecord, kMaxRecordedPictures>> pictures_;
    int count_ = 0;
};

}  // namespace vomex
