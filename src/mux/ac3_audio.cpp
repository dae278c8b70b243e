/*
 * Turns one demuxed audio stream into AC-3 packets stamped in 90 kHz units, covering a fixed time
 * range. Work is pulled by next(): each pass reads one packet, decodes it, resamples it and lays
 * the samples on an output clock counted in samples, then encodes whatever whole frames the fifo
 * holds. Gaps in the time stamps become silence, and overlaps or samples outside the range are
 * dropped. Two counters tie the stages together: timeline_ is the position after the last sample
 * queued, encoded_ the position of the next sample to encode, and their difference is what the
 * fifo holds.
 */
#include "mux/ac3_audio.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

#include "input/libav_handles.h"
#include "io/encode_error.h"
#include "mux/audio_plan.h"

namespace vomex {
namespace {

// One tick per sample, so encoder time stamps are plain sample counts.
constexpr AVRational kSampleBase = {1, kDvdAudioRate};
// Time stamps off the samples' own count by less than this are taken as
// jitter (containers round them), not as a gap or an overlap.
constexpr std::int64_t kJitterSamples = kDvdAudioRate / 100;

}  // namespace

Ac3Audio::Ac3Audio(AudioDemuxer& demuxer, int stream_index, const AudioWindow& window, int channels,
                   std::int64_t bit_rate)
    : demuxer_(demuxer), index_(stream_index), window_(window), decoder_(demuxer, stream_index) {
    // The end of the range on the sample clock: 10 seconds of video give 480000.
    end_ = std::llround(window.video_seconds * kDvdAudioRate);
    open_encoder(channels, bit_rate);
    decoded_ = av_frame_alloc();
    frame_ = av_frame_alloc();
    if (decoded_ == nullptr || frame_ == nullptr) fail("memory", AVERROR(ENOMEM));
}

Ac3Audio::~Ac3Audio() {
    av_frame_free(&decoded_);
    av_frame_free(&frame_);
    av_audio_fifo_free(fifo_);
    swr_free(&resampler_);
    avcodec_free_context(&encoder_);
    avcodec_parameters_free(&parameters_);
}

// Throws, so callers carry on after a call without checking anything again.
void Ac3Audio::fail(const char* step, int code) const {
    throw write_failure("can't encode audio stream " + std::to_string(index_) + " of " +
                        demuxer_.path() + " (" + step + "): " + libav_error_text(code));
}

void Ac3Audio::open_encoder(int channels, std::int64_t bit_rate) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
    if (codec == nullptr) fail("no AC-3 encoder", AVERROR_ENCODER_NOT_FOUND);
    encoder_ = avcodec_alloc_context3(codec);
    if (encoder_ == nullptr) fail("encoder", AVERROR(ENOMEM));
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = kDvdAudioRate;
    encoder_->bit_rate = bit_rate;
    encoder_->time_base = kSampleBase;
    av_channel_layout_default(&encoder_->ch_layout, channels);
    if (const int code = avcodec_open2(encoder_, codec, nullptr); code < 0) fail("encoder", code);
    parameters_ = avcodec_parameters_alloc();
    if (parameters_ == nullptr) fail("encoder", AVERROR(ENOMEM));
    // Copied only after the encoder is open, because opening fills in fields such as the frame
    // size; the fifo below needs frame_size for the same reason.
    avcodec_parameters_from_context(parameters_, encoder_);
    // Room for four encoder frames to begin with; av_audio_fifo_write enlarges the fifo when more
    // is queued.
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, encoder_->frame_size * 4);
    if (fifo_ == nullptr) fail("encoder", AVERROR(ENOMEM));
}

