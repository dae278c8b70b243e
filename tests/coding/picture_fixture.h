// A small encoding bench for the picture encoder tests: settings, source and
// reconstructed pools, records, row activities, a predictor written from the
// prediction rules of ISO/IEC 13818-2 7.6 for frame pictures, and the stream
// assembled around the coded pictures for the reference decoders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "coding/coding_context.h"
#include "coding/picture_encoder.h"
#include "coding/row_quantisers.h"
#include "coding/stream_headers.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "dsp/quant_tables.h"

namespace vomex::picture_test {

// Slots the bench has room for (the encoders only see slot numbers).
inline constexpr int kBenchSlots = 6;

class RecordingErrors : public ErrorReporter {
  public:
    // Copies the text, so the entry stays valid after the caller's view is gone; tests expect the
    // list to be empty at the end.
    void internal_error(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// Width and height must be multiples of 16, since the macroblock count and the row loops divide by
// 16 without rounding up. Fields not set here keep their defaults; a test that needs others, such
// as quality_tools, changes them before it builds a Bench, which takes a copy.
inline EncoderSettings bench_settings(int width, int height, bool interlaced = false,
                                      FieldOrder order = FieldOrder::top) {
    EncoderSettings s;
    s.width = width;
    s.height = height;
    s.chroma_width = width / 2;
    s.chroma_height = height / 2;
    s.luma_size = width * height;
    s.chroma_size = s.chroma_width * s.chroma_height;
    s.mb_count = (width / 16) * (height / 16);
    s.aspect_ratio_code = 2;
    s.frame_rate_num = 25;
    s.frame_rate_den = 1;
    s.frame_rate = 25.0;
    // MPEG-2's code for 25 pictures per second, so it has to change together with the rate fields
    // above.
    s.frame_rate_code = 3;
    s.max_bitrate = 15'000'000;
    s.interlaced = interlaced;
    s.field_order = order;
    // Interlaced benches thereby exercise the alternate scan as well, progressive ones the zigzag
    // scan.
    s.alternate_scan = interlaced;
    return s;
}

// A deterministic texture: smooth waves plus fine detail, defined on the
// whole integer plane so that shifted copies can be generated exactly.
inline int texture(int x, int y, int component) {
    // Unsigned arithmetic makes the overflow of these products well defined, and the same position
    // gives the same sample on every run.
    const unsigned h = (static_cast<unsigned>(x) * 73856093u) ^
                       (static_cast<unsigned>(y) * 19349663u) ^
                       (static_cast<unsigned>(component) * 83492791u);
    const int detail = static_cast<int>((h >> 13) % 24);
    const int wave = ((x * 3 + y * 5 + component * 40) % 160);
    const int ramp = wave < 80 ? wave : 160 - wave;
    // For coordinates from zero up, the sum lies between 40 and 40 + 80 + 23 + 40 = 183, so it
    // fits a byte without clamping.
    return 40 + ramp + detail + ((x / 24 + y / 16) % 2) * 40;
}

// The picture's sample at (x, y) moved by v half samples, averaged like a
// half-sample prediction (rounding up).
inline int shifted_texture(int x, int y, int component, int vx, int vy) {
    // The shift rounds down and the low bit is the remaining half: -5 gives -3 and 1, which is
    // -2.5 samples. A division would give -2 and break negative vectors.
    const int ix = x + (vx >> 1);
    const int iy = y + (vy >> 1);
    const int hx = vx & 1;
    const int hy = vy & 1;
    const int a = texture(ix, iy, component);
    const int b = texture(ix + hx, iy, component);
    const int c = texture(ix, iy + hy, component);
    const int d = texture(ix + hx, iy + hy, component);
    // One formula serves all four cases. Without a half step all four samples are equal and the
    // result is a itself; with one half step it reduces to (a + b + 1) >> 1.
    return (a + b + c + d + 2) >> 2;
}

// Owns all the state a coding run shares: encoder, predictor and checks meet in its pools, records
// and GOP buffer. A test calls start_stream first, then for each picture fills the source, sets
// the vectors and encodes, references before the pictures predicted from them, and calls
// finish_stream last.
struct Bench {
    EncoderSettings settings;
    QuantTables tables;
    std::vector<std::uint8_t> source_y, source_u, source_v;
    std::vector<std::uint8_t> recon_y, recon_u, recon_v;
    std::unique_ptr<PictureRecords> records = std::make_unique<PictureRecords>();
    std::unique_ptr<RowActivityTable> activity = std::make_unique<RowActivityTable>();
    std::unique_ptr<GopBuffer> gop = std::make_unique<GopBuffer>();
    // Picked for the processor the test runs on, so different machines may exercise different
    // kernels.
    DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    std::unique_ptr<RowCodings> rows = std::make_unique<RowCodings>();
    SerialRows runner;
    RecordingErrors errors;

    explicit Bench(const EncoderSettings& s)
        : settings(s), tables(build_quant_tables(s.intra_matrix, s.non_intra_matrix)) {
        const auto luma = static_cast<std::size_t>(kBenchSlots * s.luma_size);
        const auto chroma = static_cast<std::size_t>(kBenchSlots * s.chroma_size);
        source_y.assign(luma, 0);
        recon_y.assign(luma, 0);
        for (auto* p : {&source_u, &source_v, &recon_u, &recon_v}) p->assign(chroma, 0);
        // Has to precede any use of a slot: the helpers below take the number of macroblocks from
        // the prepared records.
        prepare_picture_records(*records, settings);
    }

    std::uint8_t* plane(std::vector<std::uint8_t>& pool, int slot, bool luma) {
        const int size = luma ? settings.luma_size : settings.chroma_size;
        // Slots count from 1. In a 64x32 luma pool slot 3 starts at 2 * 2048 = 4096. The luma flag
        // must match the pool passed in, or the offset is computed with the wrong plane size.
        return pool.data() + static_cast<std::size_t>((slot - 1) * size);
    }

    // Fills a slot's source with the texture moved by (vx, vy) half samples
    // (chroma by the halved vector), then measures its row activities.
    void fill_source(int slot, int vx = 0, int vy = 0) {
        // Division rounds toward zero, as the chroma vector does in BenchPredictor: a luma -5
        // becomes -2 here. Rounding down instead would leave a chroma residual on content that
        // moved exactly by its vector.
        const int cvx = vx / 2;
        const int cvy = vy / 2;
        std::uint8_t* y = plane(source_y, slot, true);
        for (int j = 0; j < settings.height; ++j)
            for (int i = 0; i < settings.width; ++i)
                y[j * settings.width + i] =
                    static_cast<std::uint8_t>(shifted_texture(i, j, 0, vx, vy));
        // The component number enters the texture, so U and V differ and a mix-up of the two
        // planes shows.
        for (int c = 1; c <= 2; ++c) {
            std::uint8_t* p = plane(c == 1 ? source_u : source_v, slot, false);
            for (int j = 0; j < settings.chroma_height; ++j)
                for (int i = 0; i < settings.chroma_width; ++i)
                    p[j * settings.chroma_width + i] =
                        static_cast<std::uint8_t>(shifted_texture(i, j, c, cvx, cvy));
        }
        // The row quantisers derive from these activities, so they have to follow every change of
        // the source. Tests that edit a plane directly call measure_activity themselves.
        measure_activity(slot);
    }

    void measure_activity(int slot) {
        // Scratch space for the per-macroblock values, dropped on return; the row values are what
        // stays in the table, under index slot - 1.
        std::vector<std::int32_t> mb(static_cast<std::size_t>(settings.mb_count));
        auto& rows = (*activity)[static_cast<std::size_t>(slot - 1)];
        compute_frame_activity(
            kernels, plane(source_y, slot, true), settings.width, settings.height, mb,
            std::span(rows.data(), static_cast<std::size_t>(settings.height / 16)));
    }

    // The row quantisers a picture of `slot` gets for the target q.
    std::vector<std::int32_t> row_quantisers(int slot, float q) {
        // The span passes on just the rows this picture has. The slot's activities must have been
        // measured before.
        const auto n = static_cast<std::size_t>(settings.height / 16);
        std::vector<std::int32_t> out(n);
        const auto& rows = (*activity)[static_cast<std::size_t>(slot - 1)];
        choose_row_quantisers(q, std::span(rows.data(), n), out, errors);
        return out;
    }

    CodingContext context(PicturePredictor* predictor = nullptr) {
        // The initialisers follow the member order of CodingContext. The context points into the
        // pools and works on this bench's records and GOP buffer, so the bench must outlive it and
        // the pools must not be resized.
        CodingContext c{settings,
                        kernels,
                        tables,
                        {source_y.data(), source_u.data(), source_v.data()},
                        {recon_y.data(), recon_u.data(), recon_v.data()},
                        *records,
                        *activity,
                        *gop,
                        *rows,
                        runner,
                        errors};
        c.predictor = predictor;
        return c;
    }

    void start_stream() {
        // Call this before the first picture: the headers must open the stream, and the reset
        // starts the buffer afresh.
        reset_gop_buffer(*gop);
        write_sequence_headers(*gop, settings,
                               {.picture_counter = 0, .gop_number = 1, .closed_gop = true});
    }

    std::vector<std::uint8_t> finish_stream(bool sequence_end = true) {
        if (sequence_end) write_sequence_end(*gop);
        // Completes the last byte, so that stored_bytes covers the final bits too. Nothing is
        // reset here: a second call with sequence_end set would append another end code.
        align_to_byte(*gop);
        const auto stored = stored_bytes(*gop);
        return {stored.begin(), stored.end()};
    }

    // Returns a copy, which lets a test keep the state from before a picture and compare it
    // afterwards. Component 0 is Y, 1 is U, anything else V.
    std::vector<std::uint8_t> recon_plane(int slot, int component) {
        const bool luma = component == 0;
        auto& pool = component == 0 ? recon_y : component == 1 ? recon_u : recon_v;
        const std::uint8_t* p = plane(pool, slot, luma);
        return {p, p + (luma ? settings.luma_size : settings.chroma_size)};
    }
    std::vector<std::uint8_t> source_plane(int slot, int component) {
        const bool luma = component == 0;
        auto& pool = component == 0 ? source_y : component == 1 ? source_u : source_v;
        const std::uint8_t* p = plane(pool, slot, luma);
        return {p, p + (luma ? settings.luma_size : settings.chroma_size)};
    }
};

// Whole-picture prediction from the reconstructed pools, written directly from
// the frame-prediction rules: half-sample averages rounding up, the chroma
// vector halved toward zero, and for B-pictures the average of both directions.
class BenchPredictor : public PicturePredictor {
  public:
    explicit BenchPredictor(Bench& bench) : bench_(bench) {
        for (int c = 0; c < 3; ++c) {
            const int size = c == 0 ? bench.settings.luma_size : bench.settings.chroma_size;
            // Room for one picture, not for all slots; the next start_p_picture or start_b_picture
            // overwrites it.
            samples_[c].assign(static_cast<std::size_t>(size), 0);
            prediction_[c].assign(static_cast<std::size_t>(size), 0);
            residual_[c].assign(static_cast<std::size_t>(size), 0);
        }
    }

    // The whole picture at once; its rows are then ready.
    void start_p_picture(const PPictureSlots& slots) override {
        // The slots are forward reference, current records and source. The 0 is no valid slot; it
        // stands for the absent backward reference, which predict does not read for a P-picture.
        // Vectors and source must be final by now, as later changes do not reach the prediction.
        predict(slots[0], 0, slots[1], slots[2], false);
    }
    void start_b_picture(const BPictureSlots& slots) override {
        // The slots are forward reference, backward reference, current records and source.
        predict(slots[0], slots[1], slots[2], slots[3], true);
    }
    void predict_row(int) override {}
    PredictionPlanes planes() const override {
        PredictionPlanes p;
        for (int c = 0; c < 3; ++c) {
            // These pointers stay valid as long as the predictor, since its buffers get their size
            // in the constructor and are not resized later; their contents change with the next
            // picture.
            p.samples[static_cast<std::size_t>(c)] = samples_[c].data();
            p.prediction[static_cast<std::size_t>(c)] = prediction_[c].data();
            p.residual[static_cast<std::size_t>(c)] = residual_[c].data();
        }
        return p;
    }
    // The 8-bit prediction of component c, for expectations.
    std::vector<std::uint8_t> prediction_bytes(int c) const {
        return samples_[static_cast<std::size_t>(c)];
    }

  private:
    // Reads the reconstruction, not the source, as a decoder would, so the reference has to be
    // coded first. There is no bounds check: the vector must keep the position and its half-sample
    // neighbours inside the plane.
    int sample(int slot, int c, int x, int y, MotionVector v) {
        const bool luma = c == 0;
        const int pitch = luma ? bench_.settings.width : bench_.settings.chroma_width;
        auto& pool = c == 0 ? bench_.recon_y : c == 1 ? bench_.recon_u : bench_.recon_v;
        const std::uint8_t* p = bench_.plane(pool, slot, luma);
        // Rounds down, with the half step taken from the low bit, the same split as in
        // shifted_texture.
        const int ix = x + (v.x >> 1);
        const int iy = y + (v.y >> 1);
        const int hx = v.x & 1;
        const int hy = v.y & 1;
        auto at = [&](int i, int j) { return static_cast<int>(p[j * pitch + i]); };
        // Without a half step the neighbour is the sample itself, so a full-sample vector may
        // reach the last row or column without reading past it.
        return (at(ix, iy) + at(ix + hx, iy) + at(ix, iy + hy) + at(ix + hx, iy + hy) + 2) >> 2;
    }

    void predict(int forward, int backward, int current, int source, bool b_picture) {
        const PictureRecord& picture = bench_.records->slot(current);
        const int columns = bench_.settings.width / 16;
        for (int c = 0; c < 3; ++c) {
            const bool luma = c == 0;
            const int w = luma ? bench_.settings.width : bench_.settings.chroma_width;
            const int h = luma ? bench_.settings.height : bench_.settings.chroma_height;
            const int mb = luma ? 16 : 8;
            auto& src_pool = c == 0 ? bench_.source_y : c == 1 ? bench_.source_u : bench_.source_v;
            const std::uint8_t* src = bench_.plane(src_pool, source, luma);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // Macroblocks count from 1 in raster order. With 22 columns, luma sample (40,
                    // 20) gives 1 * 22 + 2 + 1 = 25; chroma sample (20, 10), with blocks of 8,
                    // gives 25 as well.
                    const MacroblockRecord& m = picture.macroblock((y / mb) * columns + x / mb + 1);
                    auto vec = [&](MotionVector v) {
                        if (luma) return v;
                        return MotionVector{static_cast<std::int16_t>(v.x / 2),
                                            static_cast<std::int16_t>(v.y / 2)};
                    };
                    int value;
                    if (!b_picture) {
                        // The direction flag is not consulted in a P-picture: a macroblock without
                        // it carries the zero vector and is predicted with that.
                        value = sample(forward, c, x, y, vec(m.fwd_vector));
                    } else if (m.uses_forward && m.uses_backward) {
                        // Both directions are rounded on their own first, then their average is
                        // rounded up: 10 and 13 give 12. The two direction flags decide this, not
                        // the interpolated flag.
                        value = (sample(forward, c, x, y, vec(m.fwd_vector)) +
                                 sample(backward, c, x, y, vec(m.bwd_vector)) + 1) >>
                                1;
                    } else if (m.uses_backward) {
                        value = sample(backward, c, x, y, vec(m.bwd_vector));
                    } else {
                        // Also reached by a B-macroblock with neither flag set, so the planes hold
                        // defined values there too.
                        value = sample(forward, c, x, y, vec(m.fwd_vector));
                    }
                    const auto k = static_cast<std::size_t>(y * w + x);
                    samples_[c][k] = static_cast<std::uint8_t>(value);
                    prediction_[c][k] = static_cast<std::int16_t>(value);
                    // The difference ranges from -255 to 255, hence the 16-bit plane.
                    residual_[c][k] = static_cast<std::int16_t>(src[k] - value);
                }
            }
        }
    }

