/*
 * Hashes a file with OpenSSL's EVP calls in one pass, counting the bytes as it feeds them, so that
 * size and sum describe the same data. A failure at any step returns nothing rather than a partial
 * digest.
 */
#include "common/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "common/file_descriptor.h"

namespace pravel {

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<FileDigest> file_digest(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    FileDigest digest;
    std::array<unsigned char, 1 << 16> buffer;
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        // A signal arrived before any data was read; the read is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        // End of file; an empty file still gets a digest, with size 0.
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
            return std::nullopt;
        }
        digest.size += static_cast<std::uint64_t>(got);
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> sum;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), sum.data(), &length) != 1) return std::nullopt;
    static const char* const kHex = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so 0xA5 becomes "a5" and the 32 bytes give 64 digits.
        digest.sha256 += kHex[sum[i] >> 4];
        digest.sha256 += kHex[sum[i] & 0x0F];
    }
    return digest;
}

}  // namespace pravel
