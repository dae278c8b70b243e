#include "analysis/bit_account.h"

#include <cstdio>
#include <numeric>
#include <string>

#include "analysis/bit_reader.h"
#include "analysis/header_parser.h"
#include "analysis/slice_parser.h"

namespace vomex::analysis {
namespace {

constexpr std::uint8_t kPictureStartCode = 0x00;
constexpr std::uint8_t kLastSliceCode = 0xAF;
constexpr std::uint8_t kUserDataCode = 0xB2;
constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
constexpr std::uint8_t kExtensionCode = 0xB5;
constexpr std::uint8_t kSequenceEndCode = 0xB7;
constexpr std::uint8_t kGroupCode = 0xB8;

// Byte offsets of every start code prefix 00 00 01.
std::vector<std::size_t> start_codes(std::span<const std::uint8_t> s) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i + 2] > 1) {
            i += 2;  // no prefix can start at i, i + 1 or i + 2
        } else if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            at.push_back(i);
            i += 2;
        }
    }
    return at;
}

void add_bits(std::array<std::int64_t, kBitCategories>& bits, BitCategory c, std::int64_t n) {
    bits[static_cast<std::size_t>(c)] += n;
}

// Walks the chunks between start codes and hands each to its parser.
class StreamWalker {
  public:
    explicit StreamWalker(std::span<const std::uint8_t> stream) : stream_(stream) {
        account_.stream_bytes = static_cast<std::int64_t>(stream.size());
    }

    StreamAccount run();

  private:
    enum class Context { none, sequence, group, picture, slices };

    void chunk(std::size_t begin, std::size_t end);
    void picture_header(BitReader& r);
    void slice(BitReader& r, int vertical_position);
    // The bits of headers that precede the next picture, or of the current picture.
    std::array<std::int64_t, kBitCategories>& header_target();
    BitCategory context_category(const BitReader& r) const;

    std::span<const std::uint8_t> stream_;
    StreamAccount account_;
    SequenceParameters sequence_;
    PictureParameters picture_;
    Context context_ = Context::none;
    int groups_ = 0;
    std::array<std::int64_t, kBitCategories> pending_{};  // headers before the next picture
};

StreamAccount StreamWalker::run() {
    const std::vector<std::size_t> codes = start_codes(stream_);
    const std::size_t first = codes.empty() ? stream_.size() : codes.front();
    add_bits(pending_, BitCategory::stuffing, static_cast<std::int64_t>(first) * 8);
    for (std::size_t k = 0; k < codes.size(); ++k) {
        chunk(codes[k], k + 1 < codes.size() ? codes[k + 1] : stream_.size());
    }
    if (account_.pictures.empty()) throw StreamSyntaxError("no picture in the stream");
    auto& last = account_.pictures.back().bits;
    for (int c = 0; c < kBitCategories; ++c)
        last[static_cast<std::size_t>(c)] += pending_[static_cast<std::size_t>(c)];
    account_.width = sequence_.width;
    account_.height = sequence_.height;
    account_.frame_rate = sequence_.frame_rate();
    account_.progressive_sequence = sequence_.progressive_sequence;
    return std::move(account_);
}

std::array<std::int64_t, kBitCategories>& StreamWalker::header_target() {
    if (context_ == Context::picture) return account_.pictures.back().bits;
    return pending_;
}

BitCategory StreamWalker::context_category(const BitReader& r) const {
    switch (context_) {
        case Context::sequence:
            return BitCategory::sequence_header;
        case Context::group:
            return BitCategory::gop_header;
        case Context::picture:
            return BitCategory::picture_header;
        default:
            r.fail("extension or user data outside a header");
    }
}

void StreamWalker::chunk(std::size_t begin, std::size_t end) {
    BitReader r(stream_.subspan(begin, end - begin), static_cast<std::int64_t>(begin));
    const std::int64_t bits = r.size_bits();
    const std::uint8_t code = stream_[begin + 3];
    r.skip(32);
    if (code == kPictureStartCode) {
        picture_header(r);
        add_bits(account_.pictures.back().bits, BitCategory::picture_header, bits);
    } else if (code <= kLastSliceCode) {
        slice(r, code);
    } else if (code == kSequenceHeaderCode) {
        parse_sequence_header(r, sequence_);
        context_ = Context::sequence;
        add_bits(pending_, BitCategory::sequence_header, bits);
    } else if (code == kGroupCode) {
        context_ = Context::group;
        ++groups_;
        add_bits(pending_, BitCategory::gop_header, bits);
    } else if (code == kExtensionCode || code == kUserDataCode) {
        const BitCategory category = context_category(r);
        if (code == kExtensionCode) parse_extension(r, sequence_, picture_);
        add_bits(header_target(), category, bits);
    } else if (code == kSequenceEndCode) {
        auto& target = account_.pictures.empty() ? pending_ : account_.pictures.back().bits;
        add_bits(target, BitCategory::sequence_header, bits);
        context_ = Context::none;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "start code 0x%02X of no video elementary stream", code);
        r.fail(text);
    }
}