    Bench& bench_;
    std::array<std::vector<std::uint8_t>, 3> samples_;
    std::array<std::vector<std::int16_t>, 3> prediction_;
    std::array<std::vector<std::int16_t>, 3> residual_;
};

}  // namespace vomex::picture_test

namespace vomex::picture_test {

// f_code for a largest vector magnitude m in half samples: the smallest f
// with m <= 8 * 2^(f - 1).
inline int f_code_for(int m) {
    // Zero gives 1. For 20 the limits tried are 8, 16 and 32, so the result is 3; a magnitude
    // equal to a limit, such as 8, still keeps the smaller code.
    int f = 1;
    while (m > 8 * (1 << (f - 1))) ++f;
    return f;
}

// Gives every macroblock of `slot` the vector v in direction 0 (forward) or 1
// (backward) where the displaced block, with the neighbours of half-sample
// positions, stays inside the picture; the others get (0, 0). Sets the
// direction flags as motion estimation would and the f_codes of the field.
inline void set_vector_field(Bench& bench, int slot, MotionVector v, int direction = 0) {
    PictureRecord& picture = bench.records->slot(slot);
    const int columns = bench.settings.width / 16;
    int largest_x = 0;
    int largest_y = 0;
    for (int d = 1; d <= picture.mb_count; ++d) {
        MacroblockRecord& mb = picture.macroblock(d);
        const int x = ((d - 1) % columns) * 16;
        const int y = ((d - 1) / columns) * 16;
        const int left = x + (v.x >> 1);
        const int top = y + (v.y >> 1);
        // The extra column or row is the neighbour a half-sample position reads. In a 352 wide
        // picture with v.x = 3, the macroblock at x = 336 starts at 337 and would need 337 + 17 =
        // 354 columns, so it gets the zero vector. Chroma, with half the vector in half the size,
        // then fits too.
        const bool inside = left >= 0 && top >= 0 &&
                            left + 16 + (v.x & 1) <= bench.settings.width &&
                            top + 16 + (v.y & 1) <= bench.settings.height;
        const MotionVector chosen = inside ? v : MotionVector{};
        (direction == 0 ? mb.fwd_vector : mb.bwd_vector) = chosen;
        (direction == 0 ? mb.fwd_search_vector : mb.bwd_search_vector) = chosen;
        // A zero vector clears the flag, and the backward direction sets none. B-picture tests
        // therefore choose the directions after calling this, or the forward call would overwrite
        // them.
        if (direction == 0) mb.uses_forward = !(chosen == MotionVector{});
        // Measured on the vectors actually given out, so a field in which no block fits ends with
        // f_code 1, however large v is.
        largest_x = std::max(largest_x, std::abs(static_cast<int>(chosen.x)));
        largest_y = std::max(largest_y, std::abs(static_cast<int>(chosen.y)));
    }
    const auto s = static_cast<std::size_t>(direction);
    // Horizontal first, then vertical. The other direction's entry is left alone, so a B-picture
    // needs one call for each direction.
    picture.f_code[s] = {f_code_for(largest_x), f_code_for(largest_y)};
    picture.search_f_code[s] = picture.f_code[s];
}

// Copies the reconstruction of slot `from` into the source of slot `to`, so
// that a zero-vector prediction from `from` leaves no residual at all.
inline void source_from_reconstruction(Bench& bench, int from, int to) {
    // Slot `from` must be coded already; before that its reconstruction holds just the initial
    // zeros.
    std::copy_n(bench.plane(bench.recon_y, from, true), bench.settings.luma_size,
                bench.plane(bench.source_y, to, true));
    std::copy_n(bench.plane(bench.recon_u, from, false), bench.settings.chroma_size,
                bench.plane(bench.source_u, to, false));
    std::copy_n(bench.plane(bench.recon_v, from, false), bench.settings.chroma_size,
                bench.plane(bench.source_v, to, false));
    // The copy replaced the source, and the activities of slot `to` would otherwise still describe
    // the old one.
    bench.measure_activity(to);
}

}  // namespace vomex::picture_test
