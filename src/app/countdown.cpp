#include "app/countdown.h"

#include <algorithm>

#include "app/controls.h"

namespace vomex {

namespace {

void trim_trailing_blanks(std::string& s) {
    const std::size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
}

std::string_view cut_message(std::string_view message) {
    return message.substr(0, std::min(message.size(), kCountdownMessageLimit));
}

}  // namespace

std::string countdown_line(int k, std::string_view message) {
    std::string line = " ( ) ERROR, ";
    line[2] = static_cast<char>('0' + k);
    line.append(cut_message(message));
    trim_trailing_blanks(line);
    return line;
}

std::string error_line(std::string_view text) {
    std::string line = " ERROR, ";
    line.append(text);
    return line;
}

bool ErrorDisplay::countdown(std::string_view message, WorkerGate* gate) {
    job_.ExitState.store(kExitInProgress);
    // Only the status line cuts: the whole text stays for standard error.
    std::string whole = error_line(message);
    trim_trailing_blanks(whole);
    window_.set_text(control::kFullMessage, whole);
    if (pacing_ == DisplayPacing::immediate) {
        status_line(whole);
        return gate == nullptr || gate->pass();
    }
    window_.set_text(control::kJobState, "stopped");
    mark_countdown();
    for (int k = kCountdownSeconds; k >= 1; --k) {
        if (gate != nullptr && !gate->pass()) return false;
        status_line(countdown_line(k, message));
        clock_.sleep_ms(1000);
    }
    return gate == nullptr || gate->pass();
}

void ErrorDisplay::mark_countdown() {
    window_.set_value(control::kCountdownOn, 1);
}

void ErrorDisplay::status_line(std::string_view text) {
    window_.set_text(control::kStatusLine, text);
}

bool ErrorDisplay::pause_ms(int milliseconds, WorkerGate* gate) {
    if (pacing_ == DisplayPacing::timed) clock_.sleep_ms(milliseconds);
    return gate == nullptr || gate->pass();
}

}  // namespace vomex
