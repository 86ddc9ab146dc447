/*
 * Cuts a finished PDF into parts and encrypts what results, as the document settings ask. The
 * settings first become optional requests, so an absent one skips its step. The list of files then
 * passes from the split to the encryption and reaches the caller only when every step asked for
 * has succeeded. The split comes first, since encryption rewrites each file of that list in place.
 */
#include "document/final_changes.h"

#include <optional>
#include <system_error>

#include "pdf/pdf_encryption.h"
#include "pdf/pdf_split.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// The encryption the rows ask for; nothing when no password is given (the settings' rules
// refuse permissions without one before any office starts).
std::optional<Encryption> encryption_of(const DocumentSettings& settings) {
    const std::string* user = text_of(settings, SettingId::open_password);
    const std::string* owner = text_of(settings, SettingId::owner_password);
    // One password of the two is enough to ask for encryption; the other then keeps the default of
    // Encryption.
    if (user == nullptr && owner == nullptr) return std::nullopt;
    Encryption encryption;
    if (user != nullptr) encryption.user_password = *user;
    if (owner != nullptr) encryption.owner_password = *owner;
    if (const std::string* list = text_of(settings, SettingId::permissions)) {
        // The list was checked when it was read; "none" grants nothing.
        (void)grant_only(encryption, *list == "none" ? std::string() : *list);
    }
    // Applied after the list, and only to take away: a row set to false clears its permission,
    // while a row set to true changes nothing and so cannot give back what the list withheld.
    const std::pair<SettingId, bool Encryption::*> taken_away[] = {
        {SettingId::allow_printing, &Encryption::print},
        {SettingId::allow_copying, &Encryption::copy},
        {SettingId::allow_modifying, &Encryption::modify},
        {SettingId::allow_annotating, &Encryption::annotate},
        {SettingId::allow_filling, &Encryption::fill},
        {SettingId::allow_assembling, &Encryption::assemble},
    };
    for (const auto& [id, permission] : taken_away) {
        const auto value = settings.values.find(id);
        if (value == settings.values.end()) continue;
        if (const bool* granted = std::get_if<bool>(&value->second); granted && !*granted) {
            encryption.*permission = false;
        }
    }
    return encryption;
}

// Needs both the mode and the span; with either one absent the PDF stays whole.
std::optional<SplitRequest> split_of(const DocumentSettings& settings) {
    const std::string* mode = text_of(settings, SettingId::split_mode);
    const std::string* span = text_of(settings, SettingId::split_span);
    if (mode == nullptr || span == nullptr) return std::nullopt;
    SplitRequest request;
    // Every mode other than "pages" is taken as intervals.
    request.mode = *mode == "pages" ? SplitMode::pages : SplitMode::intervals;
    request.span = *span;
    const auto unify = settings.values.find(SettingId::split_unify);
    const bool* unified =
        unify == settings.values.end() ? nullptr : std::get_if<bool>(&unify->second);
    // An absent row and one set to false both mean no.
    request.unify = unified != nullptr && *unified ? Unify::yes : Unify::no;
    return request;
}

Failure refused(const char* cause, const std::string& input, const std::string& why) {
    return failure_of(kExitNoPdf, cause, kConvertTag, "'" + input + "' " + why);
}

fs::path encrypted_beside(const fs::path& pdf) {
    fs::path encrypted = pdf;
    // Appends to the whole name instead of replacing the extension: "a.pdf" becomes
    // "a.pdf.encrypted" in the same folder, so the later rename does not cross file systems.
    encrypted += ".encrypted";
    return encrypted;
}

// Encrypts `pdf` in place: written beside it, then moved over it.
void encrypt_in_place(const fs::path& pdf, const Encryption& encryption) {
    {
        // The block ends the life of `edited` before the rename replaces the file it was made
        // from. If the writing throws, the rename is not reached and `pdf` keeps its name and
        // place.
        EditedPdf edited(pdf);
        edited.write(encrypted_beside(pdf), encryption);
    }
    fs::rename(encrypted_beside(pdf), pdf);
}

// What a failed encryption leaves: the parts made, and any file being encrypted.
void remove_parts(const std::vector<fs::path>& parts, const fs::path& temporary_pdf) {
    for (const fs::path& part : parts) {
        std::error_code ignored;
        fs::remove(encrypted_beside(part), ignored);
        // The temporary PDF is the caller's and stays, even when it is the only entry because
        // nothing was cut. Parts already encrypted are removed with the others, and removal errors
        // are ignored so that the encryption failure is the one told.
        if (part != temporary_pdf) fs::remove(part, ignored);
    }
}

}  // namespace

Failure apply_final_changes(const DocumentSettings& settings, const std::string& input,
                            const fs::path& temporary_pdf, std::vector<fs::path>& parts) {
    const std::optional<SplitRequest> split = split_of(settings);
    const std::optional<Encryption> encryption = encryption_of(settings);
    // Without a split the list holds just the temporary PDF, so the encryption loop serves both
    // cases.
    std::vector<fs::path> made = {temporary_pdf};
    if (split) {
        SplitResult result = split_pdf(temporary_pdf, *split, temporary_pdf.parent_path(),
                                       temporary_pdf.stem().string() + "-part");
        if (!result.problem.empty()) {
            return refused("split", input, "cannot be split as asked: " + result.problem);
        }
        made = std::move(result.parts);
        trace_line(kConvertTag, "'", input, "' split into ", made.size(), " parts");
    }
    if (encryption) {
        try {
            for (const fs::path& pdf : made) encrypt_in_place(pdf, *encryption);
        } catch (const std::exception& e) {
            // One failing file fails the whole document: if the second of three parts throws, all
            // three are removed, and `parts` has not been touched yet.
            remove_parts(made, temporary_pdf);
            return refused("encryption", input, std::string("cannot be encrypted: ") + e.what());
        }
        trace_line(kConvertTag, "'", input, "' encrypted (AES-256, revision 6)");
    }
    // Handed over last, so a caller that gets a failure still holds its own list.
    parts = std::move(made);
    return {};
}

}  // namespace pravel
