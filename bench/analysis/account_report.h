// Prints bit accounts of one or more streams side by side, one column per
// stream, per picture type; or as comma-separated values for scripts.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "analysis/bit_account.h"

namespace vomex::analysis {

struct NamedAccount {
    std::string name;
    StreamAccount account;
};

struct ReportOptions {
    bool quantiser_histogram = false;  // share of coded macroblocks at each mquant
};

void print_side_by_side(std::ostream& out, std::span<const NamedAccount> streams,
                        const ReportOptions& options);

// One line per stream, picture type (all, I, P, B) and figure: stream,type,figure,value.
void print_csv(std::ostream& out, std::span<const NamedAccount> streams);

// One line per picture in coding order: its type, bytes, macroblock shares and quantiser.
void print_pictures(std::ostream& out, const NamedAccount& stream);

}  // namespace vomex::analysis
