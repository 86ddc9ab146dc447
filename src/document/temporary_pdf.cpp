/*
 * Tells a finished PDF from a truncated one by its two ends, leaving the middle unread.
 */
#include "document/temporary_pdf.h"

#include <fstream>
#include <string>

namespace pravel {

namespace {

constexpr std::streamoff kTailSize = 1024;  // readers look for %%EOF this far from the end

}  // namespace

bool is_complete_pdf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string head(5, '\0');
    if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || head != "%PDF-") {
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // With 5000 bytes the search starts at byte 3976; a file of 1024 bytes or fewer is searched
    // whole, since the offset must not go negative.
    const std::streamoff tail_start = size > kTailSize ? size - kTailSize : 0;
    in.seekg(tail_start);
    std::string tail(static_cast<std::size_t>(size - tail_start), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    return in.good() && tail.find("%%EOF") != std::string::npos;
}

}  // namespace pravel
