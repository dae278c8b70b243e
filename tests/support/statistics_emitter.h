// Pass 1's statistics records of a picture's macroblocks, written as the
// picture encoders write them (the flags, the macroblock_type copy and the
// search vectors, with the encoders' predictor resets), for tests that need
// records without coding pictures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "coding/motion_vectors.h"
#include "coding/picture_records.h"
#include "coding/statistics_records.h"
#include "coding/vlc_writer.h"
#include "io/bit_writer.h"
#include "io/block_file.h"

namespace vomex::testing {

class StatisticsEmitter {
  public:
    StatisticsEmitter(StatsFile& file, const PictureRecord& picture)
        : file_(file), picture_(picture) {}

    void picture_record() {
        write_picture_record(file_, picture_);
        start_row();
    }

    // Row starts reset the predictors, as the picture encoders do.
    void start_row() { reset_vector_predictors(predictors_); }

    void emit(const MacroblockRecord& mb) {
        reset_gop_buffer(record_);
        put_macroblock_fields(record_, picture_, mb);
        const bool p = picture_.picture_type == PictureType::P;
        if (mb.skipped) {
            if (p) reset_vector_predictors(predictors_);
        } else {
            put_mb_type(gop_, picture_.picture_type, mb.mb_type, &record_);
            if ((mb.mb_type & (kMbTypeForward | kMbTypeBackward)) != 0)
                put_mb_vectors(gop_, &record_, predictors_, picture_, mb, errors_);
            if ((mb.mb_type & kMbTypeIntra) != 0 || (p && (mb.mb_type & kMbTypeForward) == 0))
                reset_vector_predictors(predictors_);
        }
        put_bits_of(file_, record_);
    }

    // The whole picture: its record, then every macroblock, `columns` per row.
    void emit_picture(int columns) {
        picture_record();
        for (int d = 1; d <= picture_.mb_count; ++d) {
            if ((d - 1) % columns == 0) start_row();
            emit(picture_.macroblock(d));
        }
    }

    const std::vector<std::string>& errors() const { return errors_.texts; }

  private:
    struct Errors : ErrorReporter {
        void internal_error(std::string_view text) override { texts.emplace_back(text); }
        std::vector<std::string> texts;
    };

    StatsFile& file_;
    const PictureRecord& picture_;
    VectorPredictors predictors_;
    BitBuffer record_{256};
    GopBuffer gop_{1024};
    Errors errors_;
};

}  // namespace vomex::testing
