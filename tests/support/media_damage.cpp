/*
 * Damages one video packet of a finished file in place. The demuxer first gives the packet's
 * position and opening bytes, and a search for those bytes then finds where the coded data really
 * starts, past the container's headers. The edit is made on a copy of the whole file in memory,
 * which is written back only as the last step, so a failure before that leaves the file as it was.
 */
#include "media_damage.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "media_fixtures.h"
#include "reference_decoders.h"

namespace vomex::testing {
namespace {

// Both the start of the flipped run and the length of picture data left after truncation.
constexpr std::int64_t kIntoPicture = 40;
// Past a start code or a length prefix, into the headers behind it.
constexpr std::int64_t kHeaderStart = 8;
// Serves twice: as the length of the damaged run and as the longest packet prefix kept for the
// search.
constexpr std::size_t kRunBytes = 16;
constexpr std::size_t kTsPacket = 188;

bool fail(const std::string& what) {
    std::fprintf(stderr, "damage: %s\n", what.c_str());
    return false;
}

// The packet's first bytes as the demuxer hands them out, and where the
// demuxer says the packet lies.
struct PacketStart {
    std::int64_t pos = -1;
    std::vector<std::uint8_t> head;
};

// Counts video packets from 0 in the order av_read_frame returns them. The loop runs only while
// found.pos is negative, so the caller must pass a fresh PacketStart.
bool find_packet(const std::string& path, int wanted, PacketStart& found) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    const int video = avformat_find_stream_info(format, nullptr) < 0
                          ? -1
                          : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    int seen = 0;
    while (video >= 0 && found.pos < 0 && av_read_frame(format, packet) >= 0) {
        // The order of the tests matters: seen advances for video packets only, and it advances
        // even when the packet's position is unknown, so numbering does not shift.
        if (packet->stream_index == video && seen++ == wanted && packet->pos >= 0) {
            found.pos = packet->pos;
            found.head.assign(
                packet->data,
                packet->data + std::min<int>(packet->size, static_cast<int>(kRunBytes)));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return found.pos >= 0;
}

// Where the packet's coded data starts in the file: its first bytes, searched
// for from where the demuxer says it lies (past the container's headers).
std::int64_t coded_data_offset(const std::vector<std::uint8_t>& file, const PacketStart& start) {
    // A position past the end is clamped, which leaves an empty range to search.
    const auto from = file.begin() + std::min<std::int64_t>(start.pos, file.size());
    const auto at = std::search(from, file.end(), start.head.begin(), start.head.end());
    return at == file.end() ? -1 : at - file.begin();
}

// Skips the continuity counter of the MPEG-TS packet after the one holding
// `offset`, of the same PID.
bool break_continuity(std::vector<std::uint8_t>& file, std::int64_t offset) {
    // Rounds down to the start of the 188-byte packet: offset 1000 gives 5 * 188 = 940. The sync
    // byte 0x47 tested next confirms that packets are aligned from the start of the file.
    const std::size_t holding = static_cast<std::size_t>(offset) / kTsPacket * kTsPacket;
    if (file[holding] != 0x47) return false;
    // The PID has 13 bits: the low five of byte 1, then all of byte 2. Bytes 0x41 0x00 give 0x100.
    const int pid = ((file[holding + 1] & 0x1f) << 8) | file[holding + 2];
    for (std::size_t p = holding + kTsPacket; p + kTsPacket <= file.size(); p += kTsPacket) {
        if ((((file[p + 1] & 0x1f) << 8) | file[p + 2]) != pid) continue;
        // The counter is the low four bits and wraps at 16; the flags above it are kept. For
        // example, 0x1f becomes 0x11.
        file[p + 3] = static_cast<std::uint8_t>((file[p + 3] & 0xf0) | ((file[p + 3] + 2) & 0x0f));
        return true;
    }
    return false;
}

// Zeroes the PES start code in the MPEG-TS packet holding `offset`, before it.
bool drop_pes_start(std::vector<std::uint8_t>& file, std::int64_t offset) {
    const std::size_t holding = static_cast<std::size_t>(offset) / kTsPacket * kTsPacket;
    // Walks backwards, so the start code nearest the picture is taken. The lower bound keeps start
    // behind the four-byte packet header: with holding at 940, the last position tried is 944.
    for (std::size_t at = static_cast<std::size_t>(offset); at >= holding + 4 + 4; --at) {
        const std::size_t start = at - 4;
        if (file[start] == 0 && file[start + 1] == 0 && file[start + 2] == 1 &&
            (file[start + 3] & 0xf0) == 0xe0) {
            std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(start), 4, std::uint8_t{0});
            return true;
        }
    }
    return false;
}

}  // namespace

const char* media_damage_name(MediaDamage damage) {
    switch (damage) {
        case MediaDamage::flipped_run:
            return "flipped run";
        case MediaDamage::truncated_tail:
            return "truncated tail";
        case MediaDamage::corrupt_packet:
            return "corrupt packet";
        case MediaDamage::lost_packet:
            break;
    }
    return "lost packet";
}

bool damage_media_file(const std::string& path, MediaDamage damage, int packet) {
    PacketStart start;
    if (!find_packet(path, packet, start)) return fail("no video packet " + std::to_string(packet));
    std::vector<std::uint8_t> file = read_file_bytes(path);
    const std::int64_t coded = coded_data_offset(file, start);
    // Leaves room for the furthest edit, bytes 40 to 55 of the picture, with at least one byte
    // after it. The zeroed run, bytes 8 to 23, is covered by the same test.
    if (coded < 0 || coded + kIntoPicture + static_cast<std::int64_t>(kRunBytes) >=
                         static_cast<std::int64_t>(file.size())) {
        return fail("packet " + std::to_string(packet) + " not found in the file's bytes");
    }
    const auto at = static_cast<std::size_t>(coded);
    switch (damage) {
        case MediaDamage::flipped_run:
            // XOR with a nonzero value changes every byte of the run, whatever it held.
            for (std::size_t i = 0; i < kRunBytes; ++i) file[at + kIntoPicture + i] ^= 0xA5;
            break;
        case MediaDamage::truncated_tail:
            file.resize(at + kIntoPicture);
            break;
        case MediaDamage::corrupt_packet:
            // The container is told by the file name's ending, not by its content.
            if (path.ends_with(".ts")) {
                if (!break_continuity(file, coded)) return fail("no continuity counter to skip");
            } else {
                std::fill_n(file.begin() + coded + kHeaderStart, kRunBytes, std::uint8_t{0});
            }
            break;
        case MediaDamage::lost_packet:
            if (!drop_pes_start(file, coded)) return fail("no PES start code before the picture");
            break;
    }
    return write_bytes(path, file);
}

}  // namespace vomex::testing
