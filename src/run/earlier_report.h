#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pravel {

// A document an earlier run converted, as its report (--report) recorded it.
struct RecordedConversion {
    std::string line;         // the entry as read, newline included
    std::string output;       // the PDF as the run named it
    std::string output_path;  // the same, absolute
};

// The report of an earlier run, given to --resume: which documents need no conversion again.
class EarlierReport {
  public:
    // Reads the report at `file` for a run whose settings are `options` (report_options' JSON
    // object). Throws PravelException (status 10, one tagged line) when the file cannot be read
    // or any line of it is not an entry of a Pravel report of schema 1: a damaged or foreign
    // file must not decide what is converted. Blank lines are skipped.
    EarlierReport(const std::filesystem::path& file, const std::string& options);

    // The first entry not taken yet that converted the document at `input_path` (absolute, as
    // the report writes it) with the SHA-256 `input_sha256` under the same settings, and whose
    // PDF is still at its recorded path with its recorded SHA-256; it is taken, so that a
    // document named twice matches two entries. Nothing when there is none.
    [[nodiscard]] std::optional<RecordedConversion> take_unchanged(const std::string& input_path,
                                                                   const std::string& input_sha256);

  private:
    struct Entry {
        RecordedConversion conversion;
        std::string input_path;
        std::string input_sha256;
        std::string output_sha256;
        bool taken = false;
    };
    std::vector<Entry> m_entries;  // those that converted under the run's settings
};

}  // namespace pravel
