#include "app/terminal_view.h"

#include <langinfo.h>
#include <ncurses.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/controls.h"
#include "app/terminal_layout.h"
#include "app/terminal_preview.h"
#include "app/text_wrap.h"

namespace vomex {
namespace {

constexpr int kKeyPollMs = 100;  // also the shortest time between two redraws
constexpr int kEscape = 27;
constexpr int kEscapeDelayMs = 25;

bool colour_term_is_direct() {
    const char* colour_term = std::getenv("COLORTERM");
    if (colour_term == nullptr) return false;
    const std::string_view v = colour_term;
    return v == "truecolor" || v == "24bit";
}

}  // namespace

struct TerminalStatusView::Screen {
    SCREEN* screen = nullptr;
    PreviewPalette palette = PreviewPalette::none;
    bool utf8 = false;
    PreviewImage image;
    std::vector<PreviewCell> cells;
    int cells_zoom = 0;
    int cells_columns = 0;
    int cells_rows = 0;
    unsigned cells_generation = 0;
    std::chrono::steady_clock::time_point last_draw{};
};

bool terminal_view_wanted() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDERR_FILENO) == 1 && term != nullptr && *term != '\0' &&
           std::strcmp(term, "dumb") != 0;
}

std::unique_ptr<TerminalStatusView> TerminalStatusView::open(StatusWindow& window,
                                                             EventQueue& queue) {
    // Keys come from the terminal itself: standard input may be the video.
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (tty == nullptr) return nullptr;
    std::setlocale(LC_CTYPE, "");
    auto screen = std::make_unique<Screen>();
    screen->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    screen->screen = newterm(nullptr, tty, tty);
    if (screen->screen == nullptr) {
        std::fclose(tty);
        return nullptr;
    }
    set_term(screen->screen);
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
    curs_set(0);
    wtimeout(stdscr, kKeyPollMs);
    if (has_colors() && start_color() == OK) {
        use_default_colors();
        if (COLORS >= 0x1000000 && colour_term_is_direct()) {
            screen->palette = PreviewPalette::direct;
        } else if (COLORS >= 256) {
            screen->palette = PreviewPalette::indexed256;
        } else if (COLORS >= 8) {
            screen->palette = PreviewPalette::basic8;
        }
    }
    std::unique_ptr<TerminalStatusView> view(
        new TerminalStatusView(window, queue, tty, std::move(screen)));
    view->thread_ = std::thread([v = view.get()] { v->run(); });
    return view;
}

TerminalStatusView::TerminalStatusView(StatusWindow& window, EventQueue& queue, std::FILE* tty,
                                       std::unique_ptr<Screen> screen)
    : window_(window), queue_(queue), tty_(tty), screen_(std::move(screen)) {}

TerminalStatusView::~TerminalStatusView() {
    close();
}

void TerminalStatusView::text_changed(int, std::string_view) {
    dirty_.store(true);
}

void TerminalStatusView::value_changed(int, int) {
    dirty_.store(true);
}

void TerminalStatusView::preview_changed() {
    preview_dirty_.store(true);
    dirty_.store(true);
}

bool TerminalStatusView::ask_quit() {
    std::unique_lock lock(question_mutex_);
    question_ = Question::asking;
    dirty_.store(true);
    question_changed_.wait(lock, [&] { return question_ != Question::asking || stopping_.load(); });
    const bool yes = question_ == Question::yes || stopping_.load();
    question_ = Question::none;
    dirty_.store(true);
    return yes;
}

void TerminalStatusView::termination_requested() {
    {
        std::lock_guard lock(question_mutex_);
        if (question_ == Question::asking) question_ = Question::yes;
    }
    question_changed_.notify_all();
}

void TerminalStatusView::show_about() {
    about_open_.store(true);
    dirty_.store(true);
}

void TerminalStatusView::run() {
    // Named so that its share of the CPU time can be measured on its own.
    pthread_setname_np(pthread_self(), "vomex-view");
    while (!stopping_.load()) {
        const int key = wgetch(stdscr);
        if (key != ERR) handle_key(key);
        const auto now = std::chrono::steady_clock::now();
        if (dirty_.load() && now - screen_->last_draw >= std::chrono::milliseconds(kKeyPollMs)) {
            redraw();
            screen_->last_draw = now;
        }
    }
}

