#include "app/text_wrap.h"

namespace vomex {

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::vector<std::string> wrapped(std::string_view text, int width) {
    std::vector<std::string> lines;
    const std::size_t w = width < 1 ? 1 : static_cast<std::size_t>(width);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t newline = text.find('\n', start);
        std::string_view rest = text.substr(
            start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
        while (rest.size() > w) {
            std::size_t cut = rest.rfind(' ', w);
            const bool at_blank = cut != std::string_view::npos && cut > 0;
            if (!at_blank) cut = w;
            lines.emplace_back(rest.substr(0, cut));
            rest.remove_prefix(at_blank ? cut + 1 : cut);
        }
        lines.emplace_back(rest);
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    return lines;
}

std::string path_tail(std::string_view text, int width) {
    if (width <= 1 || static_cast<int>(text.size()) <= width) return std::string(text);
    std::string shown = "<";
    shown.append(text.substr(text.size() - static_cast<std::size_t>(width - 1)));
    return shown;
}

}  // namespace vomex
