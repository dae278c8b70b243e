#include "config/matrix_tables.h"

namespace vomex {

void build_matrix_tables(const EncoderSettings& settings, QuantTables& tables) {
    tables = build_quant_tables(settings.intra_matrix, settings.non_intra_matrix);
}

void build_floor_matrix_tables(const EncoderSettings& settings, QuantTables& tables) {
    tables = build_quant_tables(settings.intra_matrix, kFlatNonIntraMatrix);
}

}  // namespace vomex
