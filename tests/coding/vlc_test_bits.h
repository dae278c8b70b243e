// Bit strings and a small table-driven decoder for the variable-length code
// tests. The decoder is built only from the published tables
// (vlc_published_tables.h) and the standard's block syntax, never from the
// encoder's own tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "coding/scan_tables.h"
#include "coding/vlc_tables.h"
#include "io/bit_writer.h"
#include "vlc_published_tables.h"

namespace vomex::vlc_test {

// "0000 0011 000" -> "00000011000".
inline std::string compact(std::string_view spaced) {
    std::string out;
    for (char c : spaced) {
        if (c != ' ') out += c;
    }
    return out;
}

inline std::string code_bits(VlcCode code) {
    std::string out;
    for (int i = code.length - 1; i >= 0; --i) out += ((code.value >> i) & 1) ? '1' : '0';
    return out;
}

// Every bit put into the buffer: the stored bytes, then the pending bits.
inline std::string bits_of(const GopBuffer& buffer) {
    std::string out;
    for (std::int32_t i = 0; i < buffer.gop_byte_count; ++i) {
        for (int b = 7; b >= 0; --b) out += ((buffer.bytes[i] >> b) & 1) ? '1' : '0';
    }
    for (int b = 31; b >= buffer.free_bits; --b) out += ((buffer.accumulator >> b) & 1) ? '1' : '0';
    return out;
}

// Reads a string of '0'/'1' bit by bit.
struct BitCursor {
    std::string_view bits;
    std::size_t pos = 0;

    std::optional<int> read(int n) {
        if (pos + n > bits.size()) return std::nullopt;
        int v = 0;
        for (int i = 0; i < n; ++i) v = v * 2 + (bits[pos++] - '0');
        return v;
    }
    bool at_end() const { return pos == bits.size(); }
};

// Decodes one code of a prefix code given as code string -> symbol.
template <class Symbol>
std::optional<Symbol> decode_symbol(const std::map<std::string, Symbol>& code, BitCursor& in) {
    std::string prefix;
    while (prefix.size() < 24 && in.pos < in.bits.size()) {
        prefix += in.bits[in.pos++];
        if (auto it = code.find(prefix); it != code.end()) return it->second;
    }
    return std::nullopt;
}

inline std::map<std::string, int> code_map(const std::vector<CodeRow>& rows) {
    std::map<std::string, int> m;
    for (const CodeRow& r : rows) m[compact(r.bits)] = r.value;
    return m;
}

// A run-level symbol; run -1 marks end of block, run -2 the escape.
struct RunLevel {
    int run;
    int level;
};
inline constexpr int kEob = -1;
inline constexpr int kEscape = -2;

// The coefficient code of a table in one context: `first` is the first
// coefficient of a non-intra block, where 1s is run 0 level 1 and no end of block exists.
inline std::map<std::string, RunLevel> coefficient_map(const std::vector<RunLevelRow>& rows,
                                                       std::string_view eob, bool first) {
    std::map<std::string, RunLevel> m;
    for (const RunLevelRow& r : rows) {
        if (first && r.run == 0 && r.level == 1) continue;
        m[compact(r.bits)] = {r.run, r.level};
    }
    if (first) {
        m[compact(kPublishedFirstCoefficient)] = {0, 1};
    } else {
        m[compact(eob)] = {kEob, 0};
    }
    m[compact(kPublishedDctEscape)] = {kEscape, 0};
    return m;
}

using Levels = std::array<std::int16_t, 64>;

// Reads run-level codes from scan index `index` to end of block into `out`.
// A code that is the first of a non-intra block uses `first_map`.
inline bool decode_coefficients(BitCursor& in, const std::map<std::string, RunLevel>* first_map,
                                const std::map<std::string, RunLevel>& map, const ScanOrder& scan,
                                int index, Levels& out) {
    const std::map<std::string, RunLevel>* current = first_map ? first_map : &map;
    for (;;) {
        const std::optional<RunLevel> sym = decode_symbol(*current, in);
        if (!sym) return false;
        current = &map;
        if (sym->run == kEob) return true;
        int run = sym->run;
        int value = sym->level;
        if (run == kEscape) {
            const auto r = in.read(6);
            const auto l = in.read(12);
            if (!r || !l) return false;
            run = *r;
            value = *l >= 2048 ? *l - 4096 : *l;
            if (value == 0 || value == -2048) return false;  // forbidden escape levels
        } else {
            const auto s = in.read(1);
            if (!s) return false;
            if (*s == 1) value = -value;
        }
        index += run;
        if (index > 63) return false;
        out[scan[index]] = static_cast<std::int16_t>(value);
        ++index;
    }
}

// Decodes one intra block: DC size and differential, then coefficients.
inline bool decode_intra_block(BitCursor& in, bool luminance, int intra_vlc_format,
                               const ScanOrder& scan, std::int32_t& predictor, Levels& out) {
    out.fill(0);
    static const auto luma_sizes = code_map(kPublishedB12);
    static const auto chroma_sizes = code_map(kPublishedB13);
    static const auto zero = coefficient_map(kPublishedB14, kPublishedEobTableZero, false);
    static const auto one = coefficient_map(kPublishedB15, kPublishedEobTableOne, false);
    const auto size = decode_symbol(luminance ? luma_sizes : chroma_sizes, in);
    if (!size) return false;
    int diff = 0;
    if (*size > 0) {
        const auto raw = in.read(*size);
        if (!raw) return false;
        // A leading 0 marks a negative differential in one's complement.
        diff = *raw >= (1 << (*size - 1)) ? *raw : *raw - ((1 << *size) - 1);
    }
    predictor += diff;
    out[0] = static_cast<std::int16_t>(predictor);
    return decode_coefficients(in, nullptr, intra_vlc_format == 1 ? one : zero, scan, 1, out);
}

inline bool decode_non_intra_block(BitCursor& in, const ScanOrder& scan, Levels& out) {
    out.fill(0);
    static const auto first = coefficient_map(kPublishedB14, kPublishedEobTableZero, true);
    static const auto rest = coefficient_map(kPublishedB14, kPublishedEobTableZero, false);
    return decode_coefficients(in, &first, rest, scan, 0, out);
}

}  // namespace vomex::vlc_test
