#include "app/terminal_layout.h"

#include <ncurses.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/controls.h"
#include "app/text_wrap.h"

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

constexpr std::array<Labelled, 12> kCountsAndTimes = {{
    {"frames", control::kFramesCoded},
    {"I frames", control::kIFrames},
    {"P frames", control::kPFrames},
    {"B frames", control::kBFrames},
    {"current fps", control::kCurrentFps},
    {"average fps", control::kAverageFps},
    {"time left", control::kTimeLeft},
    {"job left", control::kJobTimeLeft},
    {"time used", control::kTimeUsed},
    {"pass 1", control::kPass1Time},
    {"pass 2", control::kPass2Time},
    {"total", control::kTotalTime},
}};

// The bitrate, VBV and GOP column; an identifier of 0 is a heading.
constexpr std::array<Labelled, 12> kRatesVbvGop = {{
    {"kbit/s", 0},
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
    {"type", control::kGopClosed},
}};

constexpr int kArgumentsWidth = 22;
constexpr int kArgumentsHeight = 19;
constexpr int kFilesHeight = 4;
constexpr int kSettingsLabelWidth = 12;
// Inside a frame: the border and one blank on each side.
constexpr int kFramePadding = 4;

void put(int y, int x, std::string_view text, int width) {
    if (width <= 0 || y < 0 || y >= LINES || x >= COLS) return;
    width = std::min(width, COLS - x);
    mvaddnstr(y, x, text.data(), static_cast<int>(std::min<std::size_t>(text.size(), width)));
}

