#include "run/client_run.h"

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "client/conversion_client.h"
#include "common/random_name.h"
#include "common/run_names.h"
#include "common/temp_files.h"
#include "common/token_file.h"
#include "document/document_steps.h"
#include "document/level_verdict.h"
#include "document/temporary_pdf.h"
#include "run/admission.h"
#include "run/run_tally.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// The fonts the server replaced, as the placement and the reporter take them.
std::vector<ReplacedFont> fonts_of(const ServerAnswer& answer) {
    std::vector<ReplacedFont> fonts;
    for (const auto& [named, replacement] : answer.replaced_fonts) {
        fonts.push_back({named, replacement});
    }
    return fonts;
}

// The settings sent with each document. With --keep-failed a PDF that fails its level must
// still arrive: the server is asked not to judge it, and the placement here judges it.
DocumentSettings sent_settings(const ConversionOptions& options) {
    DocumentSettings sent = options;
    if (options.keep_failed && verification_asked(options)) sent.values[SettingId::verify] = false;
    return sent;
}

// One document of the run, from its check to its place.
struct Sent {
    std::optional<DocumentOutcome> refused;  // failed before any request
    OutputName name;
    std::unique_ptr<ScratchPath> pdf;  // where the server's PDF goes
    std::future<ServerAnswer> answer;  // last: destroyed first, it waits before the file goes
};

ConversionClient make_client(const ConversionOptions& options) {
    std::optional<ServerUrl> url = parse_server_url(options.server);
    if (!url) {
        throw PravelException(std::string(kClientTag) + "the server '" + options.server +
                                  "' is no address of the form http://HOST:PORT or "
                                  "https://HOST:PORT",
                              kExitCommandLine);
    }
    const std::string token = options.token_file.empty()
                                  ? std::string()
                                  : read_token_file(options.token_file, kClientTag);
    return ConversionClient(std::move(*url), token);
}

class ClientRun {
  public:
    ClientRun(const ConversionOptions& options, const std::string& scratch_dir,
              RunReporter& reporter, ProgressLine* progress)
        : m_options(options),
          m_sent_settings(sent_settings(options)),
          m_client(make_client(options)),
          m_scratch(scratch_dir),
          m_reporter(reporter),
          m_progress(progress),
          m_names(options.input_files, options.kept_outputs),
          m_window(static_cast<std::size_t>(std::max(options.jobs, 1))),
          m_sent(options.input_files.size()) {}

    ClientRun(const ClientRun&) = delete;
    ClientRun& operator=(const ClientRun&) = delete;

    int run() {
        const std::vector<std::string>& inputs = m_options.input_files;
        const KeepGoing keep_going = m_options.keep_going ? KeepGoing::yes : KeepGoing::no;
        for (std::size_t place = 0; place < inputs.size(); ++place) {
            // Up to the window's width of requests under way ahead of the document placed next.
            for (; m_next_send < inputs.size() && m_next_send < place + m_window && !m_stop;
                 ++m_next_send) {
                send(m_next_send);
            }
            if (m_progress != nullptr) m_progress->show(place, inputs[place]);
            const DocumentOutcome outcome = claim(place);
            const std::string counter =
                m_options.jobs > 0 ? run_counter(place, inputs.size()) : std::string();
            m_reporter.document_done(outcome, counter);
            // After the line that tells the document: its temporary PDF goes.
            m_sent[place].pdf.reset();
            if (const std::optional<int> end =
                    m_tally.record(outcome.input, outcome.status, keep_going)) {
                return *end;
            }
        }
        return m_tally.finish(keep_going);
    }

