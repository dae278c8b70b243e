#include "app/terminal_layout.h"

#include <ncurses.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/controls.h"

namespace vomex {
namespace {

struct Labelled {
    std::string_view label;
    int control_id;
};

constexpr std::array<Labelled, 17> kArgumentMarks = {{
    {"ini file", control::kArgIni},
    {"input file", control::kArgInput},
    {"output file", control::kArgOutput},
    {"log file", control::kArgLog},
    {"chapter file", control::kArgChapter},
    {"bitrate", control::kArgBitrate},
    {"max bitrate", control::kArgMaxBitrate},
    {"aspect ratio", control::kArgAspectRatio},
    {"scene ch.", control::kArgScene},
    {"GOP", control::kArgGop},
    {"matrix", control::kArgMatrix},
    {"profile", control::kArgProfile},
    {"frames", control::kArgFrames},
    {"interlaced", control::kArgInterlaced},
    {"TFF/BFF", control::kArgFieldOrder},
    {"dc prec", control::kArgDcPrec},
    {"bias", control::kArgBias},
}};

constexpr std::array<Labelled, 14> kSettings = {{
    {"bitrate", control::kBitrate},
    {"max. bitrate", control::kMaxBitrate},
    {"profile", control::kProfile},
    {"aspect", control::kAspect},
    {"GOP", control::kGop},
    {"scene ch.", control::kSceneChange},
    {"VBV check", control::kVbvCheck},
    {"matrix", control::kMatrix},
    {"dc prec", control::kDcPrec},
    {"scan", control::kScan},
    {"interlaced", control::kInterlaced},
    {"TFF/BFF", control::kFieldOrder},
    {"bias", control::kBias},
    {"chapters", control::kChapters},
}};

constexpr std::array<Labelled, 11> kCountsAndTimes = {{
    {"frames", control::kFramesCoded},
    {"I frames", control::kIFrames},
    {"P frames", control::kPFrames},
    {"B frames", control::kBFrames},
    {"current fps", control::kCurrentFps},
    {"average fps", control::kAverageFps},
    {"time left", control::kTimeLeft},
    {"time used", control::kTimeUsed},
    {"pass 1", control::kPass1Time},
    {"pass 2", control::kPass2Time},
    {"total", control::kTotalTime},
}};

// The bitrate, VBV and GOP column; an identifier of 0 is a heading.
constexpr std::array<Labelled, 11> kRatesVbvGop = {{
    {"current", control::kCurrentBitrate},
    {"minimum", control::kMinimumBitrate},
    {"maximum", control::kMaximumBitrate},
    {"average", control::kAverageBitrate},
    {"VBV", 0},
    {"underflows", control::kVbvUnderflows},
    {"fixed", control::kVbvFixed},
    {"GOP", 0},
    {"length", control::kGopLength},
    {"B frames", control::kGopBFrames},
    {"", control::kGopClosed},
}};

// Column layout of the full screen.
constexpr int kArgumentsX = 0;
constexpr int kArgumentsWidth = 24;
constexpr int kSettingsX = 24;
constexpr int kSettingsWidth = 36;
constexpr int kStatisticsX = 60;
constexpr int kStatisticsWidth = 40;
constexpr int kStatisticsHeight = 13;
constexpr int kPreviewY = 14;
constexpr int kPreviewHeight = 15;
// The status line takes the whole width of the last line: the shutdown
// banner sweeps across it.
constexpr int kStatusLineY = kFullLayoutLines - 1;
constexpr int kProgressY = 23;

void put(int y, int x, std::string_view text, int width) {
    if (width <= 0 || y < 0 || y >= LINES || x >= COLS) return;
    width = std::min(width, COLS - x);
    mvaddnstr(y, x, text.data(), static_cast<int>(std::min<std::size_t>(text.size(), width)));
}

// Long paths keep their end, which names the file.
std::string tail(std::string text, int width) {
    if (width <= 1 || static_cast<int>(text.size()) <= width) return text;
    std::string shown = "<";
    shown.append(text, text.size() - static_cast<std::size_t>(width - 1));
    return shown;
}

std::string trimmed(std::string text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void frame(int y, int x, int height, int width, std::string_view title) {
    mvaddch(y, x, ACS_ULCORNER);
    mvhline(y, x + 1, ACS_HLINE, width - 2);
    mvaddch(y, x + width - 1, ACS_URCORNER);
    mvvline(y + 1, x, ACS_VLINE, height - 2);
    mvvline(y + 1, x + width - 1, ACS_VLINE, height - 2);
    mvaddch(y + height - 1, x, ACS_LLCORNER);
    mvhline(y + height - 1, x + 1, ACS_HLINE, width - 2);
    mvaddch(y + height - 1, x + width - 1, ACS_LRCORNER);
    if (!title.empty()) put(y, x + 2, title, width - 4);
}

// Label on the left, value right-aligned in the field after it.
template <std::size_t N>
void labelled_rows(const StatusWindow& w, const std::array<Labelled, N>& rows, int y, int x,
                   int label_width, int value_width) {
    for (std::size_t i = 0; i < N; ++i) {
        const int row = y + static_cast<int>(i);
        put(row, x, rows[i].label, label_width);
        if (rows[i].control_id == 0) continue;
        const std::string value = trimmed(w.text(rows[i].control_id));
        const int shown = std::min(static_cast<int>(value.size()), value_width);
        put(row, x + label_width + value_width - shown, value, shown);
    }
}

std::string progress_bar(int percent, int width) {
    const int filled = std::clamp(percent, 0, 100) * width / 100;
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    bar.append("]");
    return bar;
}

std::string buttons_line(const StatusWindow& w) {
    std::string line = "[s] ";
    line.append(w.text(control::kSuspendButton)).append("  [q] ");
    line.append(w.text(control::kExitButton)).append("  [a] ");
    line.append(w.text(control::kAboutButton));
    return line;
}

std::string preview_title(const StatusWindow& w) {
    std::string title = " preview [p] ";
    title.append(w.preview_on.load() != 0 ? "on" : "off").append("  zoom [1-5,+,-] ");
    title.append(w.text(control::kZoomField)).append(" ");
    return title;
}

void draw_full(const StatusWindow& w) {
    put(0, 0, kWindowCaption, kSettingsWidth);
    const std::string buttons = buttons_line(w);
    put(0, COLS - static_cast<int>(buttons.size()) - 1, buttons, static_cast<int>(buttons.size()));

    frame(1, kArgumentsX, 19, kArgumentsWidth, " arguments passed ");
    labelled_rows(w, kArgumentMarks, 2, kArgumentsX + 2, 15, 5);

    frame(1, kSettingsX, 4, kSettingsWidth, " files ");
    put(2, kSettingsX + 2, "input", 7);
    put(2, kSettingsX + 9, tail(w.text(control::kInputFile), kSettingsWidth - 11), 99);
    put(3, kSettingsX + 2, "output", 7);
    put(3, kSettingsX + 9, tail(w.text(control::kOutputFile), kSettingsWidth - 11), 99);
    frame(5, kSettingsX, 16, kSettingsWidth, " encoder settings ");
    labelled_rows(w, kSettings, 6, kSettingsX + 2, 14, kSettingsWidth - 18);

    frame(1, kStatisticsX, kStatisticsHeight, kStatisticsWidth,
          trimmed(w.text(control::kStatisticsTitle)).empty()
              ? std::string(" encoding statistics ")
              : w.text(control::kStatisticsTitle) + " ");
    labelled_rows(w, kCountsAndTimes, 2, kStatisticsX + 2, 11, 8);
    labelled_rows(w, kRatesVbvGop, 2, kStatisticsX + 22, 10, 7);

    frame(kPreviewY, kStatisticsX, kPreviewHeight, kStatisticsWidth, preview_title(w));

    const int percent = w.value(control::kProgressBar);
    put(kProgressY - 1, 0, progress_bar(percent, 50) + " " + w.text(control::kProgressPercent),
        kStatisticsX - 1);
    put(kProgressY, 0,
        trimmed(w.text(control::kPassText)) + "    " + trimmed(w.text(control::kFramesToEncode)),
        kStatisticsX - 1);
    put(kStatusLineY, 0, "info", 5);
    put(kStatusLineY, 5, w.text(control::kStatusLine), COLS - 5);
    put(kProgressY + 4, 0, "keys: s suspend/resume, q or Esc exit, a about, p preview, 1-5 zoom",
        kStatisticsX - 1);
}

void draw_compact(const StatusWindow& w) {
    put(0, 0, std::string(kWindowCaption) + "  " + trimmed(w.text(control::kPassText)), COLS);
    const int percent = w.value(control::kProgressBar);
    const int bar = std::max(COLS - 8, 4);
    put(1, 0, progress_bar(percent, bar - 2) + w.text(control::kProgressPercent), COLS);
    put(2, 0,
        "frames " + trimmed(w.text(control::kFramesCoded)) + ", " +
            trimmed(w.text(control::kCurrentFps)) + " fps, " + trimmed(w.text(control::kTimeLeft)) +
            " left",
        COLS);
    const std::string average = trimmed(w.text(control::kAverageBitrate));
    if (!average.empty()) put(3, 0, "average " + average + " kbit/s", COLS);
    put(4, 0, w.text(control::kStatusLine), COLS);
    put(5, 0, buttons_line(w), COLS);
}

// The colour number of one pixel in the palette in use.
int colour_of(Rgb c, PreviewPalette palette) {
    switch (palette) {
        case PreviewPalette::direct:
            return c.r << 16 | c.g << 8 | c.b;
        case PreviewPalette::indexed256:
            return nearest_palette_colour(c);
        case PreviewPalette::basic8:
            return (c.r >= 128 ? COLOR_RED : 0) | (c.g >= 128 ? COLOR_GREEN : 0) |
                   (c.b >= 128 ? COLOR_BLUE : 0);
        case PreviewPalette::none:
            break;
    }
    return 0;
}

Rgb mean(Rgb a, Rgb b) {
    return {static_cast<std::uint8_t>((a.r + b.r) / 2), static_cast<std::uint8_t>((a.g + b.g) / 2),
            static_cast<std::uint8_t>((a.b + b.b) / 2)};
}

}  // namespace

TerminalLayout choose_layout(int columns, int lines) {
    TerminalLayout layout;
    if (columns < kFullLayoutColumns || lines < kFullLayoutLines) {
        layout.compact = true;
        return layout;
    }
    layout.preview_x = kStatisticsX + 1;
    layout.preview_y = kPreviewY + 1;
    layout.preview_columns = kStatisticsWidth - 2;
    layout.preview_rows = kPreviewHeight - 2;
    return layout;
}

void draw_status_window(const StatusWindow& window, const TerminalLayout& layout) {
    if (layout.compact) {
        draw_compact(window);
    } else {
        draw_full(window);
    }
}

void draw_preview_cells(const std::vector<PreviewCell>& cells, const TerminalLayout& layout,
                        PreviewPalette palette, bool utf8) {
    if (palette == PreviewPalette::none || cells.empty()) return;
    for (int r = 0; r < layout.preview_rows; ++r) {
        for (int c = 0; c < layout.preview_columns; ++c) {
            const PreviewCell& cell =
                cells[static_cast<std::size_t>(r * layout.preview_columns + c)];
            int pair = 0;
            if (utf8) {
                pair = alloc_pair(colour_of(cell.top, palette), colour_of(cell.bottom, palette));
            } else {
                const int colour = colour_of(mean(cell.top, cell.bottom), palette);
                pair = alloc_pair(colour, colour);
            }
            if (pair < 0) continue;  // no pair left: the cell stays blank
            attr_set(A_NORMAL, 0, &pair);
            mvaddstr(layout.preview_y + r, layout.preview_x + c, utf8 ? "\u2580" : " ");
        }
    }
    attr_set(A_NORMAL, 0, nullptr);
}

void draw_message_box(std::string_view caption, std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    int width = static_cast<int>(caption.size()) + 6;
    for (std::string_view line : lines) width = std::max(width, static_cast<int>(line.size()) + 4);
    width = std::min(width, COLS);
    const int height = std::min(static_cast<int>(lines.size()) + 2, LINES);
    const int y = std::max((LINES - height) / 2, 0);
    const int x = std::max((COLS - width) / 2, 0);
    for (int row = y; row < y + height; ++row) mvhline(row, x, ' ', width);
    std::string title = " ";
    title.append(caption).append(" ");
    frame(y, x, height, width, title);
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) + 2 < height + 1; ++i) {
        put(y + 1 + static_cast<int>(i), x + 2, lines[i], width - 4);
    }
}

}  // namespace vomex
