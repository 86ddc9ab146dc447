#pragma once

#include <filesystem>

namespace pravel {

// True when the file starts like a PDF and ends with the end-of-file marker that a finished
// export writes. An office that crashed or was killed while exporting leaves a file without it.
[[nodiscard]] bool is_complete_pdf(const std::filesystem::path& path);

}  // namespace pravel
