/*
 * Sets which permissions an encryption grants, checks that it has a password, and reads a PDF's
 * encryption back. The first two work on an Encryption value alone. encryption_facts() opens the
 * file with qpdf and, when it is encrypted, opens it a second time without a password to learn
 * whether one is needed.
 */
#include "pdf/pdf_encryption.h"

#include <qpdf/QPDF.hh>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace pravel {

namespace {

using Permission = bool Encryption::*;

// grant_only() uses this table both to clear and to grant. Its error message spells the names out
// by hand and must be kept in step.
constexpr std::pair<const char*, Permission> kPermissions[] = {
    {"print", &Encryption::print},   {"copy", &Encryption::copy},
    {"modify", &Encryption::modify}, {"annotate", &Encryption::annotate},
    {"fill", &Encryption::fill},     {"assemble", &Encryption::assemble},
};

bool opens_without_password(const std::filesystem::path& pdf) {
    try {
        QPDF file;
        file.setSuppressWarnings(true);
        file.processFile(pdf.c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string grant_only(Encryption& encryption, const std::string& list) {
    // Works on a copy, so an unknown permission leaves `encryption` as it was. The passwords come
    // along unchanged.
    Encryption granted = encryption;
    for (const auto& [name, member] : kPermissions) granted.*member = false;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        const auto first = item.find_first_not_of(' ');
        // Blank items are passed over: "print,,copy" grants two permissions.
        if (first == std::string::npos) continue;
        item = item.substr(first, item.find_last_not_of(' ') - first + 1);
        bool known = false;
        for (const auto& [name, member] : kPermissions) {
            if (item == name) {
                granted.*member = true;
                known = true;
            }
        }
        if (!known) {
            return "the permission '" + item +
                   "' is none of print, copy, modify, annotate, fill, assemble";
        }
    }
    encryption = granted;
    return {};
}

std::string encryption_problem(const Encryption& encryption) {
    // Either password is enough. With an owner password alone the file opens for anyone but still
    // carries its permissions.
    if (encryption.user_password.empty() && encryption.owner_password.empty()) {
        return "encryption needs a password to open the file or an owner password";
    }
    return {};
}

EncryptionFacts encryption_facts(const std::filesystem::path& pdf, const std::string& password) {
    QPDF file;
    file.setSuppressWarnings(true);
    try {
        file.processFile(pdf.c_str(), password.empty() ? nullptr : password.c_str());
    } catch (const std::exception&) {
        throw std::runtime_error(pdf.filename().string() + " does not open with that password");
    }
    EncryptionFacts facts;
    facts.encrypted = file.isEncrypted();
    // The permissions stay false here although nothing restricts an unencrypted file, so a caller
    // must look at `encrypted` first.
    if (!facts.encrypted) return facts;
    int revision = 0;
    int version = 0;
    QPDF::encryption_method_e stream = QPDF::e_none;
    QPDF::encryption_method_e string = QPDF::e_none;
    QPDF::encryption_method_e attachment = QPDF::e_none;
    int permissions = 0;
    file.isEncrypted(revision, permissions, version, stream, string, attachment);
    facts.revision = revision;
    facts.aes256 = stream == QPDF::e_aesv3 && string == QPDF::e_aesv3;
    // The file has already opened with the given password, so a failure now points to the password
    // being left out.
    facts.user_password_needed = !opens_without_password(pdf);
    // This asks for high-resolution printing; a file that allows only low resolution reports
    // false.
    facts.print = file.allowPrintHighRes();
    facts.copy = file.allowExtractAll();
    facts.modify = file.allowModifyOther();
    facts.annotate = file.allowModifyAnnotation();
    facts.fill = file.allowModifyForm();
    facts.assemble = file.allowModifyAssembly();
    facts.accessibility = file.allowAccessibility();
    return facts;
}

}  // namespace pravel
