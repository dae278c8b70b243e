// The state of one macroblock row (one slice) while its picture is coded: its
// own bit buffers, predictors, coefficient blocks, counts and first internal
// error. Every row of a job has one, allocated once and reused for every
// picture. A row belongs to one thread while its picture stage runs; the
// picture encoder then joins the rows in order, so the stream and the
// statistics come out as if the rows had been coded one after another.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "coding/motion_vectors.h"
#include "coding/picture_records.h"
#include "coding/vlc_writer.h"
#include "io/bit_writer.h"

namespace vomex {

using CoefficientBlock = std::array<std::int16_t, 64>;

// Bytes one macroblock can take at most: address increment with its escape,
// type, motion and DCT types, two vectors of two components of at most 11 + 8
// bits, the coded block pattern and six blocks of 64 escape-coded coefficients
// (24 bits each) with DC and end of block.
inline constexpr std::int32_t kMaxMacroblockBytes = (22 + 6 + 3 + 4 * 19 + 9 + 6 * 1561 + 7) / 8;
// A whole row of the widest picture and its slice header, so that a row
// buffer never needs to grow.
inline constexpr std::int32_t kRowBufferBytes = 6 + 45 * kMaxMacroblockBytes;
// The statistics records of a row: at most 100 bits per macroblock.
inline constexpr std::int32_t kRowStatisticsBytes = 45 * 13;

// Macroblocks of a row by how they were coded; added to the picture's counts.
struct MacroblockCounts {
    std::int32_t intra = 0;
    std::int32_t inter_coded = 0;
    std::int32_t not_coded = 0;
    std::int32_t skipped = 0;
};

// Keeps the first internal error of a row for the picture encoder, which
// reports the rows' errors in row order.
class FirstError final : public ErrorReporter {
  public:
    void internal_error(std::string_view text) override {
        if (length_ != 0) return;
        length_ = std::min(text.size(), text_.size());
        std::copy_n(text.begin(), length_, text_.begin());
    }
    bool raised() const { return length_ != 0; }
    std::string_view text() const { return {text_.data(), length_}; }
    void clear() { length_ = 0; }

  private:
    std::array<char, 128> text_{};
    std::size_t length_ = 0;
};

// Cache-line aligned: neighbouring rows are written by different threads at once.
struct alignas(64) RowCoding {
    BitBuffer bits{kRowBufferBytes};
    BitBuffer statistics{kRowStatisticsBytes};
    // Where the rate-distortion decisions (-hq) count a candidate's bits.
    BitBuffer scratch{kMaxMacroblockBytes};
    DcPredictors dc_predictors;
    VectorPredictors vector_predictors;
    // Y0, Y1, Y2, Y3, Cb, Cr levels in raster order, filled by macroblock coding.
    alignas(16) std::array<CoefficientBlock, 6> blocks{};
    // Macroblocks skipped since the row's last coded one: the next coded
    // macroblock's address increment is one more.
    int skipped_run = 0;
    MacroblockCounts counts;
    FirstError errors;
};

// One RowCoding for every macroblock row of the largest picture.
class RowCodings {
  public:
    RowCodings() : rows_(std::make_unique<std::array<RowCoding, kMaxMacroblockRows>>()) {}

    RowCoding& row(int r) { return (*rows_)[static_cast<std::size_t>(r)]; }

  private:
    std::unique_ptr<std::array<RowCoding, kMaxMacroblockRows>> rows_;
};

}  // namespace vomex
