#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "settings/document_settings.h"
#include "common/temp_files.h"

namespace pravel {

// One document's job in a list that one office start converts: its payload file (of the same kind
// as for a single document) in a folder of that office start, and the files the macro makes
// beside it: the temporary PDF, the job's own lines (".log"), the one-word result (".result") and
// the fonts the document names (".fonts"), and for a document named in bytes that are not UTF-8
// or read by its content (document/package_check.h) a link to it in a folder ".input", named after
// the document with the extension it is read by. The destructor removes whatever of them is there
// (a PDF moved into place is not); an interrupt removes them too.
class BatchJob {
  public:
    // Writes the payload for `input` into `directory`; `options` supplies every other field. The
    // folder is shared by the jobs of one office start and goes with the last of them, with
    // whatever else an office left there (an office killed while exporting leaves its lock and
    // temporary files beside the PDF).
    BatchJob(std::size_t document, std::shared_ptr<const TempDirectory> directory,
             const DocumentSettings& options, const std::string& input);
    // The same in a folder that outlives the job (the run without --jobs writes its payloads into
    // the sandbox itself).
    BatchJob(std::size_t document, const std::filesystem::path& directory,
             const DocumentSettings& options, const std::string& input);
    BatchJob(const BatchJob&) = delete;
    BatchJob& operator=(const BatchJob&) = delete;

    [[nodiscard]] std::size_t document() const { return m_document; }
    [[nodiscard]] const std::filesystem::path& payload() const { return m_payload.path(); }
    [[nodiscard]] const std::filesystem::path& pdf() const { return m_pdf.path(); }
    // The document, as the payload names it.
    [[nodiscard]] const std::string& input() const { return m_input; }

    // The word the macro wrote when the job was over ("exported", or a cause); empty while the
    // job has not ended. While the office runs only a whole line counts (the file may be being
    // written); after its end whatever the file holds.
    enum class Reading { whole_line, as_is };
    [[nodiscard]] std::string result(Reading reading) const;
    // The macro's lines for this job, as written.
    [[nodiscard]] std::string log() const;

  private:
    BatchJob(std::size_t document, std::shared_ptr<const TempDirectory> owned,
             const std::filesystem::path& directory, const DocumentSettings& options,
             const std::string& input);

    // `input`, or m_input_link made to it when its name is not UTF-8 or its content is read as
    // another form than its name promises.
    [[nodiscard]] std::string office_readable(const std::string& input);

    std::size_t m_document;
    std::string m_input;
    std::shared_ptr<const TempDirectory> m_directory;  // first: it goes after the files in it;
                                                       // none for a folder that outlives the job
    TempFile m_payload;
    ScratchPath m_pdf;
    ScratchPath m_result;
    ScratchPath m_result_partial;  // the macro writes the result aside first
    ScratchPath m_log;
    ScratchPath m_fonts;  // the fonts the document names (document/font_check.h)
    // A link to a document whose name is not UTF-8, under a name that is (the macro reads the
    // payload as UTF-8 and the office turns paths into Unicode), or whose content is read as
    // another form than its name promises (document/package_check.h). None for the others.
    std::unique_ptr<ScratchPath> m_input_folder;  // before the link: it goes after it
    std::unique_ptr<ScratchPath> m_input_link;
};

}  // namespace pravel
