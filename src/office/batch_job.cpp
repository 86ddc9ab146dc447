#include "office/batch_job.h"

#include "common/file_io.h"
#include "document/font_check.h"
#include "document/payload.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

std::string whole_file(const fs::path& path) { return read_whole_file(path).value_or(""); }

fs::path beside(const fs::path& payload, const char* extension) {
    return fs::path(payload).replace_extension(extension);
}

}  // namespace

BatchJob::BatchJob(std::size_t document, std::shared_ptr<const TempDirectory> directory,
                   const ConversionOptions& options, const std::string& input)
    : BatchJob(document, directory, directory->path(), options, input) {}

BatchJob::BatchJob(std::size_t document, const fs::path& directory,
                   const ConversionOptions& options, const std::string& input)
    : BatchJob(document, nullptr, directory, options, input) {}

BatchJob::BatchJob(std::size_t document, std::shared_ptr<const TempDirectory> owned,
                   const fs::path& directory, const ConversionOptions& options,
                   const std::string& input)
    : m_document(document),
      m_input(input),
      m_directory(std::move(owned)),
      m_payload(directory, "payload.", ".json"),
      m_pdf(temporary_pdf_path(m_payload.path())),
      m_result(beside(m_payload.path(), ".result")),
      m_result_partial(beside(m_payload.path(), ".result.partial")),
      m_log(beside(m_payload.path(), ".log")),
      m_fonts(named_fonts_path(m_pdf.path())) {
    (void)write_payload(options, m_payload.path(), input);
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