// Lines from row y on, at most max_rows of them; returns the rows used.
int put_wrapped(int y, int x, std::string_view text, int width, int max_rows) {
    const std::vector<std::string> lines = wrapped(text, width);
    const int rows = std::min(static_cast<int>(lines.size()), max_rows);
    for (int i = 0; i < rows; ++i) put(y + i, x, lines[static_cast<std::size_t>(i)], width);
    return rows;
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

// The settings, a value too long for its row continued on the rows below;
// returns the rows used.
int settings_rows(const StatusWindow& w, int y, int x, int width) {
    int row = y;
    const int value_width = width - kSettingsLabelWidth;
    for (const Labelled& setting : kSettings) {
        put(row, x, setting.label, kSettingsLabelWidth);
        const std::string value = trimmed(w.text(setting.control_id));
        if (static_cast<int>(value.size()) <= value_width) {
            put(row, x + width - static_cast<int>(value.size()), value, value_width);
            ++row;
        } else {
            row += put_wrapped(row, x + kSettingsLabelWidth, value, value_width, 3);
        }
    }
    return row - y;
}

std::string progress_bar(int percent, int width) {
    width = std::max(width, 1);
    const int filled = std::clamp(percent, 0, 100) * width / 100;
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    bar.append("]");
    return bar;
}

// The bar and the percentage, zero before the first group.
std::string progress_line(const StatusWindow& w, int width) {
    const std::string percent = w.text(control::kProgressPercent);
    return progress_bar(w.value(control::kProgressBar), width - 8) + " " +
           (percent.empty() ? std::string("  0%") : percent);
}

bool countdown_on(const StatusWindow& w) {
    return w.value(control::kCountdownOn) != 0;
}

std::string buttons_line(const StatusWindow& w) {
    if (countdown_on(w)) return "any key to close";
    std::string line = "[s] ";
    line.append(w.text(control::kSuspendButton)).append("  [q] ");
    line.append(w.text(control::kExitButton)).append("  [a] ");
    line.append(w.text(control::kAboutButton));
    return line;
}

std::string keys_line(const StatusWindow& w) {
    if (countdown_on(w)) return "keys: any key to close";
    return "keys: s suspend/resume, q or Esc exit, a about, p preview, 1-5 zoom";
}

std::string preview_title(const StatusWindow& w) {
    std::string title = " preview [p] ";
    title.append(w.preview_on.load() != 0 ? "on" : "off").append("  zoom [1-5,+,-] ");
    title.append(w.text(control::kZoomField)).append(" ");
    return title;
}

// A figure that no pass has set yet reads 0 rather than blank.
std::string figure(const StatusWindow& w, int control_id, std::string_view empty = "0") {
    const std::string value = trimmed(w.text(control_id));
    return value.empty() ? std::string(empty) : value;
}

std::string state_line(const StatusWindow& w) {
    std::string line = "state: " + figure(w, control::kJobState, "starting");
    line.append(", job time left ").append(figure(w, control::kJobTimeLeft, "0:00:00"));
    return line;
}

std::string warning_line(const StatusWindow& w) {
    const std::string warning = trimmed(w.text(control::kLastWarning));
    return warning.empty() ? std::string() : "warning: " + warning;
}

void draw_files_and_settings(const StatusWindow& w, const FullGeometry& g, int& bottom) {
    const int x = g.settings_x;
    const int inner = g.settings_width - kFramePadding;
    frame(1, x, kFilesHeight, g.settings_width, " files ");
    put(2, x + 2, "input", 7);
    put(2, x + 9, path_tail(w.text(control::kInputFile), inner - 7), inner - 7);
    put(3, x + 2, "output", 7);
    put(3, x + 9, path_tail(w.text(control::kOutputFile), inner - 7), inner - 7);
    const int top = 1 + kFilesHeight;
    const int rows = settings_rows(w, top + 1, x + 2, inner);
    frame(top, x, rows + 2, g.settings_width, " encoder settings ");
    bottom = std::max(bottom, top + rows + 2);
}

void draw_statistics(const StatusWindow& w, const FullGeometry& g) {
    const std::string title = trimmed(w.text(control::kStatisticsTitle));
    frame(1, g.statistics_x, g.statistics_height, g.statistics_width,
          " " + (title.empty() ? std::string("encoding statistics") : title) + " ");
    // Two columns sharing the room: counts and times, then bitrates, VBV and GOP.
    // At the narrowest: 11 + 8 for a label and a time, 10 + 6 for a label
    // and "closed"; wider panes share the room between the two.
    const int inner = g.statistics_width - kFramePadding;
    const int left = 19 + (inner - 36) / 2;
    labelled_rows(w, kCountsAndTimes, 2, g.statistics_x + 2, 11, left - 11);
    labelled_rows(w, kRatesVbvGop, 2, g.statistics_x + 2 + left + 1, 10, inner - left - 11);
    frame(g.preview_y, g.statistics_x, g.preview_height, g.statistics_width, preview_title(w));
}

// Below the panes on the left: progress, pass, state, the last warning and
// the keys, each wrapped to the room there is.
void draw_job_lines(const StatusWindow& w, const FullGeometry& g, int top) {
    const int width = g.statistics_x - 1;
    const int last = g.lines - 2;
    int row = top;
    put(row++, 0, progress_line(w, width), width);
    row += put_wrapped(row, 0,
                       figure(w, control::kPassText, "-") + "    " +
                           figure(w, control::kFramesToEncode, "0  frames"),
                       width, last - row);
    row += put_wrapped(row, 0, state_line(w), width, last - row);
    const std::vector<std::string> keys = wrapped(keys_line(w), width);
    const int key_rows = std::min(static_cast<int>(keys.size()), std::max(last + 1 - row, 0));
    const std::string warning = warning_line(w);
    if (!warning.empty()) put_wrapped(row, 0, warning, width, last + 1 - key_rows - row);
    for (int i = 0; i < key_rows; ++i) {
        put(last + 1 - key_rows + i, 0, keys[static_cast<std::size_t>(i)], width);
    }
}

void draw_full(const StatusWindow& w, const FullGeometry& g) {
    put(0, 0, kWindowCaption, g.settings_x + g.settings_width);
    const std::string buttons = buttons_line(w);
    put(0, COLS - static_cast<int>(buttons.size()) - 1, buttons, static_cast<int>(buttons.size()));

    frame(1, 0, kArgumentsHeight, g.arguments_width, " arguments passed ");
    labelled_rows(w, kArgumentMarks, 2, 2, 13, g.arguments_width - kFramePadding - 13);
    int bottom = 1 + kArgumentsHeight;
    draw_files_and_settings(w, g, bottom);
    draw_statistics(w, g);
    draw_job_lines(w, g, bottom);

    // The status line takes the whole width of the last line: the shutdown
    // banner sweeps across it.
    put(g.lines - 1, 0, "info", 5);
    put(g.lines - 1, 5, w.text(control::kStatusLine), COLS - 5);
}

// The number alone of a "250  frames" text.
std::string first_word(const std::string& text) {
    return text.substr(0, text.find(' '));
}

void draw_compact(const StatusWindow& w) {
    int row = 0;
    put(row++, 0, std::string(kWindowCaption) + "  " + figure(w, control::kJobState, "starting"),
        COLS);
    put(row++, 0, progress_line(w, COLS), COLS);
    row += put_wrapped(row, 0,
                       figure(w, control::kPassText, "-") + ": frames " +
                           figure(w, control::kFramesCoded) + " of " +
                           first_word(figure(w, control::kFramesToEncode)) + ", " +
                           figure(w, control::kCurrentFps) + " fps, job time left " +
                           figure(w, control::kJobTimeLeft, "0:00:00"),
                       COLS, 2);
    row += put_wrapped(row, 0,
                       "I " + figure(w, control::kIFrames) + ", P " + figure(w, control::kPFrames) +
                           ", B " + figure(w, control::kBFrames) + ", average fps " +
                           figure(w, control::kAverageFps) + ", time used " +
                           figure(w, control::kTimeUsed, "0:00:00"),
                       COLS, 2);
    row += put_wrapped(row, 0,
                       "bitrate kbit/s: current " + figure(w, control::kCurrentBitrate, "-") +
                           ", average " + figure(w, control::kAverageBitrate, "-") + ", maximum " +
                           figure(w, control::kMaximumBitrate, "-"),
                       COLS, 2);
    const std::string warning = warning_line(w);
    if (!warning.empty()) row += put_wrapped(row, 0, warning, COLS, 3);
    row += put_wrapped(row, 0, trimmed(w.text(control::kStatusLine)), COLS, 2);
    put_wrapped(row, 0, buttons_line(w), COLS, 1);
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

// The settings pane takes a third of the room beyond 100 columns, the
// statistics and the preview the rest; the preview takes every line below
// the statistics.
FullGeometry full_geometry(int columns, int lines) {
    FullGeometry g;
    g.columns = std::max(columns, kFullLayoutColumns);
    g.lines = std::max(lines, kFullLayoutLines);
    const int extra = g.columns - kFullLayoutColumns;
    g.arguments_width = kArgumentsWidth;
    g.settings_x = kArgumentsWidth;
    g.settings_width = 38 + extra / 3;
    g.statistics_x = g.settings_x + g.settings_width;
    g.statistics_width = g.columns - g.statistics_x;
    g.statistics_height = static_cast<int>(kCountsAndTimes.size()) + 2;
    g.preview_y = 1 + g.statistics_height;
    g.preview_height = g.lines - 1 - g.preview_y;
    return g;
}

TerminalLayout choose_layout(int columns, int lines) {
    TerminalLayout layout;
    if (columns < kFullLayoutColumns || lines < kFullLayoutLines) {
        layout.compact = true;
        return layout;
    }
    layout.full = full_geometry(columns, lines);
    layout.preview_x = layout.full.statistics_x + 1;
    layout.preview_y = layout.full.preview_y + 1;
    layout.preview_columns = layout.full.statistics_width - 2;
    layout.preview_rows = layout.full.preview_height - 2;
    return layout;
}

void draw_status_window(const StatusWindow& window, const TerminalLayout& layout) {
    if (layout.compact) {
        draw_compact(window);
    } else {
        draw_full(window, layout.full);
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
