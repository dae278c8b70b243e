/*
 * Packs a picture's coding decisions into bit fields and rebuilds them from the stream. Nothing in
 * the stream marks where a field begins, so the reading half must consume the same fields, in the
 * same order and widths, as the writing half and the coders that add macroblock types and vectors.
 * Those two are decoded through lookup tables built at compile time, vectors as differences from
 * predictors that run along a macroblock row. Whole groups are loaded record by record and later
 * copied into the coder's working records.
 */
#include "coding/statistics_records.h"

#include <array>
#include <cassert>
#include <cstddef>

#include "coding/motion_vectors.h"
#include "coding/vlc_tables.h"
#include "io/block_file_reader.h"

namespace vomex {
namespace {

// A prefix-code lookup: indexed by the next `kBits` bits of the stream, it
// gives the coded value and the code's length (0 for a pattern no code starts).
struct DecodeEntry {
    std::int16_t value = 0;
    std::uint8_t length = 0;
};

// Fills every window that begins with a code, so one lookup decodes it whatever bits follow. With
// kBits 6, a 3-bit code of value 1 has 3 spare bits and takes entries 8 to 15. No code may be
// longer than kBits, or the shift count would be negative.
template <int kBits, std::size_t kCodes>
constexpr std::array<DecodeEntry, (1u << kBits)> decode_table(
    const std::array<VlcCode, kCodes>& codes) {
    std::array<DecodeEntry, (1u << kBits)> table{};
    for (std::size_t value = 0; value < kCodes; ++value) {
        const VlcCode code = codes[value];
        // A length of 0 marks a value that has no code; it must not claim any entries.
        if (code.length == 0) continue;
        const int spare = kBits - code.length;
        const unsigned first = static_cast<unsigned>(code.value) << spare;
        for (unsigned s = 0; s < (1u << spare); ++s) {
            table[first | s] = {static_cast<std::int16_t>(value), code.length};
        }
    }
    return table;
}

// The longest macroblock_type code of Tables B-3 and B-4 has 6 bits, the
// longest motion_code of Table B-10 (without its sign) 10 bits.
constexpr int kMbTypeBits = 6;
constexpr int kMotionCodeBits = 10;
constexpr auto kMbTypeP = decode_table<kMbTypeBits>(kMacroblockTypeP);
constexpr auto kMbTypeB = decode_table<kMbTypeBits>(kMacroblockTypeB);
constexpr auto kMotionCodes = decode_table<kMotionCodeBits>(kMotionCode);

// Returns the index of the code in its table, which is the macroblock_type flag set itself. A
// pattern without a code gives 0, so no flags.
int read_code(StatsFile& file, const std::array<DecodeEntry, (1u << kMbTypeBits)>& table) {
    const DecodeEntry entry = table[peek_bits(file, kMbTypeBits)];
    // A pattern without a code cannot come from pass 1; consuming the whole
    // window keeps the reader moving instead of looping on it.
    skip_bits(file, entry.length != 0 ? entry.length : kMbTypeBits);
    return entry.value;
}

bool get_flag(StatsFile& file) {
    return get_bits(file, 1) != 0;
}

// One vector component against its predictor, as ISO/IEC 13818-2 7.6.3.1
// reconstructs it; the predictor takes the result.
std::int16_t read_component(StatsFile& file, int f_code, std::int32_t& predictor) {
    // The table holds magnitudes only. The sign is a separate bit that follows the code, and is
    // absent for magnitude 0.
    const DecodeEntry entry = kMotionCodes[peek_bits(file, kMotionCodeBits)];
    skip_bits(file, entry.length != 0 ? entry.length : kMotionCodeBits);
    int motion_code = entry.value;
    if (motion_code != 0 && get_flag(file)) motion_code = -motion_code;

    // f_code must be at least 1 here, or the shift below would be negative; read_picture_record
    // rejects a 0 before any vector is read.
    const int r_size = f_code - 1;
    const int f = 1 << r_size;
    int delta = motion_code;
    if (motion_code != 0 && f_code > 1) {
        const int residual = static_cast<int>(get_bits(file, r_size));
        const int magnitude = (motion_code < 0 ? -motion_code : motion_code);
        // With f_code 2 (f = 2), magnitude 3 and residual 1 give 2 * 2 + 1 + 1 = 6.
        delta = (magnitude - 1) * f + residual + 1;
        if (motion_code < 0) delta = -delta;
    }
    int vector = predictor + delta;
    // Vectors wrap into -16f to 16f - 1, which keeps the coded differences short. For f = 2 the
    // range is -32 to 31: predictor 30 plus delta 6 is 36, which becomes 36 - 64 = -28.
    if (vector < -16 * f) vector += 32 * f;
    if (vector > 16 * f - 1) vector -= 32 * f;
    predictor = vector;
    return static_cast<std::int16_t>(vector);
}

// Direction s (0 forward, 1 backward): horizontal, then vertical component.
MotionVector read_vector(StatsFile& file, const FCodes& f_code, std::array<std::int32_t, 4>& pmv,
                         int s) {
    const auto d = static_cast<std::size_t>(s);
    MotionVector v;
    // Each component has its own predictor and f_code, and the two reads must stay in this order
    // because each one moves the stream position.
    v.x = read_component(file, f_code[d][0], pmv[s == 0 ? kPmvForwardX : kPmvBackwardX]);
    v.y = read_component(file, f_code[d][1], pmv[s == 0 ? kPmvForwardY : kPmvBackwardY]);
    return v;
}

void read_i_macroblocks(StatsFile& file, PictureRecord& picture) {
    for (int d = 1; d <= picture.mb_count; ++d) {
        MacroblockRecord& mb = picture.macroblock(d);
        mb.mb_type = kMbTypeIntra;
        // An intra macroblock in an I-picture is coded as 1, or as 01 when it also carries a new
        // quantiser. After a leading 0 only the second bit is left to drop.
        if (!get_flag(file)) {
            skip_bits(file, 1);
            mb.mb_type = kMbTypeIntra | kMbQuant;
        }
        mb.coding_mode = CodingMode::intra;
        mb.intra_chosen = true;
        mb.uses_forward = mb.uses_backward = mb.interpolated = mb.skipped = false;
        mb.fwd_search_vector = mb.bwd_search_vector = {};
    }
}

void read_p_macroblocks(StatsFile& file, PictureRecord& picture, int mb_columns) {
    std::array<std::int32_t, 4> pmv{};
    for (int d = 1; d <= picture.mb_count; ++d) {
        // d counts from 1, so with 45 columns the predictors restart at d = 1, 46, 91 and so on.
        if ((d - 1) % mb_columns == 0) pmv = {};
        MacroblockRecord& mb = picture.macroblock(d);
        mb.skipped = get_flag(file);
        mb.uses_forward = get_flag(file);
        mb.coding_mode = static_cast<CodingMode>(get_bits(file, 2));
        mb.intra_chosen = get_flag(file);
        mb.uses_backward = mb.interpolated = false;
        mb.mb_type = 0;
        // A skipped macroblock has no macroblock_type code in the stream, so reading one would
        // take bits of the next field.
        if (!mb.skipped) mb.mb_type = static_cast<std::int16_t>(read_code(file, kMbTypeP));
        // The search flag decides whether a vector is present, not mb_type: a macroblock coded as
        // intra can still carry the vector its search found.
        mb.fwd_search_vector =
            mb.uses_forward ? read_vector(file, picture.search_f_code, pmv, 0) : MotionVector{};
        mb.bwd_search_vector = {};
        // Predictors survive only a forward-predicted, non-intra macroblock. Skipped ones, with
        // mb_type 0, reset them too. This comes after the vector is read, so it affects only the
        // next macroblock.
        if ((mb.mb_type & (kMbTypeIntra | kMbTypeForward)) != kMbTypeForward) pmv = {};
    }
}

void read_b_macroblocks(StatsFile& file, PictureRecord& picture, int mb_columns) {
    std::array<std::int32_t, 4> pmv{};
    for (int d = 1; d <= picture.mb_count; ++d) {
        if ((d - 1) % mb_columns == 0) pmv = {};
        MacroblockRecord& mb = picture.macroblock(d);
        mb.skipped = get_flag(file);
        mb.uses_forward = get_flag(file);
        mb.uses_backward = get_flag(file);
        mb.interpolated = get_flag(file);
        mb.coding_mode = static_cast<CodingMode>(get_bits(file, 2));
        mb.intra_chosen = get_flag(file);
        if (mb.skipped) {
            // No type code was written, so the type is derived from the direction flags. Later
            // tests override earlier ones, with interpolated deciding last.
            mb.mb_type = 0;
            if (mb.uses_forward) mb.mb_type = kMbTypeForward;
            if (mb.uses_backward) mb.mb_type = kMbTypeBackward;
            if (mb.interpolated) mb.mb_type = kMbTypeForward | kMbTypeBackward;
            // A skipped macroblock repeats its predecessor's prediction; the
            // first of a row is never skipped.
            const MacroblockRecord* previous = d > 1 ? &picture.macroblock(d - 1) : nullptr;
            // The vectors are not in the stream either. Copying from d - 1 also works through a
            // run of skips, since each one hands on what it received.
            mb.fwd_search_vector =
                previous != nullptr ? previous->fwd_search_vector : MotionVector{};
            mb.bwd_search_vector =
                previous != nullptr ? previous->bwd_search_vector : MotionVector{};
            // The predictors are left as they are, so the next coded macroblock is still decoded
            // against the last vectors read.
            continue;
        }
        mb.mb_type = static_cast<std::int16_t>(read_code(file, kMbTypeB));
        // Forward comes before backward in the stream, and each direction updates only its own
        // half of pmv.
        mb.fwd_search_vector =
            mb.uses_forward ? read_vector(file, picture.search_f_code, pmv, 0) : MotionVector{};
        mb.bwd_search_vector =
            mb.uses_backward ? read_vector(file, picture.search_f_code, pmv, 1) : MotionVector{};
        // Unlike in a P-picture, a missing forward vector does not reset anything; only an intra
        // macroblock or a new row does.
        if ((mb.mb_type & kMbTypeIntra) != 0) pmv = {};
    }
}

template <class Channel>
void put_flag(Channel& channel, bool flag) {
    put_bits(channel, flag ? 1 : 0, 1);
}

}  // namespace

// Writes 67 bits plus 4 for each f_code, an odd total, so the macroblock fields that follow start
// off a byte boundary.
void write_picture_record(BitBuffer& file, const PictureRecord& picture) {
    // Four bytes at a time: a BitBuffer takes 32 bits only at a byte boundary.
    for (const std::int32_t word : {kPictureRecordMarker, 0 /* reserved */}) {
        for (int shift = 24; shift >= 0; shift -= 8) put_bits(file, word >> shift, 8);
    }
    // The reader takes a code of 0 as an invalid picture, so valid types must give 1 to 3.
    put_bits(file, coding_type_code(picture.picture_type), 2);
    put_flag(file, picture.force_intra);
    for (const FCodes* codes : {&picture.f_code, &picture.search_f_code}) {
        for (const auto& direction : *codes) {
            for (const std::int32_t f : direction) put_bits(file, f, 4);
        }
    }
}

// Goes through the buffer version, so both produce identical bits.
void write_picture_record(StatsFile& file, const PictureRecord& picture) {
    BitBuffer record(16);
    write_picture_record(record, picture);
    put_bits_of(file, record);
}

// The order and widths here must match read_p_macroblocks and read_b_macroblocks; a change to one
// needs the same change in the other.
void put_macroblock_fields(BitBuffer& stats, const PictureRecord& picture,
                           const MacroblockRecord& macroblock) {
    if (picture.picture_type == PictureType::I) return;  // I-pictures carry mb_type alone
    put_flag(stats, macroblock.skipped);
    put_flag(stats, macroblock.uses_forward);
    if (picture.picture_type == PictureType::B) {
        put_flag(stats, macroblock.uses_backward);
        put_flag(stats, macroblock.interpolated);
    }
    put_bits(stats, static_cast<std::int32_t>(macroblock.coding_mode), 2);
    put_flag(stats, macroblock.intra_chosen);
}

// The caller sets picture.mb_count first, since the stream does not carry it. On a false return
// force_intra and the f_codes have already been overwritten, while picture_type keeps its old
// value.
bool read_picture_record(StatsFile& file, PictureRecord& picture, int mb_columns) {
    assert(picture.mb_count >= 0 && picture.mb_count <= kMaxMacroblocks && mb_columns > 0);
    get_word32(file);  // marker
    get_word32(file);  // reserved
    const auto type_code = static_cast<int>(get_bits(file, 2));
    picture.force_intra = get_flag(file);
    bool f_codes_valid = true;
    for (FCodes* codes : {&picture.f_code, &picture.search_f_code}) {
        for (auto& direction : *codes) {
            for (std::int32_t& f : direction) {
                f = static_cast<std::int32_t>(get_bits(file, 4));
                f_codes_valid = f_codes_valid && f >= 1;
            }
        }
    }
    // No picture_coding_type, or an f_code of 0 (no vector could be read with it).
    if (type_code == 0 || !f_codes_valid) return false;
    // The cast relies on the PictureType values being the same as the stream's type codes.
    picture.picture_type = static_cast<PictureType>(type_code);
    switch (picture.picture_type) {
        case PictureType::I:
            read_i_macroblocks(file, picture);
            return true;
        case PictureType::P:
            read_p_macroblocks(file, picture, mb_columns);
            return true;
        case PictureType::B:
            read_b_macroblocks(file, picture, mb_columns);
            return true;
    }
    return false;
}

void restore_picture_decisions(const PictureRecord& from, PictureRecord& to) {
    to.picture_type = from.picture_type;
    to.force_intra = from.force_intra;
    to.f_code = from.f_code;
    to.search_f_code = from.search_f_code;
    // The count comes from the source record, so the target needs room for as many macroblocks;
    // its own mb_count is not changed.
    for (int d = 1; d <= from.mb_count; ++d) {
        const MacroblockRecord& source = from.macroblock(d);
        MacroblockRecord& target = to.macroblock(d);
        target.mb_type = source.mb_type;
        target.coding_mode = source.coding_mode;
        target.intra_chosen = source.intra_chosen;
        target.uses_forward = source.uses_forward;
        target.uses_backward = source.uses_backward;
        target.interpolated = source.interpolated;
        target.skipped = source.skipped;
        target.fwd_search_vector = source.fwd_search_vector;
        target.bwd_search_vector = source.bwd_search_vector;
    }
}

RecordedPictures::RecordedPictures()
    : pictures_(std::make_unique<std::array<PictureRecord, kMaxRecordedPictures>>()) {}

bool RecordedPictures::read(StatsFile& file, int count, int mb_count, int mb_columns) {
    assert(count >= 1 && count <= kMaxRecordedPictures);
    // Stays 0 until every record has been read, so after a failure count() reports no pictures
    // even though some records were replaced.
    count_ = 0;
    for (int k = 0; k < count; ++k) {
        PictureRecord& record = (*pictures_)[static_cast<std::size_t>(k)];
        record.mb_count = mb_count;
        if (!read_picture_record(file, record, mb_columns)) return false;
    }
    count_ = count;
    return true;
}

}  // namespace vomex
