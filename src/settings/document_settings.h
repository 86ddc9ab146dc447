#pragma once

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pravel {

// Output levels beyond the two that pdf_variant chooses between. With none, pdf_variant alone
// decides (PDF/A-1 or plain PDF); any other level also sets pdf_variant to whether it is a
// PDF/A level.
enum class PdfLevel { none, pdfa2b, pdfa3b, pdfua1, pdfa2b_ua1 };

// The rows of the settings table (settings/setting_table.h), one per setting.
enum class SettingId {
    level,
    start_page,
    end_page,
    bookmarks,
    images,
    large_sheets,
    macro_param,
    whole_sheet,
    csv_import,
    export_bookmarks,
    // The page setup of the loaded copy.
    paper,
    landscape,
    portrait,
    fit_width,
    fit_pages,
    // The office's export choices.
    bookmarks_as_destinations,
    notes,
    notes_in_margin,
    notes_pages,
    only_notes_pages,
    hidden_slides,
    placeholders,
    skip_empty_pages,
    keep_empty_pages,
    no_form_fields,
    duplicate_field_names,
    relative_links,
    office_link_targets,
    no_index_refresh,
    pages,
    jpeg_quality,
    max_dpi,
    lossless_images,
    // The viewer preferences: --viewer, and a row per key.
    viewer,
    initial_view,
    initial_page,
    magnification,
    zoom,
    page_layout,
    first_page_on_left,
    resize_window,
    center_window,
    full_screen,
    document_title,
    hide_menubar,
    hide_toolbar,
    hide_window_controls,
    transitions,
    bookmark_levels,
    // The office's own watermark.
    watermark,
    watermark_color,
    watermark_font,
    watermark_height,
    watermark_angle,
    watermark_tiled,
    tiled_watermark,
    // The document's properties, set in the loaded copy before the export.
    title,
    author,
    subject,
    keywords,
    // Pravel's own steps after the export.
    verify,
    // The changes made to the office's PDF after the export (document/pdf_changes.h).
    creator,
    meta,
    attach,
    attach_relationship,
    attach_mime,
    attach_source,
    facturx,
    facturx_type,
    facturx_version,
    facturx_level,
    flatten,
    rotate,
    rotate_pages,
    metadata,         // the Gotenberg route's metadata JSON: the rows above and title, author, ...
    embeds_metadata,  // the Gotenberg route's MIME types and relationships of its embeds
    // The changes after the verdict (document/finished_pdf.h): encryption and its permissions,
    // the split into parts.
    open_password,
    owner_password,
    permissions,
    allow_printing,
    allow_copying,
    allow_modifying,
    allow_annotating,
    allow_filling,
    allow_assembling,
    split_mode,
    split_span,
    split_unify,
    not_implemented,  // the Gotenberg route's fields that are accepted with their default only
};

// A value of a row that carries its value in DocumentSettings::values: a switch, a number or a
// text, as the office property or the macro step it drives takes it.
using SettingValue = std::variant<bool, long, std::string>;

// A file to embed in the PDF after the export (--attach; an uploaded part on the routes).
struct AttachedFile {
    std::string file;          // where it is read
    std::string name;          // as the PDF names it; empty: the file's own name
    std::string relationship;  // AFRelationship; empty: Supplement
    std::string mime_type;     // empty: told from the content, then the name
};

// What one document's conversion needs: the values of its export settings and the passwords to
// open it with. Every front (the command line, both routes of the service) fills one in, the
// payload writer and the report read it.
struct DocumentSettings {
    bool pdf_variant = true;  // true: PDF/A, false: plain PDF
    PdfLevel pdf_level = PdfLevel::none;
    bool page_range_given = false;
    std::string page_range;  // empty: all pages
    int start_page = 1;
    int end_page = 999999;
    bool optimize_for_print = false;
    bool use_bookmarks = false;
    bool use_pagedef_for_ODS = true;  // false: enlarge spreadsheet pages to 3 m x 3 m
    std::vector<std::string> custom_params;
    // The values of the rows that keep theirs here, by row: only those given, or set by a front
    // whose default differs from the office profile's. A row absent leaves the profile's value.
    std::map<SettingId, SettingValue> values;
    // The rows that repeat: the files to embed in their order (--attach), and the Info entries
    // beyond the options' own (--meta KEY=VALUE), in the order given.
    std::vector<AttachedFile> attachments;
    std::vector<std::pair<std::string, std::string>> info_entries;
    // The relationship and MIME type given since the last --attach, for the next one to take.
    AttachedFile next_attachment;
    // The passwords to try on an encrypted document, in order (read from the password file, or
    // the service's form); never printed or written anywhere but the carrier below.
    std::vector<std::string> passwords;
    // The file, readable by its owner only, that carries `passwords` to the macro; the payload
    // names it. Empty: no passwords go to the office.
    std::string password_carrier;
};

// The text row `id` holds in `settings`; nullptr when none was given (or it holds no text).
[[nodiscard]] inline const std::string* text_of(const DocumentSettings& settings, SettingId id) {
    const auto value = settings.values.find(id);
    return value == settings.values.end() ? nullptr : std::get_if<std::string>(&value->second);
}

}  // namespace pravel
