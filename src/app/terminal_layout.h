// The status window's layout on a character terminal, drawn with ncurses on
// the terminal view's thread. The full layout needs 100 x 30 cells and grows
// with the terminal: wider settings and statistics panes, a larger preview,
// more room for the job's state, the last warning and the keys, which wrap
// rather than being cut. A smaller terminal gets a compact layout with the
// progress, the speed, the time left, the state, the last warning and the
// status line, every figure shown from the start.
#pragma once

#include <string_view>
#include <vector>

#include "app/status_window.h"
#include "app/terminal_preview.h"

namespace vomex {

inline constexpr int kFullLayoutColumns = 100;
inline constexpr int kFullLayoutLines = 30;

// How preview colours reach the terminal.
enum class PreviewPalette { none, basic8, indexed256, direct };

// Where the panes of the full layout go, in cells, for a terminal of at least
// kFullLayoutColumns x kFullLayoutLines.
struct FullGeometry {
    int columns = kFullLayoutColumns;
    int lines = kFullLayoutLines;
    int arguments_width = 0;
    int settings_x = 0;
    int settings_width = 0;
    int statistics_x = 0;
    int statistics_width = 0;
    int statistics_height = 0;
    int preview_y = 0;
    int preview_height = 0;
};

FullGeometry full_geometry(int columns, int lines);

struct TerminalLayout {
    bool compact = false;
    // The preview area in cells; no preview in the compact layout.
    int preview_x = 0;
    int preview_y = 0;
    int preview_columns = 0;
    int preview_rows = 0;
    FullGeometry full;
};

TerminalLayout choose_layout(int columns, int lines);

// Every frame, label and text of the window (all but the preview picture).
void draw_status_window(const StatusWindow& window, const TerminalLayout& layout);

// The preview cells, an upper-half block per cell (or, without UTF-8, a blank
// in the mean colour of its two pixels).
void draw_preview_cells(const std::vector<PreviewCell>& cells, const TerminalLayout& layout,
                        PreviewPalette palette, bool utf8);

// A box in the middle of the screen: the caption in its frame, the text
// (lines split at '\n') inside.
void draw_message_box(std::string_view caption, std::string_view text);

}  // namespace vomex
