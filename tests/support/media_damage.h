// Damage for the media fixtures, placed by what libavformat reports about the
// file (where each packet of the video lies), never by the reader under test.
#pragma once

#include <string>

namespace vomex::testing {

enum class MediaDamage {
    // 16 bytes XOR-ed, 40 bytes into the picture's coded data.
    flipped_run,
    // The file cut 40 bytes into the picture's coded data.
    truncated_tail,
    // The picture's packet broken: in MPEG-TS a continuity counter skipped
    // (the demuxer marks the packet corrupt), elsewhere 16 bytes of its
    // coded data zeroed from byte 8 on (past the first start code or length
    // prefix, into headers the decoder can't do without).
    corrupt_packet,
    // MPEG-TS only: the start code of the picture's PES packet zeroed, so
    // that the demuxer drops the packet, and the picture, without a word.
    lost_packet,
};

const char* media_damage_name(MediaDamage damage);

// Damages the video packet `packet` (decode order) of the file in place;
// false with a reason on stderr when it can't be found.
bool damage_media_file(const std::string& path, MediaDamage damage, int packet);

}  // namespace vomex::testing
