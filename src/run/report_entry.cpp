/*
 * Builds the text of the run's report: one line of JSON for each document's outcome, and the
 * settings object that every such line repeats under "options". A caller first makes that settings
 * text with report_options() and keeps it in a ReportContext; report_line() then reads the placed
 * PDF, joins its size, digest and facts with the outcome, and puts the settings text in unchanged.
 * JsonObject assembles the objects member by member, so the order of the calls is the order in the
 * report.
 */
#include "run/report_entry.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/json_text.h"
#include "common/sha256.h"
#include "document/pdf_facts.h"
#include "settings/setting_table.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// One JSON object, its members in the order they are added.
class JsonObject {
  public:
    // `json` goes in as it stands, so it must already be valid JSON; the other adders quote or
    // spell their value and end here. The first member opens the brace and later ones bring a
    // comma: raw("a", "1").raw("b", "2").close() gives {"a":1,"b":2}.
    JsonObject& raw(const char* name, const std::string& json) {
        m_text += m_text.empty() ? "{" : ",";
        m_text += json_quoted(name);
        m_text += ":";
        m_text += json;
        return *this;
    }
    JsonObject& text(const char* name, const std::string& value) {
        return raw(name, json_quoted(value));
    }
    // null when empty.
    JsonObject& text_or_null(const char* name, const std::string& value) {
        // The word null is passed unquoted, which keeps it apart from a value that happens to read
        // "null".
        return raw(name, value.empty() ? "null" : json_quoted(value));
    }
    // Number is deduced only from an argument that is already an optional, which is why callers
    // wrap a plain int as std::optional<int>(...).
    template <typename Number>
    JsonObject& number(const char* name, const std::optional<Number>& value) {
        return raw(name, value ? std::to_string(*value) : "null");
    }
    JsonObject& boolean(const char* name, bool value) {
        return raw(name, value ? "true" : "false");
    }
    // Returns a copy with the closing brace and leaves the object open.
    [[nodiscard]] std::string close() const { return m_text.empty() ? "{}" : m_text + "}"; }

  private:
    // The object so far, without its closing brace; empty means that no member has been added.
    std::string m_text;
};

std::string json_strings(const std::vector<std::string>& values) {
    std::string text = "[";
    for (const std::string& value : values) {
        // A size of 1 is the opening bracket alone, so the first value gets no comma. Even an
        // empty value adds its two quotes, so the next one is still separated.
        if (text.size() > 1) text += ",";
        text += json_quoted(value);
    }
    return text + "]";
}

std::string json_value_text(const SettingValue& value) {
    // Only strings need quoting; what value_text() gives for the other kinds goes into the report
    // bare and so has to be valid JSON.
    if (const std::string* text = std::get_if<std::string>(&value)) return json_quoted(*text);
    return value_text(value);
}

// Works on the path's text once the working folder is added: "a/../b" becomes "b" without looking
// at links. If the absolute form cannot be had, the path is normalised as given.
// run/recorded_run.cpp compares a recorded output path with a form made by the same steps, so the
// two functions must stay alike.
std::string absolute_form(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal().string();
}

// A folder's absolute form, the same with or without a closing slash ("out/" and "out").
std::string folder_form(const fs::path& folder) {
    fs::path normal = absolute_form(folder);
    // "out/" under /w becomes "/w/out/", whose file name is empty, and the parent path is
    // "/w/out". The root has no relative path and stays "/".
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal.string();
}

std::string seconds_text(double seconds) {
    char text[32];
    // Three decimals, so 1.23456 gives 1.235; a negative time is written as 0.000.
    std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
    return text;
}

}  // namespace

std::vector<std::string> level_checks(const std::string& level) {
    // The comparison is exact, so `level` has to be spelled as level_word() spells it.
    if (level == "PDFUA" || level == "PDFA2UA") return {"structure-tree"};
    if (level == "PDFA") return {"pdfa1-conformance"};
    return {};
}

// The text as a whole stands for the settings, so a member that is renamed, moved or newly written
// for every run changes it even when the settings are the same.
std::string report_options(const DocumentSettings& settings, const OutputChoice& output) {
    JsonObject options;
    options.text("level", level_word(settings))
        .text("pages", settings.page_range)
        .text("images", settings.optimize_for_print ? "print" : "screen")
        .boolean("large_sheets", !settings.use_pagedef_for_ODS)
        .raw("macro_params", json_strings(settings.custom_params))
        .boolean("bookmarks", settings.use_bookmarks);
    // The rows that keep their values in `values`, only when given: a run without them reports
    // what it always did, so that --resume keeps its earlier runs.
    for (const SettingRow& row : setting_table()) {
        const auto value = settings.values.find(row.id);
        // A row without a report key is left out even when it has a value. The table's order, not
        // that of `values`, decides where a member stands.
        if (value == settings.values.end() || row.report_key.empty()) continue;
        const std::string key(row.report_key);
        // For a secret the report shows only that it was given, never its value.
        options.raw(key.c_str(), row.secrecy == Secrecy::secret ? json_quoted("***")
                                                                : json_value_text(value->second));
    }
    // The repeated rows, in the order given, also only when given.
    if (!settings.info_entries.empty()) {
        std::vector<std::string> entries;
        // An entry with key "Title" and value "A" becomes the one string "Title=A".
        for (const auto& [key, value] : settings.info_entries) entries.push_back(key + "=" + value);
        options.raw("meta", json_strings(entries));
    }
    if (!settings.attachments.empty()) {
        std::vector<std::string> files;
        // The file is written as the settings hold it; unlike the output folder it is not made
        // absolute.
        for (const AttachedFile& file : settings.attachments) files.push_back(file.file);
        options.raw("attach", json_strings(files));
    }
    // The folder is made absolute because the same relative name means another place when the run
    // starts elsewhere.
    return options
        .text("output_folder", output.output_path.empty() ? "" : folder_form(output.output_path))
        .text("output_name", output.output_name)
        .close();
}