void StreamWalker::picture_header(BitReader& r) {
    if (!sequence_.mpeg2 || sequence_.width == 0)
        r.fail("picture without an MPEG-2 sequence header");
    parse_picture_header(r, picture_);
    PictureAccount picture;
    picture.type = picture_.type;
    picture.temporal_reference = picture_.temporal_reference;
    picture.group = groups_;
    picture.picture_macroblocks = sequence_.mb_width() * sequence_.mb_height();
    picture.bits = pending_;
    pending_ = {};
    account_.pictures.push_back(picture);
    context_ = Context::picture;
}

void StreamWalker::slice(BitReader& r, int vertical_position) {
    if (context_ != Context::picture && context_ != Context::slices)
        r.fail("slice outside a picture");
    PictureAccount& picture = account_.pictures.back();
    picture.alternate_scan = picture_.alternate_scan;
    picture.intra_vlc_format = picture_.intra_vlc_format;
    picture.q_scale_type = picture_.q_scale_type;
    parse_slice(r, vertical_position, sequence_, picture_, picture);
    context_ = Context::slices;
}

std::int64_t sum_bits(const std::array<std::int64_t, kBitCategories>& bits) {
    return std::accumulate(bits.begin(), bits.end(), std::int64_t{0});
}

}  // namespace

const char* category_name(BitCategory c) {
    switch (c) {
        case BitCategory::sequence_header:
            return "sequence headers";
        case BitCategory::gop_header:
            return "GOP headers";
        case BitCategory::picture_header:
            return "picture headers";
        case BitCategory::slice_header:
            return "slice headers";
        case BitCategory::mb_address:
            return "mb address";
        case BitCategory::mb_type:
            return "mb type/modes";
        case BitCategory::mb_quantiser:
            return "mb quantiser";
        case BitCategory::motion_vectors:
            return "motion vectors";
        case BitCategory::coded_block_pattern:
            return "coded block pattern";
        case BitCategory::intra_dc:
            return "intra DC";
        case BitCategory::intra_ac:
            return "intra AC+EOB";
        case BitCategory::non_intra_coefficients:
            return "non-intra coef+EOB";
        case BitCategory::stuffing:
            return "stuffing";
    }
    return "?";
}

MacroblockCounts& MacroblockCounts::operator+=(const MacroblockCounts& o) {
    total += o.total;
    skipped += o.skipped;
    intra += o.intra;
    forward += o.forward;
    backward += o.backward;
    bidirectional += o.bidirectional;
    no_motion += o.no_motion;
    with_coefficients += o.with_coefficients;
    coded_blocks += o.coded_blocks;
    quantiser_changes += o.quantiser_changes;
    skippable_coded += o.skippable_coded;
    field_motion += o.field_motion;
    field_dct += o.field_dct;
    quantiser_code_sum += o.quantiser_code_sum;
    mquant_sum += o.mquant_sum;
    for (std::size_t q = 0; q < mquant_histogram.size(); ++q)
        mquant_histogram[q] += o.mquant_histogram[q];
    vector_length_sum += o.vector_length_sum;
    vector_components += o.vector_components;
    zero_vector_components += o.zero_vector_components;
    intra_ac_coefficients += o.intra_ac_coefficients;
    non_intra_coefficients += o.non_intra_coefficients;
    escapes += o.escapes;
    intra_end_of_block_bits += o.intra_end_of_block_bits;
    non_intra_end_of_block_bits += o.non_intra_end_of_block_bits;
    return *this;
}

std::int64_t PictureAccount::total_bits() const {
    return sum_bits(bits);
}

std::int64_t TypeTotals::total_bits() const {
    return sum_bits(bits);
}

StreamAccount account_stream(std::span<const std::uint8_t> stream) {
    return StreamWalker(stream).run();
}

TypeTotals type_totals(const StreamAccount& account, int type) {
    TypeTotals totals;
    for (const PictureAccount& p : account.pictures) {
        if (type != 0 && p.type != type) continue;
        ++totals.pictures;
        for (int c = 0; c < kBitCategories; ++c)
            totals.bits[static_cast<std::size_t>(c)] += p.bits[static_cast<std::size_t>(c)];
        totals.macroblocks += p.macroblocks;
    }
    return totals;
}

}  // namespace vomex::analysis
