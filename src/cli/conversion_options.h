#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/document_settings.h"

namespace pravel {

// Where a run places each document's PDF.
struct OutputChoice {
    bool overwrite = false;
    std::string output_name;  // -d
    std::string output_path;  // -p; empty: beside the input
};

// A run from the command line: the settings every document is converted with, where the PDFs
// go, and how the run goes.
struct ConversionOptions : DocumentSettings, OutputChoice {
    std::vector<std::string> input_files;
    std::string sandbox_dir;  // --sandbox; empty: a temporary one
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
    // --keep-failed: a PDF that fails its level's rules is placed all the same, the document
    // still failed (status 10).
    bool keep_failed = false;
    // --quiet: only the lines that name a result (the "->" lines, reasons, the summary), not the
    // office's and the macro's own output.
    bool quiet = false;
    std::string password_file;  // --password-file as given; empty: none
    // --open-password-file, --owner-password-file as given; empty: none. Their first lines become
    // the values of the rows open_password and owner_password when the run begins.
    std::string open_password_file;
    std::string owner_password_file;
};

}  // namespace pravel
