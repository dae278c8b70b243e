/*
 * Applies DVD-Video's limits in two separate ways. hold_to_dvd_limits changes the settings and
 * writes warnings to the notes; its steps build on each other, with the maximum bitrate settled
 * before the average, both before the minimum, and the quantizer mode before the VBV check.
 * dvd_guard_warnings leaves the settings alone and runs five guard functions, which append their
 * messages to one vector that gets the common lead at the end.
 */
#include "config/dvd_guard.h"

#include <algorithm>
#include <array>

#include "config/display_cadence.h"
#include "config/dvd_target.h"
#include "config/settings_derivation.h"

namespace vomex {
namespace {

struct PictureSize {
    int width;
    int height;
};

// Every picture size DVD-Video carries, PAL then NTSC.
constexpr std::array<PictureSize, 8> kDvdPictureSizes = {{
    {720, 576},
    {704, 576},
    {352, 576},
    {352, 288},
    {720, 480},
    {704, 480},
    {352, 480},
    {352, 240},
}};

// The codes count the bits above 8, so 3 stands for 11 bits and 2 for 10.
constexpr int kElevenBitDcCode = 3;
constexpr int kTenBitDcCode = 2;

std::string kbit(std::int32_t bits) {
    return std::to_string(bits / 1000) + " kbit/s";
}

// Width and height must match as a pair, so 352x240 passes and 720x240 does not. Which system the
// size belongs to is checked separately, against the frame rate.
bool is_dvd_size(int width, int height) {
    return std::any_of(kDvdPictureSizes.begin(), kDvdPictureSizes.end(), [&](const PictureSize& p) {
        return p.width == width && p.height == height;
    });
}

// The system whose rate the stream has; nullptr for a rate of neither.
const DvdSystemLimits* system_of_rate(int frame_rate_code) {
    for (const DvdSystemLimits& system : kDvdSystems) {
        if (system.frame_rate_code == frame_rate_code) return &system;
    }
    return nullptr;
}

// Whether the maximum bitrate is in force: every mode but the plain quantizer.
bool max_bitrate_used(const EncoderSettings& s) {
    // cq_mode counts only in a one-pass job; with two passes the maximum applies even if the flag
    // is set.
    return !(s.pass_count == 1 && s.cq_mode);
}

void guard_picture(const EncoderSettings& s, std::vector<std::string>& out) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    if (!is_dvd_size(s.width, s.height)) {
        out.push_back(size +
                      " is not a DVD-Video picture size (720, 704 or 352 x 576 or 480, or "
                      "352x288 or 352x240); -dvd pal or -dvd ntsc scales it");
        // A size that no system carries gets this one message; the comparison with the frame
        // rate's system would add nothing.
        return;
    }
    const DvdSystemLimits* system = system_of_rate(s.frame_rate_code);
    // The width needs no test here, because the size has already matched the table as a pair. What
    // remains is a height of one system at the rate of the other. A rate of neither system is left
    // to guard_rate.
    if (system != nullptr && s.height != system->height && s.height != system->small_height) {
        out.push_back(size + " is not a " + std::string(system->name) +
                      " picture size, but the frame rate is " + std::string(system->name) + "'s");
    }
}

void guard_rate(const EncoderSettings& s, std::vector<std::string>& out) {
    if (system_of_rate(s.frame_rate_code) != nullptr) return;
    const std::string rate = frame_rate_text(s.frame_rate);
    if (s.frame_rate_code == kFilmFrameRateCode) {
        out.push_back("23.976 fps is a DVD-Video rate only with -pulldown");
        return;
    }
    out.push_back("a frame rate of " + rate +
                  " fps is not a DVD-Video rate (25, 29.97, or 23.976 with -pulldown); "
                  "-dvd pal or -dvd ntsc takes it or says what to do");
}

void guard_group(const EncoderSettings& s, std::vector<std::string>& out) {
    // A pulldown group's fields have their own warning.
    if (s.gop_auto || s.pulldown) return;
    const DvdSystemLimits* system = system_of_rate(s.frame_rate_code);
    // Without a known system there is no length to compare with, and guard_rate has already warned
    // about the rate.
    if (system == nullptr || s.gop_length <= system->longest_gop_frames) return;
    // Each frame shows two fields when there is no pulldown, so a group of 24 frames is reported
    // as 48 fields.
    out.push_back("-gop " + std::to_string(s.gop_length) + " shows " +
                  std::to_string(2 * s.gop_length) + " fields per group, above the " +
                  std::string(system->name) + " DVD limit of " +
                  std::to_string(system->longest_gop_frames) + " frames (" +
                  std::to_string(2 * system->longest_gop_frames) + " fields)");
}

void guard_rates(const EncoderSettings& s, std::vector<std::string>& out) {
    if (max_bitrate_used(s) && s.max_bitrate > kDvdMaxBitrate) {
        out.push_back("-maxbitrate " + kbit(s.max_bitrate) + " is above DVD-Video's " +
                      kbit(kDvdMaxBitrate) + ", more than a DVD player reads in time");
    }
    // Only jobs of two or more passes are compared here, with the same condition as in
    // hold_to_dvd_limits.
    if (s.pass_count >= 2 && s.bitrate > s.max_bitrate) {
        out.push_back("-b " + kbit(s.bitrate) + " is above -maxbitrate " + kbit(s.max_bitrate) +
                      ": the stream will average just under " + kbit(s.max_bitrate) + ", not " +
                      kbit(s.bitrate));
    }
    // The two buffer warnings exclude each other: the plain quantizer mode gets its own text even
    // when vbv_check is off as well.
    if (s.pass_count == 1 && s.cq_mode) {
        out.push_back(
            "*CQ codes without the maximum-bitrate check, so the stream may break the VBV "
            "buffer its header promises; *CQ_MAXBITRATE keeps it");
    } else if (!s.vbv_check) {
        out.push_back(
            "*NOVBV codes without the VBV check, so the stream may break the buffer "
            "its header promises");
    }
}

void guard_fields(const EncoderSettings& s, std::vector<std::string>& out) {
    const std::string& order = s.source_field_order;
    if (s.interlaced || s.pulldown || order.empty() || order == "progressive") return;
    // Any order text other than "BFF" that gets this far is advised as top field first.
    const char* option = order == "BFF" ? "-interlaced -bff" : "-interlaced -tff";
    out.push_back("the source is interlaced (" + order +
                  ") but coded progressive, which mixes its fields; " + option + " codes it as " +
                  "it is");
}

}  // namespace

