/*
 * Checks which files count as an encrypted Office package, using small compound files built in
 * memory and real documents from the source tree. The deciding mark is a stream entry named
 * EncryptedPackage on a 128-byte boundary; the table varies its name, type, position and header.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/document_signature.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

const fs::path kSourceDir = PRAVEL_SOURCE_DIR;

// A compound file header followed by `padding` bytes and one directory entry.
std::string compound_file(std::size_t padding, const std::string& name, char type) {
    // Entries start right after the 512-byte header, so a padding of 4096 keeps them on a 128-byte
    // boundary while 64 puts the entry halfway between two.
    std::string file(512, '\0');
    file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    file += std::string(padding, '\0');
    std::string entry(128, '\0');
    // Names are UTF-16, low byte first; the zero high bytes are already there.
    for (std::size_t i = 0; i < name.size(); ++i) entry[2 * i] = name[i];
    // Length in bytes with the terminator: 16 characters give 2 * 17 = 34.
    entry[0x40] = static_cast<char>(2 * (name.size() + 1));
    // The table passes 2 for a stream and 1 for a storage.
    entry[0x42] = type;
    return file + entry + std::string(128, '\0');
}

TEST(DocumentSignatureTest, EncryptedOfficePackageIsKnownByItsStream) {
    test::ScratchDir dir;
    struct Case {
        std::string what;
        std::string bytes;
        bool encrypted;
    };
    const std::vector<Case> cases = {
        {"stream entry", compound_file(0, "EncryptedPackage", 2), true},
        {"entry in a later sector", compound_file(4096, "EncryptedPackage", 2), true},
        {"name not on an entry boundary", compound_file(64, "EncryptedPackage", 2), false},
        {"a storage of that name", compound_file(0, "EncryptedPackage", 1), false},
        {"another stream", compound_file(0, "EncryptedInfo", 2), false},
        {"header cut short", compound_file(0, "EncryptedPackage", 2).substr(0, 300), false},
        {"zip package", "PK\x03\x04" + std::string(600, 'x'), false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        test::write_file(dir / "doc", c.bytes);
        EXPECT_EQ(is_encrypted_ooxml_package(dir / "doc"), c.encrypted) << c.what;
    }
    // A path that cannot be opened answers false instead of throwing.
    EXPECT_FALSE(is_encrypted_ooxml_package(dir / "missing"));
    // Word 97 encryption is another compound file without that stream.
    EXPECT_FALSE(
        is_encrypted_ooxml_package(kSourceDir / "tests" / "fixtures" / "password-pravel.doc"));
}

TEST(DocumentSignatureTest, RealEncryptedWorkbookAndDocument) {
    const fs::path corpus = kSourceDir / "tests" / "corpus";
    EXPECT_TRUE(is_encrypted_ooxml_package(corpus / "bad-encrypted-password-tika.docx"));
    EXPECT_TRUE(is_encrypted_ooxml_package(corpus / "bad-encrypted-password-tika.xlsx"));
    EXPECT_FALSE(is_encrypted_ooxml_package(corpus / "docx-tracked-changes.docx"));
    EXPECT_FALSE(is_encrypted_ooxml_package(corpus / "xls-govdocs-labels.xls"));
}

}  // namespace
}  // namespace pravel