void TerminalStatusView::handle_key(int key) {
    dirty_.store(true);
    if (key == KEY_RESIZE) {
        clearok(curscr, TRUE);
        preview_dirty_.store(true);
        return;
    }
    {
        std::lock_guard lock(question_mutex_);
        if (question_ == Question::asking) {
            question_ = key == 'y' || key == 'Y' ? Question::yes : Question::no;
            question_changed_.notify_all();
            return;
        }
    }
    if (about_open_.exchange(false)) return;  // any key closes the about box
    // A countdown on screen closes on any key; it asks no question.
    if (window_.value(control::kCountdownOn) != 0) {
        queue_.post_command(control::kExitButton);
        return;
    }
    switch (key) {
        case 's':
        case 'S':
            queue_.post_command(control::kSuspendButton);
            return;
        case 'q':
        case 'Q':
            queue_.post_command(control::kExitButton);
            return;
        case kEscape:
            queue_.post_command(control::kCancel);
            return;
        case 'a':
        case 'A':
            queue_.post_command(control::kAboutButton);
            return;
        case 'p':
        case 'P':
            queue_.post_command(window_.preview_on.load() != 0 ? control::kPreviewOff
                                                               : control::kPreviewOn);
            return;
        case '+':
        case '-':
            window_.set_value(control::kZoomSpin,
                              window_.value(control::kZoomSpin) + (key == '+' ? 1 : -1));
            queue_.post_command(control::kZoomSpin);
            return;
        default:
            if (key >= '1' && key <= '5') {
                window_.set_text(control::kZoomField, std::string(1, static_cast<char>(key)));
                queue_.post_command(control::kZoomField);
            }
            return;
    }
}

void TerminalStatusView::redraw() {
    dirty_.store(false);
    Screen& s = *screen_;
    erase();
    const TerminalLayout layout = choose_layout(COLS, LINES);
    draw_status_window(window_, layout);

    if (layout.preview_rows > 0) {
        const bool on = window_.preview_on.load() != 0;
        const int zoom = window_.preview_zoom.load();
        window_.preview_clear.store(0);  // every drawing paints the whole area
        if (preview_dirty_.exchange(false)) window_.preview.latest(s.image);
        if (on &&
            (s.cells_generation != s.image.generation || s.cells_zoom != zoom ||
             s.cells_columns != layout.preview_columns || s.cells_rows != layout.preview_rows)) {
            s.cells = preview_cells(s.image, layout.preview_columns, layout.preview_rows, zoom);
            s.cells_generation = s.image.generation;
            s.cells_zoom = zoom;
            s.cells_columns = layout.preview_columns;
            s.cells_rows = layout.preview_rows;
        }
        if (on && s.image.generation != 0) {
            draw_preview_cells(s.cells, layout, s.palette, s.utf8);
        }
    }

    std::lock_guard lock(question_mutex_);
    if (question_ == Question::asking) {
        draw_message_box(kQuitCaption, std::string(kQuitQuestion) + "  (y/N)");
    } else if (about_open_.load()) {
        draw_message_box(kAboutCaption, kAboutText);
    }
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalStatusView::close() {
    if (closed_) return;
    closed_ = true;
    stopping_.store(true);
    question_changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    endwin();
    delscreen(screen_->screen);
    std::fclose(tty_);
    print_summary();
}

// The screen is gone once the terminal is given back: the last message (whole,
// where the status line cut it), the setup's warnings, the times and the
// job's summary stay readable after the program has ended.
void TerminalStatusView::print_summary() {
    const auto print = [](const std::string& text) {
        if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    };
    for (const std::string& warning : wrapped(window_.text(control::kWarnings), 1 << 20)) {
        if (!warning.empty()) print(" warning, " + warning);
    }
    const std::string whole = window_.text(control::kFullMessage);
    print(trimmed(whole.empty() ? window_.text(control::kStatusLine) : whole));
    const std::pair<int, const char*> times[] = {{control::kPass1Time, "time pass 1: "},
                                                 {control::kPass2Time, "time pass 2: "},
                                                 {control::kTotalTime, "time total: "}};
    for (const auto& [id, label] : times) {
        const std::string value = trimmed(window_.text(id));
        if (!value.empty()) print(label + value);
    }
    print(window_.text(control::kSummary));
    std::fflush(stderr);
}

}  // namespace vomex
