#pragma once

#include <string>

namespace pravel {

// Turning a client's file name into names this server may use. Nothing here touches the disk.

// The base name's stem, safe as a file name: the part after the last '/' or '\', without its
// extension; control characters and / \ : * ? " < > | become '_', leading dots and spaces are
// dropped, at most 120 bytes (cut on a UTF-8 character boundary). "document" when nothing is
// left. Never "." or "..", never a path.
[[nodiscard]] std::string safe_stem(const std::string& client_name);

// The base name's extension with its dot (".docx"), kept only when it is 1 to 16 ASCII letters
// and digits; empty otherwise. The kind of the document is told by it, as on the command line.
[[nodiscard]] std::string safe_extension(const std::string& client_name);

// The client's base name as answers show it: safe_stem + safe_extension.
[[nodiscard]] std::string shown_name(const std::string& client_name);

// A Content-Disposition value for an attachment named `file_name` (safe_stem-made): an ASCII
// fallback in filename= and the UTF-8 name in filename*= (RFC 6266).
[[nodiscard]] std::string attachment_disposition(const std::string& file_name);

}  // namespace pravel
