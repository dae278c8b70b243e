// Test doubles for the pass drivers: a status report that remembers values, an
// always-open gate, groups of fixed shape and a picture coder that writes a
// recognisable fixed-size picture.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/setup_report.h"
#include "io/bit_writer.h"
#include "passes/group_source.h"
#include "passes/job_state.h"
#include "passes/picture_coder.h"
#include "passes/status_report.h"

namespace vomex::testing {

// Every report in order, and the typed values of the last ones.
class RecordingReport : public StatusReport {
  public:
    void pass_started(PassKind kind, int frames) override {
        passes.push_back(kind);
        events.push_back("pass " + std::to_string(static_cast<int>(kind)) + " " +
                         std::to_string(frames));
    }
    void group_finished(const GroupReport& group) override { groups.push_back(group); }
    void intermediate_progress(int percent) override {
        events.push_back("progress " + std::to_string(percent));
    }
    void pass_finished(int pass, int seconds) override {
        pass_seconds[pass] = seconds;
        events.push_back("time " + std::to_string(pass));
    }
    void encode_finished(int seconds) override { total_seconds = seconds; }
    void status_message(std::string_view text) override { messages.emplace_back(text); }
    bool fatal_error(std::string_view message) override {
        errors.emplace_back(message);
        return true;
    }
    bool preview_on() const override { return preview_switched_on; }
    void preview_picture(const PreviewPicture& picture) override {
        previews.push_back({picture.y, picture.width, picture.height});
    }

    const GroupReport& last_group() const { return groups.back(); }

    struct PreviewCall {
        const std::uint8_t* y;
        int width;
        int height;
    };

    std::vector<std::string> events;
    std::vector<PassKind> passes;
    std::vector<GroupReport> groups;
    std::map<int, int> pass_seconds;
    int total_seconds = -1;
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    bool preview_switched_on = false;
    std::vector<PreviewCall> previews;
};

// A setup report nobody reads.
class QuietSetup : public SetupReport {
  public:
    void settings_in_effect(const EncoderSettings&) override {}
    void preview_requested() override {}
    void status_message(std::string_view) override {}
};

// Passed by every thread of a team at once, so the count is atomic.
class OpenGate : public WorkerGate {
  public:
    bool pass() override { return passes_left.fetch_sub(1) > 0; }
    std::atomic<int> passes_left = 1 << 30;
};

// Groups of a fixed length and B-count over `frames` frames; the first is closed.
class FixedGroups : public GroupSource {
  public:
    FixedGroups(int frames, int n, int m) : frames_(frames), n_(n), m_(m) {}
    void prepare() override {
        left_ = frames_;
        closed_ = true;
    }
    GroupDecision next_group() override {
        const int n = std::min(n_, left_);
        left_ -= n;
        return {n, m_, closed_, false};
    }
    void group_coded(int slot) override {
        closed_ = false;
        anchors.push_back(slot);
    }
    std::vector<int> anchors;

  private:
    int frames_, n_, m_, left_ = 0;
    bool closed_ = true;
};

// Writes `bytes_per_picture` bytes whose first byte is the picture type.
class ScriptedCoder : public SerialPictureCoder {
  public:
    explicit ScriptedCoder(GopBuffer& gop, int bytes_per_picture = 10)
        : gop_(gop), bytes_(bytes_per_picture) {}
    void begin_group(const GroupStructure& group, std::int64_t first_display,
                     const RecordedPictures*) override {
        groups.push_back(group.n);
        group_starts.push_back(first_display);
    }
    void encode_picture(const GroupPicture& picture, float quant, float /*lambda_scale*/) override {
        align_to_byte(gop_);
        for (int i = 0; i < bytes_; ++i)
            put_bits(gop_, i == 0 ? coding_type_code(picture.type) : 0xAA, 8);
        coded.push_back(picture);
        quants.push_back(quant);
    }
    void keep_anchor(int slot) override { anchors.push_back(slot); }

    std::vector<int> groups;
    std::vector<std::int64_t> group_starts;  // the first display index of each coding
    std::vector<GroupPicture> coded;
    std::vector<float> quants;
    std::vector<int> anchors;

  private:
    GopBuffer& gop_;
    int bytes_;
};

// What a test coder saw: every coding of every group, re-codings included.
struct CodedPicture {
    PictureType type;
    float quant;
    std::int32_t bits;
    float lambda_scale = 1.0f;
};
struct RecordedGroup {
    int group;
    std::vector<CodedPicture> pictures;
    std::int32_t group_bits = 0;  // the GOP buffer's bits after the last picture
    GroupMatrices matrices = GroupMatrices::stream;
};

class CodingLog {
  public:
    // The last coding of each group: what the stream holds.
    std::vector<RecordedGroup> accepted() const {
        std::vector<RecordedGroup> out;
        for (const RecordedGroup& c : codings) {
            if (!out.empty() && out.back().group == c.group) {
                out.back() = c;
            } else {
                out.push_back(c);
            }
        }
        return out;
    }
    int codings_of(int group) const {
        return static_cast<int>(
            std::count_if(codings.begin(), codings.end(),
                          [group](const RecordedGroup& c) { return c.group == group; }));
    }

    // Codings whose matrices, quantizers and lambda scales are those of the
    // coding of the same group just before: a coder asked for one codes the
    // same bits again.
    int repeated_codings() const {
        int repeated = 0;
        for (std::size_t i = 1; i < codings.size(); ++i) {
            const RecordedGroup& a = codings[i - 1];
            const RecordedGroup& b = codings[i];
            repeated +=
                a.group == b.group && a.matrices == b.matrices &&
                std::equal(a.pictures.begin(), a.pictures.end(), b.pictures.begin(),
                           b.pictures.end(), [](const auto& x, const auto& y) {
                               return x.quant == y.quant && x.lambda_scale == y.lambda_scale;
                           });
        }
        return repeated;
    }

    std::vector<RecordedGroup> codings;
};

}  // namespace vomex::testing