std::string outcome_reason(const std::string& lines) {
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        // The last line may lack its newline; `start` then moves past the end and the loop stops.
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(start, end - start);
        start = end + 1;
        // rfind() with position 0 looks only at the start of the line, so a tag further along does
        // not count.
        if (line.rfind("Pravel [", 0) != 0 || line.rfind(kExecTag, 0) == 0) continue;
        const std::size_t tag_end = line.find("] ");
        // "Pravel [convert] no such file" gives "no such file". A tagged line without "] " is
        // passed over for the next one.
        if (tag_end != std::string::npos) return line.substr(tag_end + 2);
    }
    return "";
}

namespace {

std::string verdicts_json(const std::vector<ProfileVerdict>& verdicts) {
    std::string text = "[";
    for (const ProfileVerdict& verdict : verdicts) {
        if (text.size() > 1) text += ",";
        // The temporary object lives until the end of this statement, and close() returns a string
        // of its own, so chaining on it is sound.
        text += JsonObject()
                    .text("profile", verdict.profile)
                    .boolean("compliant", verdict.compliant)
                    .raw("failed", json_strings(verdict.failed))
                    .close();
    }
    return text + "]";
}

std::string replaced_fonts_json(const std::vector<ReplacedFont>& fonts) {
    std::string replaced = "[";
    for (const ReplacedFont& font : fonts) {
        if (replaced.size() > 1) replaced += ",";
        replaced +=
            JsonObject().text("font", font.named).text("replacement", font.replacement).close();
    }
    return replaced + "]";
}

// What the steps after the export add, each only when it has something to say: the verdict,
// and the parts of a PDF cut into several (as `output` names the first).
void add_after_export_members(JsonObject& line, const DocumentOutcome& outcome,
                              const ReportContext& context, bool converted) {
    if (!outcome.verdicts.empty()) line.raw("verdict", verdicts_json(outcome.verdicts));
    // A single part is already told by "output", and a failed document lists no parts.
    if (converted && outcome.parts_placed.size() > 1) {
        std::vector<std::string> parts;
        for (const fs::path& part : outcome.parts_placed) {
            parts.push_back(context.local_paths ? part.string() : part.filename().string());
        }
        line.raw("output_parts", json_strings(parts));
    }
}

}  // namespace

std::string report_line(const DocumentOutcome& outcome, const ReportContext& context,
                        double seconds, const std::optional<FileDigest>& input) {
    // A PDF that --keep-failed placed though it fails its level: its file is told, the
    // document failed.
    const bool placed = outcome.placed.has_value();
    // Three cases follow: converted; placed but failed, which reports "failed" along with the
    // PDF's output members, facts and level checks; and not placed, where these are null or an
    // empty list.
    const bool converted = placed && !outcome.failed();
    std::optional<FileDigest> output;
    std::optional<PdfFacts> facts;
    if (placed) {
        // Digest and facts are fetched separately; if either is missing, its members become null
        // and the line is still written.
        output = file_digest(*outcome.placed);
        facts = read_pdf_facts(*outcome.placed);
    }
    JsonObject line;
    // Unknown values are written as null rather than left out. The outcome's own office version
    // goes before the context's, and context.options must hold an object from report_options(),
    // since an empty text would break the line's JSON.
    line.number("schema", std::optional<int>(kReportSchema))
        .text("input", outcome.input)
        .text_or_null("input_path", context.local_paths ? absolute_form(outcome.input) : "")
        .number("input_size", input ? std::optional<std::uint64_t>(input->size) : std::nullopt)
        .text_or_null("input_sha256", input ? input->sha256 : "")
        .text("outcome", converted ? "converted" : "failed")
        .number("status", std::optional<int>(outcome.status))
        .text_or_null("cause", converted ? "" : outcome.cause)
        .text_or_null("reason", converted ? ""
                                          : outcome_reason(outcome.reason.empty() ? outcome.lines
                                                                                  : outcome.reason))
        .text_or_null("output", !placed               ? ""
                                : context.local_paths ? outcome.placed->string()
                                                      : outcome.placed->filename().string())
        .text_or_null("output_path",
                      placed && context.local_paths ? absolute_form(*outcome.placed) : "")
        .number("output_size", output ? std::optional<std::uint64_t>(output->size) : std::nullopt)
        .text_or_null("output_sha256", output ? output->sha256 : "")
        .text("level_asked", context.level)
        .number("pdfaid_part", facts ? facts->pdfa_part : std::nullopt)
        .text_or_null("pdfaid_conformance", facts ? facts->pdfa_conformance : "")
        .number("pdfuaid_part", facts ? facts->pdfua_part : std::nullopt)
        .raw("structure_tree", facts ? (facts->structure_tree ? "true" : "false") : "null")
        .raw("level_checks",
             json_strings(placed ? level_checks(context.level) : std::vector<std::string>{}))
        .number("pages", facts ? std::optional<int>(facts->pages) : std::nullopt)
        .raw("fonts_embedded", facts ? json_strings(facts->embedded_fonts) : "null")
        .raw("fonts_not_embedded", facts ? json_strings(facts->unembedded_fonts) : "null")
        .raw("replaced_fonts", replaced_fonts_json(outcome.replaced_fonts))
        .text_or_null("office_version", outcome.office_version.value_or(context.office_version))
        .raw("seconds", seconds_text(seconds))
        .raw("options", context.options);
    add_after_export_members(line, outcome, context, converted);
    // The newline belongs to the returned text, so that the caller can write the whole line at
    // once.
    return line.close() + "\n";
}

}  // namespace pravel
