/*
 * Finds the first combination of settings that cannot work together and words the refusal in the
 * spelling of the front that took them. refused_combination runs the groups of checks in a fixed
 * order and stops at the first text returned; nothing means that no rule objected. The groups read
 * DocumentSettings without changing it, through is_on, is_off and has, which differ in how they
 * treat an absent row and a switch given as false. The settings must be complete by then, since a
 * waiting attachment or a missing partner row is judged as final.
 */
#include "settings/setting_rules.h"

#include <algorithm>

#include "settings/setting_table.h"
#include "settings/setting_values.h"

namespace pravel {

namespace {

// The office Pravel runs on Debian 12, and what it lacks: its PDF export knows no
// ExportNotesInMargin (it ignores the property without a word).
constexpr const char* kInstalledOffice = "LibreOffice 7.4";

// A row that holds a number or a text counts as on merely by being there, even a 0 or an empty
// text; only a switch can be present and off.
bool is_on(const DocumentSettings& settings, SettingId id) {
    const auto value = settings.values.find(id);
    if (value == settings.values.end()) return false;
    const bool* flag = std::get_if<bool>(&value->second);
    return flag == nullptr || *flag;
}

// True only for a switch given as false. An absent row is neither on nor off by choice, so this is
// not the opposite of is_on and must not be replaced by !is_on.
bool is_off(const DocumentSettings& settings, SettingId id) {
    const auto value = settings.values.find(id);
    if (value == settings.values.end()) return false;
    const bool* flag = std::get_if<bool>(&value->second);
    return flag != nullptr && !*flag;
}

// Presence alone: a switch given as false counts here too.
bool has(const DocumentSettings& settings, SettingId id) { return settings.values.count(id) > 0; }

// A row as `front` spells it.
std::string spelled(SettingId id, SettingFront front) {
    // A row with a via is reached through the viewer setting, so it is spelled as a key of that
    // setting, not as an option or field of its own. On the Gotenberg route, a row without a route
    // name falls through to the convert form's spelling at the end.
    const SettingRow& row = setting_row(id);
    const std::string route(row.gotenberg.name);
    if (front == SettingFront::command_line) {
        // The command line reads the passwords from files of its own.
        if (id == SettingId::open_password) return "--open-password-file";
        if (id == SettingId::owner_password) return "--owner-password-file";
        return row.via.empty() ? std::string(row.cli_name) : "--viewer " + route;
    }
    if (front == SettingFront::gotenberg_route && !route.empty()) {
        return "form field '" + route + "'";
    }
    return row.via.empty() ? "field '" + std::string(row.convert_field) + "'"
                           : "field 'viewer' " + route;
}

std::string level_name(const DocumentSettings& settings) {
    switch (settings.pdf_level) {
        case PdfLevel::pdfa2b:
            return "PDF/A-2b";
        case PdfLevel::pdfa3b:
            return "PDF/A-3b";
        case PdfLevel::pdfua1:
            return "PDF/UA-1";
        case PdfLevel::pdfa2b_ua1:
            return "PDF/A-2b with PDF/UA-1";
        case PdfLevel::none:
            // none leaves the choice to pdf_variant after the switch. Having no default lets a
            // compiler warn here when a level is added to the enum.
            break;
    }
    return settings.pdf_variant ? "PDF/A-1" : "plain PDF";
}

std::string spelled_level(const DocumentSettings& settings, SettingFront front) {
    const std::string word = level_word(settings);
    switch (front) {
        case SettingFront::command_line:
            return "-f " + word + " (" + level_name(settings) + ")";
        case SettingFront::convert_form:
            return "level " + word + " (" + level_name(settings) + ")";
        case SettingFront::gotenberg_route:
            // The Gotenberg route is shown the bare level name, without the word the other two
            // fronts put before it.
            break;
    }
    return level_name(settings);
}

bool is_accessible(const DocumentSettings& settings) {
    return settings.pdf_level == PdfLevel::pdfua1 || settings.pdf_level == PdfLevel::pdfa2b_ua1;
}

// Why the office's comment annotations break the level: what it writes, what the level needs.
std::string notes_reason(const DocumentSettings& settings) {
    // Tested first because PDF/A-2b with PDF/UA-1 is a PDF/A level too and would otherwise get the
    // last reason. The caller has already excluded plain PDF, so none can only mean PDF/A-1
    // further down.
    if (is_accessible(settings)) {
        return "the office leaves the comments' annotations out of the structure tree, which "
               "PDF/UA requires";
    }
    if (settings.pdf_level == PdfLevel::none) {
        return "the office writes the comments' popup annotations without the print flag "
               "PDF/A-1 requires";
    }
    return "the office writes the comments' annotations without the appearance PDF/A-2 and "
           "PDF/A-3 require";
}

std::optional<std::string> level_refusal(const DocumentSettings& settings, SettingFront front) {
    // Both parts are needed: PDF/UA-1 alone is no PDF/A level and so has pdf_variant false, yet it
    // is not plain.
    const bool plain = !settings.pdf_variant && settings.pdf_level == PdfLevel::none;
    if (is_on(settings, SettingId::notes) && !plain) {
        return spelled(SettingId::notes, front) + " cannot be used with " +
               spelled_level(settings, front) + ": " + notes_reason(settings) +
               " (comments as annotations need plain PDF)";
    }
    for (const SettingId watermark : {SettingId::watermark, SettingId::tiled_watermark}) {
        // text_of gives nullptr for an absent row, so the pointer is tested before the text; a
        // watermark given as empty text is not refused.
        const std::string* text = text_of(settings, watermark);
        if (text != nullptr && !text->empty() && is_accessible(settings)) {
            return spelled(watermark, front) + " cannot be used with " +
                   spelled_level(settings, front) +
                   ": the office draws the watermark outside tagged content and artifacts, "
                   "which PDF/UA requires of all content (7.1-3)";
        }
    }
    // Only an explicit false is refused; a row left out passes.
    if (is_off(settings, SettingId::document_title) && is_accessible(settings)) {
        return spelled(SettingId::document_title, front) + " false cannot be used with " +
               spelled_level(settings, front) +
               ": PDF/UA requires the viewer to show the document's title";
    }
    return std::nullopt;
}

// The order decides which setting a refusal names: passwords come first, so a password given
// together with allow_printing false is the one reported.
constexpr SettingId kEncryptionRows[] = {
    SettingId::open_password,    SettingId::owner_password, SettingId::permissions,
    SettingId::allow_printing,   SettingId::allow_copying,  SettingId::allow_modifying,
    SettingId::allow_annotating, SettingId::allow_filling,  SettingId::allow_assembling,
};

// The first setting that asks for encryption: a password, or a permission taken away.
std::optional<SettingId> encryption_asked(const DocumentSettings& settings) {
    for (SettingId id : kEncryptionRows) {
        const auto value = settings.values.find(id);
        if (value == settings.values.end()) continue;
        const bool* flag = std::get_if<bool>(&value->second);
        // allow_printing true takes nothing away and is skipped; false, or a row holding text such
        // as a password, asks for encryption.
        if (flag == nullptr || !*flag) return id;
    }
    return std::nullopt;
}

std::optional<std::string> after_export_refusal(const DocumentSettings& settings,
                                                SettingFront front) {
    if (const std::optional<SettingId> encryption = encryption_asked(settings)) {
        // pdf_variant alone separates the cases: it is false for plain PDF and for PDF/UA-1, and
        // true for the PDF/A levels, including the one combined with PDF/UA-1.
        if (settings.pdf_variant) {
            return spelled(*encryption, front) + " cannot be used with " +
                   spelled_level(settings, front) +
                   ": PDF/A forbids encryption (plain PDF and PDF/UA allow it)";
        }
        if (!has(settings, SettingId::open_password) && !has(settings, SettingId::owner_password)) {
            return spelled(*encryption, front) + " needs " +
                   spelled(SettingId::open_password, front) + " or " +
                   spelled(SettingId::owner_password, front) +
                   ": the permissions of an encrypted file need a password";
        }
    }
    if (has(settings, SettingId::split_mode) && is_accessible(settings)) {
        return spelled(SettingId::split_mode, front) + " cannot be used with " +
               spelled_level(settings, front) +
               ": the parts keep no structure tree, which PDF/UA requires";
    }
    return std::nullopt;
}

// A split needs its span, and a span or unify its split.
std::optional<std::string> split_refusal(const DocumentSettings& settings, SettingFront front) {
    const auto name = [front](SettingId id) { return spelled(id, front); };
    const bool split = has(settings, SettingId::split_mode);
    if (split && !has(settings, SettingId::split_span)) {
        return name(SettingId::split_mode) + " needs " + name(SettingId::split_span) +
               ": the pages per part or the page ranges";
    }
    if (!split && has(settings, SettingId::split_span)) {
        return name(SettingId::split_span) + " needs " + name(SettingId::split_mode);
    }
    const auto mode = settings.values.find(SettingId::split_mode);
    // split guards the dereference: without a split_mode row, mode is the end iterator. A mode
    // other than "pages" is treated as intervals from here on.
    const bool pages = split && std::get<std::string>(mode->second) == "pages";
    if (is_on(settings, SettingId::split_unify) && !pages) {
        return name(SettingId::split_unify) + " needs " + name(SettingId::split_mode) +
               " pages: only page ranges are unified";
    }
    if (split && !pages) {
        // at cannot throw here, because a split without a span was refused at the top. The span is
        // read as a number only for intervals; page ranges are left unchecked by this rule.
        const std::optional<long> span =
            whole_number(std::get<std::string>(settings.values.at(SettingId::split_span)));
        if (!span || *span < 1) {
            return name(SettingId::split_span) + " with " + name(SettingId::split_mode) +
                   " intervals takes the pages per part, a whole number from 1 up";
        }
    }
    return std::nullopt;
}

// second arrives as ready text, not as a row, because some callers name two options at once or an
// option with its value, as in "-s or -e" and "-y Large".
std::string both(SettingId first, const std::string& second, SettingFront front,
                 const std::string& why) {
    return spelled(first, front) + " cannot be used with " + second + ": " + why;
}

std::optional<std::string> pair_refusal(const DocumentSettings& settings, SettingFront front) {
    const auto name = [front](SettingId id) { return spelled(id, front); };
    // is_on lets landscape false go together with portrait true. The two pairs after this one use
    // has, so there being given is enough, whatever the value.
    if (is_on(settings, SettingId::landscape) && is_on(settings, SettingId::portrait)) {
        return both(SettingId::landscape, name(SettingId::portrait), front, "choose one");
    }
    if (has(settings, SettingId::fit_width) && has(settings, SettingId::fit_pages)) {
        return both(SettingId::fit_width, name(SettingId::fit_pages), front, "choose one");
    }
    if (has(settings, SettingId::skip_empty_pages) && has(settings, SettingId::keep_empty_pages)) {
        return both(SettingId::skip_empty_pages, name(SettingId::keep_empty_pages), front,
                    "choose one");
    }
    if (has(settings, SettingId::pages) && settings.page_range_given) {
        return both(SettingId::pages,
                    front == SettingFront::command_line ? "-s or -e" : "fields 'first' or 'last'",
                    front, "give the pages one way");
    }
    if (has(settings, SettingId::rotate_pages) && !has(settings, SettingId::rotate)) {
        return spelled(SettingId::rotate_pages, front) + " needs " + name(SettingId::rotate) +
               ": the angle to turn the pages by";
    }
    if (is_on(settings, SettingId::watermark_tiled) && !has(settings, SettingId::watermark)) {
        return spelled(SettingId::watermark_tiled, front) + " needs " + name(SettingId::watermark) +
               ": the text to repeat";
    }
    return std::nullopt;
}

// The relationship and MIME type apply to the file named after them: with none after them,
// they were meant for a file that is missing.
std::optional<std::string> attachment_refusal(const DocumentSettings& settings,
                                              SettingFront front) {
    // take_attach clears next_attachment, so anything left in it was given after the last file.
    // When both parts are left, the relationship is the one named.
    const AttachedFile& next = settings.next_attachment;
    if (next.relationship.empty() && next.mime_type.empty()) return std::nullopt;
    const SettingId id =
        next.relationship.empty() ? SettingId::attach_mime : SettingId::attach_relationship;
    return spelled(id, front) + " needs " + spelled(SettingId::attach, front) +
           " after it: the file it is for";
}

std::optional<std::string> page_setup_refusal(const DocumentSettings& settings,
                                              SettingFront front) {
    for (SettingId id : {SettingId::paper, SettingId::landscape, SettingId::portrait,
                         SettingId::fit_width, SettingId::fit_pages}) {
        // A row holding a number or text counts as on by being there, while landscape or portrait
        // given as false is passed over.
        if (!is_on(settings, id)) continue;
        if (!settings.use_pagedef_for_ODS) {
            return both(id, front == SettingFront::command_line ? "-y Large" : "field 'large' true",
                        front, "the large sheet pages are a page setup of their own");
        }
    }
    // The whole-sheet choice is looked up among the custom parameters, not in values, and by exact
    // text: a parameter that merely contains this word does not count.
    const bool whole_sheet = std::find(settings.custom_params.begin(), settings.custom_params.end(),
                                       "WHOLESPREADSHEETLAYOUT") != settings.custom_params.end();
    for (SettingId id : {SettingId::fit_width, SettingId::fit_pages}) {
        if (has(settings, id) && whole_sheet) {
            return both(id,
                        front == SettingFront::command_line   ? "-C WHOLESPREADSHEETLAYOUT"
                        : front == SettingFront::convert_form ? "field 'whole_sheet' true"
                                                              : "form field 'singlePageSheets'",
                        front, "a whole sheet on one page is a fitting of its own");
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> refused_combination(const DocumentSettings& settings,
                                               SettingFront front) {
    // Comes before the level and pair rules because no other level or partner setting would lift
    // this refusal.
    if (is_on(settings, SettingId::notes_in_margin)) {
        return spelled(SettingId::notes_in_margin, front) + " cannot be used: " + kInstalledOffice +
               ", the office installed, has no notes-in-margin export";
    }
    // Settings with several conflicts are reported one at a time, in this order. A split on a
    // PDF/UA level, for instance, is refused by after_export_refusal before split_refusal looks
    // for its span.
    if (std::optional<std::string> refusal = level_refusal(settings, front)) return refusal;
    if (std::optional<std::string> refusal = pair_refusal(settings, front)) return refusal;
    if (std::optional<std::string> refusal = attachment_refusal(settings, front)) return refusal;
    if (std::optional<std::string> refusal = after_export_refusal(settings, front)) return refusal;
    if (std::optional<std::string> refusal = split_refusal(settings, front)) return refusal;
    return page_setup_refusal(settings, front);
}

}  // namespace pravel
