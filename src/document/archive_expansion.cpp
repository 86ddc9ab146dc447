/*
 * Judges from a ZIP's declared sizes, without inflating anything, whether a document would grow
 * too large. read_archive_expansion adds up the sizes of the entries and remembers the large entry
 * with the highest ratio; expansion_refusal holds the sum against the caller's limit, then that
 * ratio against a fixed one, and words the refusal.
 */
#include "document/archive_expansion.h"

#include <sys/stat.h>
#include <zip.h>

#include "document/document_report.h"
#include "trace/trace.h"

namespace pravel {

namespace {

// Owns an archive opened read-only; closing discards, since nothing is ever written.
class OpenArchive {
  public:
    explicit OpenArchive(const std::filesystem::path& path) {
        int error = 0;
        // A failed open leaves the pointer null, which the caller must test through get() before
        // use.
        m_archive = ::zip_open(path.c_str(), ZIP_RDONLY, &error);
    }
    ~OpenArchive() {
        if (m_archive != nullptr) ::zip_discard(m_archive);
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;
    [[nodiscard]] zip_t* get() const { return m_archive; }

  private:
    zip_t* m_archive = nullptr;
};

std::uint64_t ratio_of(std::uint64_t size, std::uint64_t packed) {
    // Without a packed size the whole size serves as the ratio, which avoids a division by zero.
    // Otherwise the fraction is dropped: 30 MiB packed into 100 KiB gives 307.
    return packed == 0 ? size : size / packed;
}

}  // namespace

ArchiveExpansion read_archive_expansion(const std::filesystem::path& path) {
    ArchiveExpansion result;
    struct stat status {};
    // Comes before the open, because opening a FIFO could block.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return result;
    const OpenArchive archive(path);
    if (archive.get() == nullptr) return result;
    const zip_int64_t entries = ::zip_get_num_entries(archive.get(), 0);
    if (entries < 0) return result;
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t entry;
        ::zip_stat_init(&entry);
        if (::zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &entry) != 0) {
            continue;
        }
        const std::uint64_t size = (entry.valid & ZIP_STAT_SIZE) != 0 ? entry.size : 0;
        const std::uint64_t packed = (entry.valid & ZIP_STAT_COMP_SIZE) != 0 ? entry.comp_size : 0;
        result.expanded += size;
        result.packed += packed;
        if (size > kRatioEntryFloor && ratio_of(size, packed) > result.worst_ratio) {
            result.worst_ratio = ratio_of(size, packed);
            result.worst_entry = size;
            // The name is copied into the result's own string, as libzip's pointer does not
            // outlive the archive.
            result.worst_name = (entry.valid & ZIP_STAT_NAME) != 0 ? entry.name : "";
        }
    }
    // Set last, so each early return above reports "not an archive" and expansion_refusal lets the
    // file pass.
    result.is_archive = true;
    return result;
}

std::string expansion_refusal(const std::string& input, std::uint64_t limit) {
    const ArchiveExpansion expansion = read_archive_expansion(input);
    if (!expansion.is_archive) return {};
    trace_line(kConvertTag, "'", input, "' holds ", expansion.packed, " bytes that expand to ",
               expansion.expanded);
    if (expansion.expanded > limit) {
        return std::string(kConvertTag) + "'" + input + "' would expand to " +
               size_in_words(expansion.expanded) + " (limit " + size_in_words(limit) +
               "); not opened\n";
    }
    // Stays 0, and so never refuses, when no entry is above kRatioEntryFloor.
    if (expansion.worst_ratio > kAbsurdRatio) {
        return std::string(kConvertTag) + "'" + input + "' would expand its part '" +
               expansion.worst_name + "' " + std::to_string(expansion.worst_ratio) + " times, to " +
               size_in_words(expansion.worst_entry) + " (limit " + std::to_string(kAbsurdRatio) +
               " times for a part over " + size_in_words(kRatioEntryFloor) + "); not opened\n";
    }
    return {};
}

}  // namespace pravel
