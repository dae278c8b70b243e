#include "input/decoder_messages.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vomex {

void silence_decoder_library_messages() {
    av_log_set_level(AV_LOG_QUIET);
}

}  // namespace vomex
