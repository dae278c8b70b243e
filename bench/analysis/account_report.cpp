#include "analysis/account_report.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace vomex::analysis {
namespace {

enum class Format { count, decimal1, decimal2, percent };

// One figure of a picture type, with an optional share in percent beside it.
struct Figure {
    std::string key;  // for the comma-separated output
    std::string label;
    double value = 0;
    Format format = Format::count;
    double share = NAN;  // NaN: none
};

constexpr std::array<const char*, 4> kTypeNames = {"all pictures", "I-pictures", "P-pictures",
                                                   "B-pictures"};
constexpr std::array<const char*, 4> kTypeKeys = {"all", "I", "P", "B"};

double ratio(double a, double b) {
    return b != 0 ? a / b : 0;
}
double percent(double a, double b) {
    return 100 * ratio(a, b);
}

double stream_kbps(const StreamAccount& a) {
    return ratio(static_cast<double>(a.stream_bytes) * 8 * a.frame_rate,
                 static_cast<double>(a.pictures.size())) /
           1000;
}

void add_category_figures(std::vector<Figure>& f, const TypeTotals& t) {
    const auto total = static_cast<double>(t.total_bits());
    for (int c = 0; c < kBitCategories; ++c) {
        const auto category = static_cast<BitCategory>(c);
        const auto bits = static_cast<double>(t.bits[static_cast<std::size_t>(c)]);
        std::string key = category_name(category);
        for (char& ch : key) {
            if (ch == ' ' || ch == '/' || ch == '+' || ch == '-') ch = '_';
        }
        std::string label = "  ";
        label += category_name(category);
        f.push_back({"bytes_" + key, label, ratio(bits / 8, t.pictures), Format::decimal1,
                     percent(bits, total)});
    }
}

void add_macroblock_figures(std::vector<Figure>& f, const TypeTotals& t) {
    const MacroblockCounts& m = t.macroblocks;
    const auto total = static_cast<double>(m.total);
    const auto coded = static_cast<double>(m.coded());
    const double inter = coded - static_cast<double>(m.intra);
    const double predicted = static_cast<double>(m.forward + m.backward + m.bidirectional);
    const auto bits = [&](BitCategory c) {
        return static_cast<double>(t.bits[static_cast<std::size_t>(c)]);
    };
    f.push_back(
        {"mb_skipped", "skipped", percent(static_cast<double>(m.skipped), total), Format::percent});
    f.push_back(
        {"mb_intra", "intra", percent(static_cast<double>(m.intra), total), Format::percent});
    f.push_back(
        {"mb_forward", "forward", percent(static_cast<double>(m.forward), total), Format::percent});
    f.push_back({"mb_backward", "backward", percent(static_cast<double>(m.backward), total),
                 Format::percent});
    f.push_back({"mb_bidirectional", "bi-predicted",
                 percent(static_cast<double>(m.bidirectional), total), Format::percent});
    f.push_back({"mb_no_motion", "zero vector, no MC (P)",
                 percent(static_cast<double>(m.no_motion), total), Format::percent});
    f.push_back({"skippable_coded", "coded but skippable",
                 percent(static_cast<double>(m.skippable_coded), total), Format::percent});
    f.push_back({"inter_with_coefficients", "inter MBs with coefficients",
                 percent(static_cast<double>(m.with_coefficients - m.intra), inter),
                 Format::percent});
    f.push_back({"blocks_per_coded_mb", "coded blocks per coded MB",
                 ratio(static_cast<double>(m.coded_blocks), coded), Format::decimal2});
    f.push_back({"mean_quantiser_code", "mean quantiser_scale_code",
                 ratio(static_cast<double>(m.quantiser_code_sum), coded), Format::decimal2});
    f.push_back({"mean_mquant", "mean mquant", ratio(static_cast<double>(m.mquant_sum), coded),
                 Format::decimal2});
    f.push_back({"quantiser_changes", "quantiser changes per picture",
                 ratio(static_cast<double>(m.quantiser_changes), t.pictures), Format::decimal1});
    f.push_back({"field_motion", "field/dual-prime motion MBs",
                 percent(static_cast<double>(m.field_motion), coded), Format::percent});
    f.push_back({"field_dct", "field DCT MBs", percent(static_cast<double>(m.field_dct), coded),
                 Format::percent});
    f.push_back({"vector_bits_per_mc_mb", "vector bits per MC MB",
                 ratio(bits(BitCategory::motion_vectors), predicted), Format::decimal1});
    f.push_back({"mean_vector_length", "mean |x|+|y| per vector",
                 ratio(static_cast<double>(m.vector_length_sum),
                       static_cast<double>(m.vector_components) / 2),
                 Format::decimal2});
    f.push_back({"zero_vector_differences", "vector components = predictor",
                 percent(static_cast<double>(m.zero_vector_components),
                         static_cast<double>(m.vector_components)),
                 Format::percent});
    // Coefficient codes apart from end of block, whose cost depends on the table and block count.
    const auto per_coefficient = [](double bits, double eob_bits, double coefficients) {
        return ratio(bits - eob_bits, coefficients);
    };
    const auto intra_eob = static_cast<double>(m.intra_end_of_block_bits);
    const auto non_intra_eob = static_cast<double>(m.non_intra_end_of_block_bits);
    f.push_back({"intra_ac_per_picture", "intra AC coefficients/picture",
                 ratio(static_cast<double>(m.intra_ac_coefficients), t.pictures),
                 Format::decimal1});
    f.push_back({"intra_ac_bits_per_coefficient", "  bits per coefficient (no EOB)",
                 per_coefficient(bits(BitCategory::intra_ac), intra_eob,
                                 static_cast<double>(m.intra_ac_coefficients)),
                 Format::decimal2});
    f.push_back({"intra_eob_share", "  end of block in intra AC bits",
                 percent(intra_eob, bits(BitCategory::intra_ac)), Format::percent});
    f.push_back({"non_intra_per_picture", "non-intra coefficients/picture",
                 ratio(static_cast<double>(m.non_intra_coefficients), t.pictures),
                 Format::decimal1});
    f.push_back({"non_intra_bits_per_coefficient", "  bits per coefficient (no EOB)",
                 per_coefficient(bits(BitCategory::non_intra_coefficients), non_intra_eob,
                                 static_cast<double>(m.non_intra_coefficients)),
                 Format::decimal2});
    f.push_back({"non_intra_eob_share", "  end of block in non-intra bits",
                 percent(non_intra_eob, bits(BitCategory::non_intra_coefficients)),
                 Format::percent});
    f.push_back({"escapes_per_picture", "escapes per picture",
                 ratio(static_cast<double>(m.escapes), t.pictures), Format::decimal1});
}

std::vector<Figure> type_figures(const StreamAccount& a, int type) {
    const TypeTotals t = type_totals(a, type);
    const TypeTotals all = type_totals(a, 0);
    std::vector<Figure> f;
    f.push_back({"pictures", "pictures", static_cast<double>(t.pictures), Format::count});
    f.push_back(
        {"mean_bytes", "mean bytes per picture",
         ratio(static_cast<double>(t.total_bits()) / 8, t.pictures), Format::count,
         percent(static_cast<double>(t.total_bits()), static_cast<double>(all.total_bits()))});
    f.push_back({"bits_section", "bytes per picture by category:", NAN, Format::count});
    add_category_figures(f, t);
    f.push_back({"macroblocks_section", "macroblocks (% of all MBs):", NAN, Format::count});
    add_macroblock_figures(f, t);
    return f;
}

std::string format_value(double v, Format format) {
    if (std::isnan(v)) return "";
    char text[32];
    switch (format) {
        case Format::count:
            std::snprintf(text, sizeof text, "%.0f", v);
            break;
        case Format::decimal1:
            std::snprintf(text, sizeof text, "%.1f", v);
            break;
        case Format::decimal2:
            std::snprintf(text, sizeof text, "%.2f", v);
            break;
        case Format::percent:
            std::snprintf(text, sizeof text, "%.1f %%", v);
            break;
    }
    return text;
}

std::string cell(const Figure& f) {
    std::string text = format_value(f.value, f.format);
    if (!std::isnan(f.share)) {
        char share[24];
        std::snprintf(share, sizeof share, "%7.1f %%", f.share);
        text += share;
    }
    return text;
}

constexpr int kLabelWidth = 32;
constexpr int kColumnWidth = 22;

void print_row(std::ostream& out, const std::string& label, const std::vector<std::string>& cells) {
    char text[64];
    std::snprintf(text, sizeof text, "%-*s", kLabelWidth, label.c_str());
    out << text;
    for (const std::string& c : cells) {
        std::snprintf(text, sizeof text, "%*s", kColumnWidth, c.c_str());
        out << text;
    }
    out << '\n';
}

void print_histogram(std::ostream& out, std::span<const NamedAccount> streams, int type) {
    std::vector<TypeTotals> totals;
    for (const NamedAccount& s : streams) totals.push_back(type_totals(s.account, type));
    out << "  mquant distribution (% of coded MBs):\n";
    for (int q = 1; q <= kMaxMquant; ++q) {
        bool used = false;
        std::vector<std::string> cells;
        for (const TypeTotals& t : totals) {
            const auto n =
                static_cast<double>(t.macroblocks.mquant_histogram[static_cast<std::size_t>(q)]);
            used = used || n > 0;
            cells.push_back(format_value(percent(n, static_cast<double>(t.macroblocks.coded())),
                                         Format::percent));
        }
        if (used) print_row(out, "    mquant " + std::to_string(q), cells);
    }
}

}  // namespace

