#include "input/libav_error_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <unordered_set>

#include "input/libav_handles.h"

namespace vomex {
namespace {

// A damaged file can log a message per macroblock: the first ones say where.
constexpr std::size_t kMessagesKept = 16;

struct Registry {
    std::mutex mutex;
    std::unordered_set<LibavErrorLog*> logs;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// The opaque pointer of a context of ours (a format or codec context), or of
// the context that a smaller one (a demuxer's or decoder's private state)
// names as its parent.
void* owner_of(void* context) {
    for (int depth = 0; depth < 3 && context != nullptr; ++depth) {
        const AVClass* av_class = *static_cast<const AVClass* const*>(context);
        if (av_class == nullptr) return nullptr;
        if (av_class == avcodec_get_class()) return static_cast<AVCodecContext*>(context)->opaque;
        if (av_class == avformat_get_class()) {
            return static_cast<AVFormatContext*>(context)->opaque;
        }
        if (av_class->parent_log_context_offset == 0) return nullptr;
        context = *reinterpret_cast<void**>(static_cast<char*>(context) +
                                            av_class->parent_log_context_offset);
    }
    return nullptr;
}

void log_callback(void* context, int level, const char* format, va_list arguments) {
    if (level <= AV_LOG_ERROR && context != nullptr) {
        if (void* owner = owner_of(context)) {
            char text[512];
            va_list copy;
            va_copy(copy, arguments);
            std::vsnprintf(text, sizeof text, format, copy);
            va_end(copy);
            std::string message(text);
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
                message.pop_back();
            }
            // A decoder's messages name it ("h264: ..."); a demuxer's are about
            // the file itself.
            if (*static_cast<const AVClass* const*>(context) == avcodec_get_class()) {
                const AVCodecContext& codec = *static_cast<const AVCodecContext*>(context);
                message = std::string(avcodec_get_name(codec.codec_id)) + ": " + message;
            }
            Registry& r = registry();
            std::lock_guard lock(r.mutex);
            const auto found = r.logs.find(static_cast<LibavErrorLog*>(owner));
            if (found != r.logs.end()) (*found)->add(std::move(message));
        }
    }
    av_log_default_callback(context, level, format, arguments);
}

// Set again by every watch: a caller elsewhere in the process (a test's
// reference decoder) may have put its own callback in between.
void install_callback() {
    av_log_set_callback(log_callback);
}

}  // namespace

LibavErrorLog::LibavErrorLog() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.logs.insert(this);
}

LibavErrorLog::~LibavErrorLog() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.logs.erase(this);
}

void LibavErrorLog::watch(AVFormatContext& context) {
    context.opaque = this;
    install_callback();
}

void LibavErrorLog::watch(AVCodecContext& context) {
    context.opaque = this;
    install_callback();
}

void LibavErrorLog::add(std::string text) {
    std::lock_guard lock(mutex_);
    ++count_;
    if (kept_.size() < kMessagesKept) kept_.push_back(std::move(text));
}

int LibavErrorLog::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::string LibavErrorLog::message(int index) const {
    std::lock_guard lock(mutex_);
    if (kept_.empty()) return {};
    const std::size_t at = std::min(static_cast<std::size_t>(std::max(index, 0)), kept_.size() - 1);
    return kept_[at];
}

}  // namespace vomex
