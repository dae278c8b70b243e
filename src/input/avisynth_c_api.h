// The part of AviSynth+'s C interface this program uses, declared here from
// the interface's public documentation so that nothing of AviSynth+ is needed
// to build: the value and video-information layouts, the opaque handles, the
// pixel-type bits and the entry points looked up in the loaded library.
// Layouts and calls are those of x86-64 Linux, where the interface has no
// calling-convention decoration.
//
// Reference counting: a Value holding a clip, a Clip handle and a VideoFrame
// each own one reference and must be released exactly once (release_value,
// release_clip, release_video_frame).
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/dynamic_library.h"

namespace vomex::avs {

// Opaque handles owned by the library.
struct Environment;  // AVS_ScriptEnvironment
struct Clip;         // AVS_Clip
struct VideoFrame;   // AVS_VideoFrame

// AVS_Value: a tagged union handed over and returned by value.
struct Value {
    std::int16_t type;  // one of the kValue... characters
    std::int16_t array_size;
    union {
        void* clip;
        char boolean;
        int integer;
        float floating_pt;
        const char* string;
        const Value* array;
        void* function;
        std::int64_t longlong;
        double double_pt;
    } d;
};
static_assert(sizeof(Value) == 16 && offsetof(Value, d) == 8);

inline constexpr std::int16_t kValueClip = 'c';
inline constexpr std::int16_t kValueString = 's';
inline constexpr std::int16_t kValueError = 'e';  // d.string holds the host's message

// AVS_VideoInfo.
struct VideoInfo {
    int width;  // 0: the clip has no video
    int height;
    unsigned fps_numerator;
    unsigned fps_denominator;
    int num_frames;
    int pixel_type;  // kColorSpace... bits
    int audio_samples_per_second;
    int sample_type;
    std::int64_t num_audio_samples;
    int nchannels;
    int image_type;
};
static_assert(sizeof(VideoInfo) == 48 && offsetof(VideoInfo, pixel_type) == 20 &&
              offsetof(VideoInfo, num_audio_samples) == 32);

// Plane selectors of the per-plane frame accessors.
inline constexpr int kPlaneY = 1 << 0;
inline constexpr int kPlaneU = 1 << 1;
inline constexpr int kPlaneV = 1 << 2;

// Pixel-type bits. YV12 and I420 are the planar and YUV bits (0xA0000000)
// with the order of the chroma planes; the sub-sampling and sample-size
// fields are all zero for 2x2 sub-sampled chroma of 8-bit samples.
inline constexpr std::uint32_t kColorSpaceYv12 = 0xA0000008;  // planar, YUV, V plane first
inline constexpr std::uint32_t kColorSpaceI420 = 0xA0000010;  // planar, YUV, U plane first
inline constexpr std::uint32_t kSubWidthField = 0x7;
inline constexpr std::uint32_t kSubHeightField = 0x7 << 8;
inline constexpr std::uint32_t kSampleBitsField = 0x7 << 16;

// True for a planar YUV 4:2:0 clip of 8-bit samples (YV12 or I420). Every bit
// of the YV12 or I420 value must be set, and, because the library also marks
// 4:2:2, 4:4:4 and deeper planar formats with those bits, the sub-sampling and
// sample-size fields must say 4:2:0 and 8 bits.
constexpr bool is_planar_yuv420_8bit(int pixel_type) {
    const auto bits = static_cast<std::uint32_t>(pixel_type);
    const bool designed =
        (bits & kColorSpaceYv12) == kColorSpaceYv12 || (bits & kColorSpaceI420) == kColorSpaceI420;
    return designed && (bits & (kSubWidthField | kSubHeightField | kSampleBitsField)) == 0;
}

// The interface version handed to avs_create_script_environment: the lowest
// the C interface works with (AviSynth+ raises any lower request to it).
inline constexpr int kInterfaceVersion = 6;

// The entry points, each looked up by its exported name (avs_<member>).
struct EntryPoints {
    Environment* (*create_script_environment)(int version) = nullptr;
    void (*delete_script_environment)(Environment* env) = nullptr;
    // The environment's error, nullptr when it has none (a refused creation).
    const char* (*get_error)(Environment* env) = nullptr;
    // The function's result, or an error value; always released.
    Value (*invoke)(Environment* env, const char* name, Value args,
                    const char** arg_names) = nullptr;
    void (*release_value)(Value value) = nullptr;
    // A new clip reference from a clip value.
    Clip* (*take_clip)(Value value, Environment* env) = nullptr;
    void (*release_clip)(Clip* clip) = nullptr;
    // Valid while the clip is held.
    const VideoInfo* (*get_video_info)(Clip* clip) = nullptr;
    // A new frame reference, nullptr when the host failed to produce it.
    VideoFrame* (*get_frame)(Clip* clip, int n) = nullptr;
    void (*release_video_frame)(VideoFrame* frame) = nullptr;
    // Per plane: bytes between row starts (may be negative for a frame stored
    // bottom up), bytes per row, rows, and the first row.
    int (*get_pitch_p)(const VideoFrame* frame, int plane) = nullptr;
    int (*get_row_size_p)(const VideoFrame* frame, int plane) = nullptr;
    int (*get_height_p)(const VideoFrame* frame, int plane) = nullptr;
    const std::uint8_t* (*get_read_ptr_p)(const VideoFrame* frame, int plane) = nullptr;
};

// Looks every entry point up in the loaded library; false, with `entries`
// left empty, when one is missing.
bool look_up_entry_points(const LibraryLoader& loader, void* library, EntryPoints& entries);

}  // namespace vomex::avs