void print_side_by_side(std::ostream& out, std::span<const NamedAccount> streams,
                        const ReportOptions& options) {
    std::vector<std::string> names;
    for (const NamedAccount& s : streams) {
        const StreamAccount& a = s.account;
        char text[160];
        std::snprintf(text, sizeof text,
                      "%dx%d %s, %zu pictures at %.3f fps, %lld bytes, %.1f kbit/s", a.width,
                      a.height, a.progressive_sequence ? "progressive" : "interlaced",
                      a.pictures.size(), a.frame_rate, static_cast<long long>(a.stream_bytes),
                      stream_kbps(a));
        char column[16];
        std::snprintf(column, sizeof column, "[%zu]", names.size() + 1);
        names.emplace_back(column);
        out << names.back() << ' ' << s.name << ": " << text << '\n';
    }
    for (int type = 0; type <= 3; ++type) {
        out << '\n';
        print_row(out, kTypeNames[static_cast<std::size_t>(type)], names);
        std::vector<std::vector<Figure>> figures;
        for (const NamedAccount& s : streams) figures.push_back(type_figures(s.account, type));
        for (std::size_t k = 0; k < figures.front().size(); ++k) {
            std::vector<std::string> cells;
            for (const auto& f : figures) cells.push_back(cell(f[k]));
            print_row(out, figures.front()[k].label, cells);
        }
        if (options.quantiser_histogram) print_histogram(out, streams, type);
    }
}

