/*
 * Registers the files with libzip under their bare names; libzip reads them and writes the archive
 * in zip_close, so they must still exist by then.
 */
#include "server/zip_output.h"

#include <zip.h>

#include <system_error>

namespace pravel {

bool write_zip(const std::filesystem::path& archive,
               const std::vector<std::filesystem::path>& files) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (zip == nullptr) return false;
    for (const std::filesystem::path& file : files) {
        zip_source_t* source = zip_source_file(zip, file.c_str(), 0, -1);
        if (source == nullptr) {
            zip_discard(zip);
            return false;
        }
        if (zip_file_add(zip, file.filename().c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes ownership of the source only when it succeeds, so after a failed
            // add it has to be freed here.
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        std::error_code ignored;
        std::filesystem::remove(archive, ignored);
        return false;
    }
    return true;
}

}  // namespace pravel
