// A whole encoding job run in process, for the tests of complete jobs: the
// setup from a command line, pass 1 and, for two-pass jobs, the intermediate
// pass and pass 2, with the real encoders on a ThreadTeam of the job's
// -threads. The reconstruction of every frame's last coding in the pass that
// writes the stream is captured (a group coded again replaces its pictures),
// and a two-pass job's private statistics file is read through its
// descriptor before pass 2 ends the job and closes it. Header-only: include it from tests that link
// the passes module.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/setup.h"
#include "passes/background_task.h"
#include "passes/encode_job.h"
#include "passes/encoder_picture_coder.h"
#include "passes/frame_analysis.h"
#include "passes/lookahead.h"
#include "passes/pass_fakes.h"
#include "passes/thread_team.h"
#include "support/reference_decoders.h"

namespace vomex::testing {

struct CapturedPicture {
    PictureType type = PictureType::I;
    std::vector<std::uint8_t> planes[3];  // empty for B-pictures, which are never reconstructed
};

// Forwards to the real coder and keeps, for every frame of the encode, the
// reconstruction of its last coding in the last pass.
class ReconstructionCapture final : public PictureCoder {
  public:
    ReconstructionCapture(EncoderPictureCoder& inner, const EncoderSettings& settings)
        : inner_(inner), settings_(settings) {}

    void start_pass(PassIdentity pass, StatsFile* statistics) override {
        inner_.start_pass(pass, statistics);
        writes_stream_ = pass == PassIdentity::second || settings_.pass_count == 1;
        first_frame_ = 0;
        group_frames_ = 0;
        recoding_ = false;
    }
    void begin_group(const GroupStructure& group, std::int64_t first_display,
                     const RecordedPictures* recorded) override {
        if (!recoding_) first_frame_ += group_frames_;
        recoding_ = false;
        group_frames_ = group.n;
        inner_.begin_group(group, first_display, recorded);
    }
    bool encode_group(const GroupStructure& group, GroupCoding& coding, GopBuffer& gop,
                      WorkerGate& gate) override {
        if (!inner_.encode_group(group, coding, gop, gate)) return false;
        if (writes_stream_) {
            for (int k = 0; k < group.n; ++k) capture(group.coded(k));
        }
        return true;
    }
    void keep_anchor(int slot) override { inner_.keep_anchor(slot); }
    void undo_group(int pictures_coded) override {
        recoding_ = true;
        ++recodings;
        inner_.undo_group(pictures_coded);
    }

    std::map<int, CapturedPicture> pictures;  // by frame of the encode
    int recodings = 0;                        // groups coded again, in every pass

  private:
    void capture(const GroupPicture& picture) {
        CapturedPicture& kept = pictures[first_frame_ + picture.display];
        kept.type = picture.type;
        if (picture.type == PictureType::B) return;
        const PictureRecord& record = inner_.records().slot(picture.slot());
        const auto pools = std::as_const(inner_.reconstructed()).pools();
        const std::uint8_t* planes[3] = {pools.y + record.plane_offset_y,
                                         pools.cb + record.plane_offset_cb,
                                         pools.cr + record.plane_offset_cr};
        for (int c = 0; c < 3; ++c) {
            const int size = c == 0 ? settings_.luma_size : settings_.chroma_size;
            kept.planes[c].assign(planes[c], planes[c] + size);
        }
    }

    EncoderPictureCoder& inner_;
    const EncoderSettings& settings_;
    bool writes_stream_ = false;
    int first_frame_ = 0;
    int group_frames_ = 0;
    bool recoding_ = false;
};

// Everything in the file open at `fd`, read without moving its offset.
inline std::vector<std::uint8_t> read_descriptor_bytes(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

class NoWakeup final : public WakeupPoster {
  public:
    void post_wakeup() override {}
};

struct InProcessJob {
    JobSetup setup;
    int setup_status = -1;
    std::string setup_message;
    JobState state;
    RecordingReport sink;
    VbvModel vbv;
    std::vector<std::uint8_t> statistics;  // the pass-1 statistics file of a two-pass job
    std::map<int, CapturedPicture> pictures;
    int recodings = 0;
};

// Runs `vomex arguments...` with its INI file looked for in `folder`.
inline std::unique_ptr<InProcessJob> run_in_process(const std::vector<std::string>& arguments,
                                                    const std::string& folder) {
    auto job = std::make_unique<InProcessJob>();
    JobSetup& setup = job->setup;
    setup.program_folder = folder + "/";
    std::vector<const char*> argv = {"vomex"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    setup.arguments = capture_arguments(static_cast<int>(argv.size()), argv.data());
    SetupStatus status;
    QuietSetup quiet;
    job->setup_status = run_setup(setup, status, quiet);
    job->setup_message = status.message();
    if (job->setup_status != 0) return job;
    const EncoderSettings& s = setup.settings;

    job->state.SourceReadingEnabled.store(1);
    NoWakeup wakeup;
    OpenGate gate;
    WorkerContext worker{job->state, status, wakeup, gate, job->sink};
    FrameAnalysis analysis;
    analysis.set_picture_size(s.width, s.height);
    ThreadTeam team(s.threads, gate);
    LookAhead lookahead(LookAheadLinks{s, setup.kernels, *setup.source, setup.frame_store, analysis,
                                       job->state.SourceReadingEnabled, job->sink, [](int) {}});
    InternalErrorLatch errors;
    EncoderPictureCoder coder(setup, analysis, errors, team);
    ReconstructionCapture capture(coder, s);
    float cpu = 0.0f;
    EncodeJob encode{setup, capture, lookahead, [&cpu] { return cpu += 0.01f; }};
    encode.analysis = &analysis;

    run_pass1_thread(worker, encode);
    if (job->state.JobCommand.load() == kCommandPass2) {
        job->statistics = read_descriptor_bytes(setup.stats.file.get());
        run_pass2_thread(worker, encode);
    }
    job->vbv = encode.vbv;
    job->pictures = std::move(capture.pictures);
    job->recodings = capture.recodings;
    return job;
}

}  // namespace vomex::testing
