#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>

namespace pravel {

// Whether the progress line is drawn.
enum class ProgressDrawing { on_terminal, never };

// The command line's progress: the line "k/N name" at the foot of a terminal while document k
// of N converts, and the counts that the line after an interrupt tells. While it lives, every
// write to standard error (trace/trace.h's diagnostic stream) first erases the line, so that
// nothing is ever written onto it; the line comes back at the next show() or redraw(). Whether
// standard error is a terminal is asked once (isatty), and nothing of the line is ever written
// elsewhere. One at a time, on one thread; the counts are read by the interrupt clean-up's thread
// as well.
class ProgressLine {
  public:
    // The run of `total` documents begins: the counts start from nothing.
    ProgressLine(std::size_t total, ProgressDrawing drawing);
    // Erases the line and gives standard error its own buffer back. The counts stay for an
    // interrupt that comes later.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Document `place` (0-based, in command-line order) now converts: its line is drawn, when it
    // is not already the one shown.
    void show(std::size_t place, const std::string& name);
    // Draws the line shown last again, when a write erased it. A line is drawn only after a
    // finished one: the erase would take an unfinished one with it.
    void redraw();
    // Nothing converts now: no line until the next show().
    void clear();

    [[nodiscard]] bool draws() const { return m_buffer != nullptr; }

  private:
    class ErasingBuffer;
    void draw();

    std::streambuf* m_target = nullptr;  // standard error's own buffer, while m_buffer stands in
    std::unique_ptr<ErasingBuffer> m_buffer;
    std::string m_text;  // the line shown last, empty for none
    std::size_t m_place = static_cast<std::size_t>(-1);
};

// Whether a document told has its PDF placed.
enum class PdfPlaced { no, yes };

// While a document's lines are written: at the end of its scope the document counts as told
// (and its PDF as placed) for the interrupt's line, which waits meanwhile, so that the line
// counts exactly the documents whose lines were written.
class DocumentTelling {
  public:
    explicit DocumentTelling(PdfPlaced placed);
    ~DocumentTelling();
    DocumentTelling(const DocumentTelling&) = delete;
    DocumentTelling& operator=(const DocumentTelling&) = delete;

  private:
    PdfPlaced m_placed;
};

// The line after SIGINT, SIGTERM or SIGHUP once a run has begun, on standard error (terminal or
// not), erasing the progress line first when it stands: "Pravel [convert] interrupted after K of
// N documents; P PDFs kept". Nothing before a run began. For the clean-up's thread: one
// write(2), after the document being told (if any) has been.
void write_interrupted_line() noexcept;

}  // namespace pravel
