#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace pravel {

// Output levels beyond the two that pdf_variant chooses between. With none, pdf_variant alone
// decides (PDF/A-1 or plain PDF); any other level also sets pdf_variant to whether it is a
// PDF/A level.
enum class PdfLevel { none, pdfa2b, pdfa3b, pdfua1, pdfa2b_ua1 };

// Every setting from the command line, plus the temporary PDF path the payload writer fills in.
struct ConversionOptions {
    std::vector<std::string> input_files;
    bool pdf_variant = true;  // true: PDF/A, false: plain PDF
    PdfLevel pdf_level = PdfLevel::none;
    bool page_range_given = false;
    std::string page_range;  // empty: all pages
    int start_page = 1;
    int end_page = 999999;
    bool optimize_for_print = false;
    bool use_bookmarks = false;
    bool use_pagedef_for_ODS = true;  // false: enlarge spreadsheet pages to 3 m x 3 m
    bool overwrite = false;
    std::string output_name;  // -d
    std::string output_path;  // -p; empty: beside the input
    std::string sandbox_dir;  // --sandbox; empty: a temporary one
    std::vector<std::string> custom_params;
    int jobs = 0;             // --jobs / -j; 0: one office per document, one after the other
    bool keep_going = false;  // --keep-going: try every document, then print a summary
    std::chrono::seconds time_limit{3600};  // --timeout: how long one document may take
    std::uint64_t max_memory = 0;           // --max-memory, bytes of an office tree; 0: no bound
    // --max-expanded: the most a ZIP-based document may expand to before the office opens it.
    std::uint64_t max_expanded = std::uint64_t{512} << 20;
    // --server, else PRAVEL_SERVER: the pravel-server that converts the documents; empty: they
    // are converted here.
    std::string server;
    std::string token_file;   // --token-file: the server's bearer token; empty: none
    std::string report_file;  // --report: one JSON line per document; empty: none
    std::string resume_file;  // --resume: the report of an earlier run; empty: none
    // Not from the command line: the PDFs of an earlier run that this one keeps (--resume), which
    // it treats as written by itself and so never writes onto.
    std::vector<std::string> kept_outputs;
    // --no-local-links: the offices see the documents and their installation only
    // (office/confinement.h), so that links to local files are not rendered.
    bool no_local_links = false;
    bool strict_fonts = false;  // --strict-fonts: a document whose fonts were replaced fails
    // --quiet: only the lines that name a result (the "->" lines, reasons, the summary), not the
    // office's and the macro's own output.
    bool quiet = false;
    std::string password_file;  // --password-file as given; empty: none
    // The passwords to try on an encrypted document, in order (read from the password file, or
    // the service's form); never printed or written anywhere but the carrier below.
    std::vector<std::string> passwords;
    // The file, readable by its owner only, that carries `passwords` to the macro; the payload
    // names it. Empty: no passwords go to the office.
    std::string password_carrier;
};

}  // namespace pravel
