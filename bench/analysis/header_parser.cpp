#include "analysis/header_parser.h"

namespace vomex::analysis {
namespace {

constexpr std::array<double, 9> kFrameRates = {0,  24000.0 / 1001, 24, 25, 30000.0 / 1001, 30,
                                               50, 60000.0 / 1001, 60};

void parse_sequence_extension(BitReader& r, SequenceParameters& s) {
    r.skip(8);  // profile_and_level_indication
    s.progressive_sequence = r.read_flag();
    if (r.read(2) != 1) r.fail("only 4:2:0 streams can be analysed");
    s.width |= static_cast<int>(r.read(2)) << 12;
    s.height |= static_cast<int>(r.read(2)) << 12;
    r.skip(12 + 1 + 8 + 1);  // bit_rate_extension, marker, vbv_buffer_size_extension, low_delay
    s.frame_rate_extension_n = static_cast<int>(r.read(2));
    s.frame_rate_extension_d = static_cast<int>(r.read(5));
    s.mpeg2 = true;
}

void parse_picture_coding_extension(BitReader& r, PictureParameters& p) {
    for (auto& direction : p.f_code) {
        for (int& f : direction) f = static_cast<int>(r.read(4));
    }
    p.intra_dc_precision = static_cast<int>(r.read(2));
    p.picture_structure = static_cast<int>(r.read(2));
    r.skip(1);  // top_field_first
    p.frame_pred_frame_dct = r.read_flag();
    p.concealment_motion_vectors = r.read_flag();
    p.q_scale_type = static_cast<int>(r.read(1));
    p.intra_vlc_format = r.read_flag();
    p.alternate_scan = r.read_flag();
}

}  // namespace

double SequenceParameters::frame_rate() const {
    if (frame_rate_code <= 0 || frame_rate_code >= static_cast<int>(kFrameRates.size())) return 0;
    return kFrameRates[static_cast<std::size_t>(frame_rate_code)] * (frame_rate_extension_n + 1) /
           (frame_rate_extension_d + 1);
}

void parse_sequence_header(BitReader& r, SequenceParameters& s) {
    s.width = static_cast<int>(r.read(12));
    s.height = static_cast<int>(r.read(12));
    r.skip(4);  // aspect_ratio_information
    s.frame_rate_code = static_cast<int>(r.read(4));
    s.mpeg2 = false;  // until its extension is seen
}

void parse_picture_header(BitReader& r, PictureParameters& p) {
    p = {};
    p.temporal_reference = static_cast<int>(r.read(10));
    p.type = static_cast<int>(r.read(3));
    if (p.type < 1 || p.type > 3) r.fail("picture_coding_type " + std::to_string(p.type));
}

void parse_extension(BitReader& r, SequenceParameters& s, PictureParameters& p) {
    const int id = static_cast<int>(r.read(4));
    if (id == kSequenceExtensionId) parse_sequence_extension(r, s);
    if (id == kPictureCodingExtensionId) parse_picture_coding_extension(r, p);
}

}  // namespace vomex::analysis