  private:
    // Checks the document as a local run does; when it passes, its request goes out.
    void send(std::size_t index) {
        Sent& document = m_sent[index];
        const std::string& input = m_options.input_files[index];
        Admission admission = admit_document(m_options, input, m_names, UnreadableInput::failed);
        if (!admission.admitted()) {
            refuse(document, std::move(*admission.failure));
            return;
        }
        document.name = std::move(admission.name);
        // Not made in advance: the PDF is made when it arrives, with the modes the umask gives,
        // which its placement keeps (the folder it waits in is private).
        document.pdf =
            std::make_unique<ScratchPath>(m_scratch / ("client." + random_name_part() + ".pdf"));
        const fs::path pdf = document.pdf->path();
        trace_line(kClientTag, "sending ", input, " to ", m_client.url().shown);
        document.answer = std::async(std::launch::async, [this, input, pdf] {
            return m_client.convert(m_sent_settings, input, pdf);
        });
    }

    void refuse(Sent& document, DocumentOutcome outcome) {
        // Without --keep-going nothing after the first failure is wanted.
        if (!m_options.keep_going) m_stop = true;
        document.refused = std::move(outcome);
    }

    // The document's outcome once its answer is in, its PDF placed.
    DocumentOutcome claim(std::size_t index) {
        Sent& document = m_sent[index];
        const std::string& input = m_options.input_files[index];
        if (document.refused) return *document.refused;
        const ServerAnswer answer = document.answer.get();
        switch (answer.kind) {
            case ServerAnswer::Kind::server_failed:
                wait_for_requests();
                end_run(answer);
            case ServerAnswer::Kind::document_failed: {
                if (!m_options.keep_going) m_stop = true;
                const std::vector<ReplacedFont> fonts = fonts_of(answer);
                DocumentOutcome outcome = failed_outcome(
                    input, answer.status, answer.cause,
                    (fonts.empty() ? "" : replaced_fonts_line(input, fonts)) + answer.lines,
                    answer.lines);
                outcome.replaced_fonts = fonts;
                outcome.office_version = answer.office_version;
                outcome.verdicts = verdicts_of(answer.verdicts);
                return outcome;
            }
            case ServerAnswer::Kind::pdf:
                break;
        }
        // As for an office's PDF: a truncated file never passes for a converted document.
        const std::vector<fs::path> pdfs =
            answer.parts.empty() ? std::vector<fs::path>{document.pdf->path()} : answer.parts;
        for (const fs::path& pdf : pdfs) {
            if (is_complete_pdf(pdf)) continue;
            wait_for_requests();
            throw PravelException(std::string(kClientTag) + "the server " + m_client.url().shown +
                                      " sent an incomplete PDF for '" + input + "'",
                                  kExitOther);
        }
        Placement placement = place_document(m_options, input, document.name, pdfs.front(), m_names,
                                             PdfOrigin::server, fonts_of(answer), answer.parts);
        if (!placement.written && !m_options.keep_going) m_stop = true;
        DocumentOutcome outcome = placed_outcome(input, std::move(placement));
        outcome.office_version = answer.office_version;
        // The server's verdict, unless the PDF was asked for unjudged and judged here.
        if (outcome.verdicts.empty()) outcome.verdicts = verdicts_of(answer.verdicts);
        return outcome;
    }

    // The requests under way end before the run's end is told.
    void wait_for_requests() noexcept {
        for (Sent& document : m_sent) {
            if (document.answer.valid()) document.answer.wait();
        }
    }

    const ConversionOptions& m_options;
    const DocumentSettings m_sent_settings;
    const ConversionClient m_client;
    const fs::path m_scratch;
    RunReporter& m_reporter;
    ProgressLine* m_progress;
    RunNames m_names;  // never written onto: the inputs and the PDFs placed so far
    RunTally m_tally;
    const std::size_t m_window;
    // Destroyed before the client: a request still under way is waited for (the future of
    // std::async waits), and then its file goes.
    std::vector<Sent> m_sent;
    std::size_t m_next_send = 0;
    bool m_stop = false;  // no further request: a failure ends the run
};

}  // namespace

int convert_through_server(const ConversionOptions& options, const std::string& scratch_dir,
                           RunReporter& reporter, ProgressLine* progress) {
    ClientRun run(options, scratch_dir, reporter, progress);
    return run.run();
}

}  // namespace pravel
