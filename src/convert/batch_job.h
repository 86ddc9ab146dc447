#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "cli/conversion_options.h"
#include "common/temp_files.h"

namespace pravel {

// One document's job in a list that one office start converts: its payload file (of the same kind
// as for a single document) in the office's profile, and the files the macro makes beside it: the
// temporary PDF, the job's own lines (".log") and the one-word result (".result"). The destructor
// removes them all, the PDF too unless release_pdf() was called.
class BatchJob {
  public:
    // Writes the payload for `input`; `options` supplies every other field.
    BatchJob(std::size_t document, const std::filesystem::path& sandbox,
             const ConversionOptions& options, const std::string& input);
    ~BatchJob();
    BatchJob(const BatchJob&) = delete;
    BatchJob& operator=(const BatchJob&) = delete;

    [[nodiscard]] std::size_t document() const { return m_document; }
    [[nodiscard]] const std::filesystem::path& payload() const { return m_payload.path(); }
    [[nodiscard]] const std::filesystem::path& pdf() const { return m_pdf; }

    // The word the macro wrote when the job was over ("exported", or a cause); empty while the
    // job has not ended. While the office runs only a whole line counts (the file may be being
    // written); after its end whatever the file holds.
    enum class Reading { whole_line, as_is };
    [[nodiscard]] std::string result(Reading reading) const;
    // The macro's lines for this job, as written.
    [[nodiscard]] std::string log() const;

    // The PDF has been moved away: the destructor leaves its path alone.
    void release_pdf() { m_pdf_released = true; }

  private:
    std::size_t m_document;
    TempFile m_payload;
    std::filesystem::path m_pdf;
    std::filesystem::path m_result;
    std::filesystem::path m_log;
    bool m_pdf_released = false;
};

}  // namespace pravel
