#include "run/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "trace/trace.h"

namespace pravel {

namespace {

// Carriage return, then erase to the end of the line: the cursor stays at the line's start.
constexpr char kErase[] = "\r\033[K";

// The run's counts, read by the interrupt clean-up's thread.
std::atomic<bool> g_run_begun{false};
std::atomic<std::size_t> g_total{0};
std::atomic<std::size_t> g_told{0};
std::atomic<std::size_t> g_placed{0};
// Held while a document is told and while the interrupt's line is written.
std::mutex g_telling;
// Whether a progress line stands on the terminal now.
std::atomic<bool> g_drawn{false};

// The terminal's width less one, so that the line never wraps (an erase reaches one row only).
std::size_t line_room() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
        return static_cast<std::size_t>(size.ws_col) - 1;
    }
    return 79;
}

}  // namespace

// Stands in for the diagnostic stream's buffer: the progress line is erased before any byte goes
// on.
class ProgressLine::ErasingBuffer : public std::streambuf {
  public:
    explicit ErasingBuffer(std::streambuf* target) : m_target(target) {}
    // The buffer it passes on to, known once it stands in front of it.
    void aim_at(std::streambuf* target) { m_target = target; }

    // Whether the last byte written was a newline: a line drawn after an unfinished one would
    // be erased together with it.
    [[nodiscard]] bool at_line_start() const { return m_at_line_start; }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        erase();
        m_at_line_start = traits_type::to_char_type(c) == '\n';
        return m_target->sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        erase();
        if (count > 0) m_at_line_start = text[count - 1] == '\n';
        return m_target->sputn(text, count);
    }
    int sync() override { return m_target->pubsync(); }

  private:
    void erase() {
        if (!g_drawn.exchange(false)) return;
        m_target->sputn(kErase, sizeof kErase - 1);
    }
    std::streambuf* m_target;
    bool m_at_line_start = true;
};

ProgressLine::ProgressLine(std::size_t total, ProgressDrawing drawing) {
    g_total = total;
    g_told = 0;
    g_placed = 0;
    g_run_begun = true;
    if (drawing != ProgressDrawing::on_terminal || ::isatty(STDERR_FILENO) != 1) return;
    m_buffer = std::make_unique<ErasingBuffer>(nullptr);
    m_target = replace_diagnostic_buffer(m_buffer.get());
    m_buffer->aim_at(m_target);
}

ProgressLine::~ProgressLine() {
    if (!m_buffer) return;
    clear();
    (void)replace_diagnostic_buffer(m_target);
}

void ProgressLine::show(std::size_t place, const std::string& name) {
    if (!m_buffer || (place == m_place && g_drawn)) return;
    m_place = place;
    m_text = std::to_string(place + 1) + "/" + std::to_string(g_total.load()) + " " + name;
    // A name is the caller's bytes: a control character in it (a newline, an escape sequence)
    // would move the cursor, or steer the terminal, away from the line the erase reaches.
    for (char& c : m_text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
    }
    draw();
}

void ProgressLine::redraw() {
    if (m_buffer && !m_text.empty() && !g_drawn) draw();
}

void ProgressLine::clear() {
    if (!m_buffer) return;
    m_text.clear();
    m_place = static_cast<std::size_t>(-1);
    if (g_drawn.exchange(false)) {
        m_target->sputn(kErase, sizeof kErase - 1);
        m_target->pubsync();
    }
}

void ProgressLine::draw() {
    if (!m_buffer->at_line_start()) return;
    const std::size_t room = line_room();
    const std::string text = m_text.size() > room ? m_text.substr(0, room) : m_text;
    if (g_drawn) m_target->sputn(kErase, sizeof kErase - 1);
    m_target->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    m_target->pubsync();
    g_drawn = true;
}

DocumentTelling::DocumentTelling(PdfPlaced placed) : m_placed(placed) { g_telling.lock(); }

DocumentTelling::~DocumentTelling() {
    ++g_told;
    if (m_placed == PdfPlaced::yes) ++g_placed;
    g_telling.unlock();
}

void write_interrupted_line() noexcept {
    if (!g_run_begun) return;
    const std::lock_guard<std::mutex> telling(g_telling);
    char line[256];
    const int length = std::snprintf(line, sizeof line,
                                     "%s%sinterrupted after %zu of %zu documents; %zu PDFs kept\n",
                                     g_drawn.exchange(false) ? kErase : "", kConvertTag,
                                     g_told.load(), g_total.load(), g_placed.load());
    if (length <= 0) return;
    const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    (void)!::write(STDERR_FILENO, line, size);
}

}  // namespace pravel
