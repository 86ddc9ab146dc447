#include "document/document_signature.h"

#include <array>
#include <cstring>
#include <fstream>

namespace pravel {

namespace {

constexpr unsigned char kCompoundFileMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kNameLengthOffset = 0x40;
constexpr std::size_t kTypeOffset = 0x42;
constexpr unsigned char kStreamType = 2;
constexpr std::streamoff kReadLimit = std::streamoff(64) << 20;

// A directory entry whose name, in UTF-16LE with its terminator, is "EncryptedPackage".
bool is_encrypted_package_entry(const std::array<unsigned char, kEntrySize>& entry) {
    static const char name[] = "EncryptedPackage";
    const std::size_t letters = sizeof name - 1;
    for (std::size_t i = 0; i <= letters; ++i) {
        const auto wanted = static_cast<unsigned char>(i < letters ? name[i] : 0);
        if (entry[2 * i] != wanted || entry[2 * i + 1] != 0) return false;
    }
    const std::size_t name_length = entry[kNameLengthOffset] | (entry[kNameLengthOffset + 1] << 8);
    return name_length == 2 * (letters + 1) && entry[kTypeOffset] == kStreamType;
}

}  // namespace

bool is_encrypted_ooxml_package(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, kHeaderSize> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
    if (std::memcmp(header.data(), kCompoundFileMagic, sizeof kCompoundFileMagic) != 0) {
        return false;
    }
    // Sectors are whole multiples of 128 bytes and start after the header, so every directory
    // entry starts at a multiple of 128: a match anywhere else is document data.
    std::array<unsigned char, kEntrySize> entry{};
    for (std::streamoff at = kHeaderSize; at < kReadLimit; at += kEntrySize) {
        if (!in.read(reinterpret_cast<char*>(entry.data()), entry.size())) return false;
        if (is_encrypted_package_entry(entry)) return true;
    }
    return false;
}

}  // namespace pravel