// Expects pass_count, pulldown, the bitrates and the quantizer mode to be filled in already, since
// each limit is chosen from them.
void hold_to_dvd_limits(EncoderSettings& s, SetupNotes& notes) {
    const DvdSystemLimits& system = dvd_limits(s.dvd);
    const std::string dvd = s.dvd == DvdSystem::ntsc ? "-dvd ntsc" : "-dvd pal";
    // A maximum the user did not give is replaced without a warning, as no request is being
    // overridden.
    if (!s.max_bitrate_given) {
        s.max_bitrate = kDvdMaxBitrate;
    } else if (s.max_bitrate > kDvdMaxBitrate) {
        notes.warn("-maxbitrate " + kbit(s.max_bitrate) + " is above DVD-Video's " +
                   kbit(kDvdMaxBitrate) + ", " + kbit(kDvdMaxBitrate) + " used");
        s.max_bitrate = kDvdMaxBitrate;
    }
    // Compared with the maximum as just limited: -b 12000 with -maxbitrate 15000 first brings the
    // maximum down to 9800 and then the average to 9800.
    if (s.pass_count >= 2 && s.bitrate > s.max_bitrate) {
        notes.warn("-b " + kbit(s.bitrate) + " is above the maximum of " + kbit(s.max_bitrate) +
                   ", " + kbit(s.max_bitrate) + " used");
        s.bitrate = s.max_bitrate;
    }
    // Has to follow both limits above, or the minimum would be derived from bitrates that are no
    // longer in use.
    s.min_bitrate = minimum_bitrate(s.bitrate, s.max_bitrate);

    // Under pulldown the limit is in film frames, 14 of which show 35 fields. An automatic group
    // length is left as it is.
    const int longest = s.pulldown ? kPulldownLongestGroup : system.longest_gop_frames;
    if (!s.gop_auto && s.gop_length > longest) {
        notes.warn("-gop " + std::to_string(s.gop_length) + " is longer than " + dvd + " allows, " +
                   std::to_string(longest) + " used");
        s.gop_length = longest;
    }
    if (s.pass_count == 1 && s.cq_mode) {
        // to_string writes six decimals and four characters are kept, so 4.5 is shown as 4.50 and
        // 12.5 as 12.5.
        notes.warn(dvd + " codes *CQ " + std::to_string(s.cq_quant).substr(0, 4) +
                   " with the maximum-bitrate check, as *CQ_MAXBITRATE");
        s.cq_mode = false;
        s.cq_mbr_mode = true;
        // The quantizer value moves along with the mode, so the job keeps the quality that was
        // asked for as its starting point.
        s.cq_mbr_quant = s.cq_quant;
        // The plain quantizer mode has no VBV check; the new mode has one.
        s.vbv_check = true;
    }
    // A job just switched from the plain quantizer mode has the check on by now, so it does not
    // get this second warning.
    if (!s.vbv_check) {
        notes.warn(dvd + " keeps the VBV check on, *NOVBV not used");
        s.vbv_check = true;
    }
    if (s.dc_precision_code == kElevenBitDcCode) {
        notes.warn(dvd + " codes intra DC precision in 10 bits, not 11");
        s.dc_precision_code = kTenBitDcCode;
    }
    // Overwrites the earlier value: the tools go on even if nobody asked for them, and only a
    // refusal keeps them off.
    s.quality_tools = !s.quality_tools_refused;
}

// The order of the calls is the order of the messages. An empty result means that none of the
// guards objected.
std::vector<std::string> dvd_guard_warnings(const EncoderSettings& s) {
    std::vector<std::string> out;
    guard_picture(s, out);
    guard_rate(s, out);
    guard_group(s, out);
    guard_rates(s, out);
    guard_fields(s, out);
    for (std::string& warning : out) warning.insert(0, kDvdGuardLead);
    return out;
}

}  // namespace vomex