void print_csv(std::ostream& out, std::span<const NamedAccount> streams) {
    out << "stream,type,figure,value\n";
    for (const NamedAccount& s : streams) {
        for (int type = 0; type <= 3; ++type) {
            for (const Figure& f : type_figures(s.account, type)) {
                if (std::isnan(f.value)) continue;
                const std::string prefix =
                    s.name + "," + kTypeKeys[static_cast<std::size_t>(type)] + ",";
                out << prefix << f.key << ',' << f.value << '\n';
                if (!std::isnan(f.share)) out << prefix << f.key << "_share," << f.share << '\n';
            }
        }
    }
}

void print_pictures(std::ostream& out, const NamedAccount& stream) {
    out << "# " << stream.name
        << "\n# coding_index type temporal_reference bytes skipped intra forward backward bi "
           "no_motion mean_mquant coef_bytes vector_bytes\n";
    int index = 0;
    for (const PictureAccount& p : stream.account.pictures) {
        const MacroblockCounts& m = p.macroblocks;
        const auto bits = [&](BitCategory c) { return p.bits[static_cast<std::size_t>(c)]; };
        const std::int64_t coefficients = bits(BitCategory::intra_dc) +
                                          bits(BitCategory::intra_ac) +
                                          bits(BitCategory::non_intra_coefficients);
        char text[200];
        std::snprintf(text, sizeof text,
                      "%d %c %d %lld %lld %lld %lld %lld %lld %lld %.2f %lld %lld\n", index++,
                      "?IPB"[p.type], p.temporal_reference,
                      static_cast<long long>(p.total_bits() / 8), static_cast<long long>(m.skipped),
                      static_cast<long long>(m.intra), static_cast<long long>(m.forward),
                      static_cast<long long>(m.backward), static_cast<long long>(m.bidirectional),
                      static_cast<long long>(m.no_motion),
                      ratio(static_cast<double>(m.mquant_sum), static_cast<double>(m.coded())),
                      static_cast<long long>(coefficients / 8),
                      static_cast<long long>(bits(BitCategory::motion_vectors) / 8));
        out << text;
    }
}

}  // namespace vomex::analysis