// The resampler is made for the first decoded frame's layout and rate.
void Ac3Audio::take_decoded(const AVFrame& frame) {
    if (resampler_ == nullptr) {
        AVChannelLayout in_layout{};
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in_layout, frame.ch_layout.nb_channels);
        } else {
            av_channel_layout_copy(&in_layout, &frame.ch_layout);
        }
        // Slowed audio is resampled to more samples than 48 kHz gives and
        // played at 48 kHz.
        const int out_rate = static_cast<int>(std::lround(kDvdAudioRate * window_.stretch));
        // A stretch of 1.25 asks for 60000 samples per source second, which last 1.25 seconds when
        // played at 48 kHz.
        const int code = swr_alloc_set_opts2(
            &resampler_, &encoder_->ch_layout, AV_SAMPLE_FMT_FLTP, out_rate, &in_layout,
            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in_layout);
        if (code < 0) fail("resampler", code);
        if (const int init = swr_init(resampler_); init < 0) fail("resampler", init);
    }
    const std::int64_t stamp = frame.best_effort_timestamp;
    // An upper bound that includes samples the resampler still holds from earlier calls; the real
    // number is what swr_convert returns.
    const int room = swr_get_out_samples(resampler_, frame.nb_samples);
    std::vector<float> planes(static_cast<std::size_t>(std::max(room, 1)) *
                              encoder_->ch_layout.nb_channels);
    std::vector<std::uint8_t*> pointers(static_cast<std::size_t>(encoder_->ch_layout.nb_channels));
    for (std::size_t c = 0; c < pointers.size(); ++c) {
        // The planes lie one after another in a single buffer, each max(room, 1) samples long.
        pointers[c] = reinterpret_cast<std::uint8_t*>(planes.data() + c * std::max(room, 1));
    }
    const int count =
        swr_convert(resampler_, pointers.data(), room,
                    const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    if (count < 0) fail("resampler", count);
    // A frame without a time stamp follows directly on the samples before it.
    std::int64_t position = timeline_;
    if (stamp != AV_NOPTS_VALUE) {
        const double seconds =
            window_.seconds(static_cast<double>(stamp) * av_q2d(demuxer_.stream(index_).time_base));
        position = std::llround(seconds * kDvdAudioRate);
    }
    place(pointers.data(), count, position);
}

// Lays `count` samples that belong at `position` on the clock.
void Ac3Audio::place(const std::uint8_t* const* data, int count, std::int64_t position) {
    // The first samples set the origin of both counters, so a late start shows up in the first
    // packet's time stamp and not as leading silence. A negative position starts at 0 and its
    // early samples are cut below.
    if (!started_) {
        started_ = true;
        timeline_ = encoded_ = std::max<std::int64_t>(position, 0);
    }
    // With timeline_ at 48000, a position of 48300 is within the 480 samples of jitter and is
    // simply appended, while 48960 first gets 960 samples of silence.
    const std::int64_t gap = position - timeline_;
    int offset = 0;
    if (gap > kJitterSamples) {
        write_silence(std::min(gap, end_ - timeline_));
    } else if (gap < -kJitterSamples || position < 0) {
        // An overlap, or samples before the range's first frame.
        offset = static_cast<int>(std::min<std::int64_t>(count, timeline_ - position));
        cut_ += offset;
    }
    // Measured after any silence was written, since that has moved timeline_ closer to the end.
    const std::int64_t room = end_ - timeline_;
    const int kept = static_cast<int>(std::clamp<std::int64_t>(count - offset, 0, room));
    cut_ += count - offset - kept;
    append(data, offset, kept);
}

void Ac3Audio::write_silence(std::int64_t count) {
    if (count <= 0) return;
    const int channels = encoder_->ch_layout.nb_channels;
    std::vector<float> zeros(4096, 0.0f);
    // Every channel points at the same block of zeros, which is enough because append only reads
    // from it.
    std::vector<const std::uint8_t*> pointers(static_cast<std::size_t>(channels),
                                              reinterpret_cast<const std::uint8_t*>(zeros.data()));
    while (count > 0) {
        const int n = static_cast<int>(std::min<std::int64_t>(count, 4096));
        append(pointers.data(), 0, n);
        silence_ += n;
        count -= n;
    }
}

void Ac3Audio::append(const std::uint8_t* const* data, int offset, int count) {
    if (count <= 0) return;
    const int channels = encoder_->ch_layout.nb_channels;
    std::vector<void*> pointers(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        // The offset is in samples, and a float sample takes 4 bytes.
        pointers[static_cast<std::size_t>(c)] =
            const_cast<std::uint8_t*>(data[c]) + static_cast<std::ptrdiff_t>(offset) * 4;
    }
    if (av_audio_fifo_write(fifo_, pointers.data(), count) < count) {
        fail("buffer", AVERROR(ENOMEM));
    }
    // Advancing here, for sound and silence alike, keeps timeline_ in step with the fifo's
    // contents.
    timeline_ += count;
}

