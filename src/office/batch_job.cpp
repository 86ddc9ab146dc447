#include "office/batch_job.h"

#include "common/file_io.h"
#include "common/json_text.h"
#include "document/font_check.h"
#include "document/macro_protocol.h"
#include "document/package_check.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

std::string whole_file(const fs::path& path) { return read_whole_file(path).value_or(""); }

}  // namespace

BatchJob::BatchJob(std::size_t document, std::shared_ptr<const TempDirectory> directory,
                   const DocumentSettings& options, const std::string& input)
    : BatchJob(document, directory, directory->path(), options, input) {}

BatchJob::BatchJob(std::size_t document, const fs::path& directory,
                   const DocumentSettings& options, const std::string& input)
    : BatchJob(document, nullptr, directory, options, input) {}

BatchJob::BatchJob(std::size_t document, std::shared_ptr<const TempDirectory> owned,
                   const fs::path& directory, const DocumentSettings& options,
                   const std::string& input)
    : m_document(document),
      m_input(input),
      m_directory(std::move(owned)),
      m_payload(directory, "payload.", ".json"),
      m_pdf(temporary_pdf_path(m_payload.path())),
      m_result(macro_file(m_payload.path(), MacroFile::result)),
      m_result_partial(macro_file(m_payload.path(), MacroFile::result_partial)),
      m_log(macro_file(m_payload.path(), MacroFile::log)),
      m_fonts(macro_file(m_payload.path(), MacroFile::fonts)) {
    (void)write_payload(options, m_payload.path(), office_readable(input));
}

std::string BatchJob::office_readable(const std::string& input) {
    // A flat OpenDocument or a CSV under a packaged format's name is read as what it is.
    std::string extension = content_extension(input);
    if (extension.empty() && is_valid_utf8(input)) return input;
    // Only the office sees the link, in a folder of the job's own: the lines and the PDF's name
    // are the document's. The office names a sheet read from a CSV after the file, so the link
    // keeps the document's stem where that can be read.
    const fs::path name(input);
    if (extension.empty()) extension = name.extension().string();
    if (!is_valid_utf8(extension)) extension.clear();
    std::string stem = name.stem().string();
    if (stem.empty() || !is_valid_utf8(stem)) stem = "document";
    std::error_code error;
    m_input_folder =
        std::make_unique<ScratchPath>(fs::path(m_payload.path()).replace_extension(".input"));
    fs::create_directory(m_input_folder->path(), error);
    if (error) return input;
    m_input_link = std::make_unique<ScratchPath>(m_input_folder->path() / (stem + extension));
    fs::create_symlink(fs::absolute(input, error), m_input_link->path(), error);
    // Without the link the office is handed the name as it is, and its failure is the document's.
    if (error) return input;
    return m_input_link->path().string();
}

std::string BatchJob::result(Reading reading) const {
    const std::string text = whole_file(m_result.path());
    if (reading == Reading::whole_line && (text.empty() || text.back() != '\n')) return {};
    std::istringstream in(text);
    std::string word;
    in >> word;
    return word;
}

std::string BatchJob::log() const { return whole_file(m_log.path()); }

}  // namespace pravel
