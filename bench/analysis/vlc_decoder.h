// Table-driven decoding of the variable-length codes of ISO/IEC 13818-2
// Annex B. The decoders are built from the encoder's own code tables, so a
// code the encoder can write is exactly a code the analysis can read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/bit_reader.h"
#include "coding/vlc_tables.h"

namespace vomex::analysis {

// One code of a table and the value it stands for.
struct VlcSymbol {
    VlcCode code;
    int value = 0;
};

// Prefix codes of at most 16 bits, decoded by one look-up of the next 16 bits.
class VlcDecoder {
  public:
    explicit VlcDecoder(std::span<const VlcSymbol> symbols);

    // Consumes one code and returns its value; fails on a bit string that
    // starts no code of the table.
    int decode(BitReader& reader, const char* what) const;

  private:
    static constexpr int kLookupBits = 16;
    struct Entry {
        std::int32_t value = 0;
        std::uint8_t length = 0;  // 0: no code starts with these bits
    };
    std::vector<Entry> lookup_;
};

// Symbols of a table indexed by the value it codes (entries of length 0 are absent).
template <std::size_t N>
std::vector<VlcSymbol> indexed_symbols(const std::array<VlcCode, N>& table) {
    std::vector<VlcSymbol> symbols;
    for (std::size_t v = 0; v < N; ++v) {
        if (table[v].length > 0) symbols.push_back({table[v], static_cast<int>(v)});
    }
    return symbols;
}

}  // namespace vomex::analysis