void Ac3Audio::read_more() {
    PacketHandle packet(demuxer_.next(index_));
    decoder_.send(packet.get());
    // An empty packet marks the end of the input. It is still handed to the decoder first, so that
    // the loop below can collect the frames held back.
    if (!packet) input_ended_ = true;
    while (decoder_.receive(decoded_)) {
        take_decoded(*decoded_);
        av_frame_unref(decoded_);
    }
    // The resampler is still null when no frame was ever decoded.
    if (input_ended_ && resampler_ != nullptr) {
        // What the resampler still holds.
        const int channels = encoder_->ch_layout.nb_channels;
        std::vector<float> planes(4096 * static_cast<std::size_t>(channels));
        std::vector<std::uint8_t*> pointers(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c)
            pointers[c] = reinterpret_cast<std::uint8_t*>(planes.data() + c * 4096);
        const int count = swr_convert(resampler_, pointers.data(), 4096, nullptr, 0);
        // Passing timeline_ as the position makes the gap zero, so the tail joins on without
        // silence or a cut.
        if (count > 0) place(pointers.data(), count, timeline_);
    }
}

// Sends whole frames from the fifo to the encoder; at the end, the range is
// padded with silence and the last frame completed with it.
void Ac3Audio::encode_ready(bool flush) {
    const int size = encoder_->frame_size;
    if (flush) {
        // Nothing was ever decoded, so the whole range is filled with silence from 0.
        if (!started_) timeline_ = encoded_ = 0;
        write_silence(end_ - timeline_);
        // For 480000 samples from 0 and frames of 1536, 768 are left over and another 768 complete
        // the last frame.
        const int partial = av_audio_fifo_size(fifo_) % size;
        if (partial != 0) {
            write_silence(size - partial);
            silence_ -= size - partial;  // past the range: not a gap
        }
    }
    while (av_audio_fifo_size(fifo_) >= size) {
        // The frame is reused: its old buffer must be released, and its format, layout and size
        // set again, before av_frame_get_buffer allocates.
        av_frame_unref(frame_);
        frame_->nb_samples = size;
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = kDvdAudioRate;
        av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
        if (const int code = av_frame_get_buffer(frame_, 0); code < 0) fail("encoder", code);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), size);
        frame_->pts = encoded_;
        encoded_ += size;
        if (const int code = avcodec_send_frame(encoder_, frame_); code < 0) fail("encoder", code);
        receive_packets();
    }
    if (flush) {
        // A null frame puts the encoder into draining, so the call below runs until the
        // end-of-stream code.
        avcodec_send_frame(encoder_, nullptr);
        receive_packets();
        flushed_ = true;
    }
}

void Ac3Audio::receive_packets() {
    PacketHandle packet(av_packet_alloc());
    if (!packet) fail("encoder", AVERROR(ENOMEM));
    for (;;) {
        const int code = avcodec_receive_packet(encoder_, packet.get());
        // Both codes are normal ends: the encoder wants more input, or it has been drained.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
        if (code < 0) fail("encoder", code);
        TimedPacket out;
        out.bytes.assign(packet->data, packet->data + packet->size);
        // A frame of 1536 samples lasts 2880 ticks at 90 kHz.
        out.pts = av_rescale_q(packet->pts, kSampleBase, AVRational{1, 90000});
        out.dts = out.pts;
        out.duration = av_rescale_q(packet->duration, kSampleBase, AVRational{1, 90000});
        out.key = true;
        ready_.push_back(std::move(out));
        av_packet_unref(packet.get());
    }
}

bool Ac3Audio::next(TimedPacket& packet) {
    // One read may complete no frame, hence the loop; it ends because the flush sets flushed_.
    while (ready_.empty() && !flushed_) {
        // Once the range is full, the rest of the input is left unread.
        if (input_ended_ || timeline_ >= end_) {
            encode_ready(true);
        } else {
            read_more();
            encode_ready(false);
        }
    }
    if (ready_.empty()) return false;
    packet = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

}  // namespace vomex
