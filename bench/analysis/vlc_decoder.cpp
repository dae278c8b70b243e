#include "analysis/vlc_decoder.h"

#include <stdexcept>
#include <string>

namespace vomex::analysis {

VlcDecoder::VlcDecoder(std::span<const VlcSymbol> symbols) : lookup_(1u << kLookupBits) {
    for (const VlcSymbol& s : symbols) {
        if (s.code.length == 0 || s.code.length > kLookupBits) {
            throw std::logic_error("code length outside 1 ... 16");
        }
        const int free_bits = kLookupBits - s.code.length;
        const std::uint32_t first = std::uint32_t{s.code.value} << free_bits;
        for (std::uint32_t k = 0; k < (1u << free_bits); ++k) {
            Entry& e = lookup_[first + k];
            if (e.length != 0) throw std::logic_error("codes of one table overlap");
            e = {s.value, s.code.length};
        }
    }
}

int VlcDecoder::decode(BitReader& reader, const char* what) const {
    const Entry& e = lookup_[reader.peek(kLookupBits)];
    if (e.length == 0) reader.fail(std::string("no ") + what + " code");
    reader.skip(e.length);
    return e.value;
}

}  // namespace vomex::analysis
