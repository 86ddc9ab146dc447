#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "pdf/edited_pdf.h"

namespace pravel {

// Takes the permissions named in `list` ("print,copy,modify,annotate,fill,assemble", any of
// them, comma-separated; empty grants none) as the only ones granted in `encryption`. Returns
// the line that names an unknown permission, empty when every one is known.
[[nodiscard]] std::string grant_only(Encryption& encryption, const std::string& list);

// Why `encryption` cannot be applied (no password at all), one line; empty when it can.
[[nodiscard]] std::string encryption_problem(const Encryption& encryption);

// What qpdf tells of a PDF's encryption, as a user checks it.
struct EncryptionFacts {
    bool encrypted = false;
    int revision = 0;                   // R of the Encrypt dictionary: 6 for AES-256
    bool aes256 = false;                // the streams and strings are encrypted with AES-256
    bool user_password_needed = false;  // the file does not open with an empty password
    bool print = false, copy = false, modify = false, annotate = false, fill = false,
         assemble = false, accessibility = false;
};

// The encryption facts of the PDF at `pdf`, opened with `password` (empty: none). Throws
// std::runtime_error when the file cannot be opened so.
[[nodiscard]] EncryptionFacts encryption_facts(const std::filesystem::path& pdf,
                                               const std::string& password = {});

}  // namespace pravel
