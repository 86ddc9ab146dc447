#pragma once

#include <filesystem>

namespace pravel {

// True when the file is an OLE2 compound file holding an "EncryptedPackage" stream: the form in
// which Office stores a password-protected .docx, .xlsx or .pptx. Reads at most the first 64 MiB.
[[nodiscard]] bool is_encrypted_ooxml_package(const std::filesystem::path& path);

}  // namespace pravel
