#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "server/convert_answer.h"
#include "server/document_converter.h"
#include "server/multipart_reader.h"

namespace pravel {

// Makes `folder` with mode 0700 whatever the umask; false when it cannot be made (an existing
// folder counts as made).
[[nodiscard]] bool make_private_folder(const std::filesystem::path& folder);

// The parts of one conversion request as they are read: each document goes straight to a new
// file of its own (mode 0600, in a folder of mode 0700) below the request's folder, as does a
// field whose value is a file (settings/setting_table.h's RoutePart::file: the field's value is
// then the stored file's path), the other fields into memory (at most 4 KiB each, 1000 files a
// request). The first refusal is kept with its status and text, in the route's words.
class UploadStore : public FormPartSink {
  public:
    UploadStore(Route route, std::filesystem::path folder);

    [[nodiscard]] bool begin_part(const FormPart& part) override;
    [[nodiscard]] bool take(const char* data, std::size_t size) override;

    // After the last part: closes the last file; false when a file could not be written whole
    // or a part was refused.
    [[nodiscard]] bool finish();
    // Records a refusal from outside the parts (the body's size, its form); the first one stays.
    bool fail(int status, std::string error);

    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] const std::vector<Input>& inputs() const { return m_inputs; }
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& fields() const {
        return m_fields;
    }

  private:
    // A file of the upload could not be written (`error`, an errno value): 507 when for want
    // of room, else 500.
    bool store_failed(int error);

    enum class Part { none, file, field };

    [[nodiscard]] bool is_gotenberg_document(const FormPart& part) const;
    bool begin_file(const FormPart& part);
    bool begin_field(const FormPart& part);
    bool begin_file_field(const FormPart& part);

    Route m_route;
    std::filesystem::path m_folder;
    int m_status = 0;
    std::string m_error;
    Part m_current = Part::none;
    FileDescriptor m_file;
    std::vector<Input> m_inputs;
    std::vector<std::pair<std::string, std::string>> m_fields;
};

}  // namespace pravel
