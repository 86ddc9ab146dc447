#pragma once

#include <filesystem>
#include <string>

namespace pravel {

// directory/stem+extension if nothing exists there, else the first free
// directory/stem_NNNN+extension (0001 to 9999). Nothing is reserved. Throws PravelException
// (code 10) when all 10000 names are taken.
[[nodiscard]] std::filesystem::path unique_output_path(const std::filesystem::path& directory,
                                                       const std::string& stem,
                                                       const std::string& extension);

// The same, testing only the candidates from `index` on (0 is the plain name, 1 to 9999 the
// numbered ones); `index` is set to the candidate returned.
[[nodiscard]] std::filesystem::path unique_output_path(const std::filesystem::path& directory,
                                                       const std::string& stem,
                                                       const std::string& extension, int& index);

}  // namespace pravel
