/*
 * Parses the values that add Info entries and embedded files, and stores them in DocumentSettings.
 * The take_ functions do the work and return the error text or nothing; the hook tables expose
 * them to the fronts. A relationship or MIME type waits in next_attachment until the next file
 * takes it, so the order of the calls matters. The embeds metadata is kept as checked text until
 * settle_embeds_metadata, to be run once the attachments are in, spreads it over them.
 */
#include "settings/pdf_change_settings.h"

#include <nlohmann/json.hpp>

namespace pravel {

namespace {

using Verdict = SettingVerdict;

Verdict verdict_of(const std::optional<std::string>& error) {
    return error ? Verdict{Verdict::Kind::refused, *error} : Verdict{};
}

// The Info keys an option of its own sets: given twice, which one would win would be a guess.
const char* owning_option(const std::string& key) {
    static const struct {
        const char* key;
        const char* option;
    } owned[] = {{"Title", "title"},
                 {"Author", "author"},
                 {"Subject", "subject"},
                 {"Keywords", "keywords"},
                 {"Creator", "creator"}};
    for (const auto& each : owned) {
        if (key == each.key) return each.option;
    }
    return nullptr;
}

enum class Spelling { option, field };

// Splits at the first "=", so "Company=a=b" gives the key Company with the value "a=b", and
// "Company=" an empty value. Keys are compared with the owned names in exact case, and a repeated
// key is appended, not replaced.
std::optional<std::string> take_meta(DocumentSettings& settings, const std::string& value,
                                     Spelling spelling) {
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
        return std::string("is unexpected (expected KEY=VALUE, KEY an Info key such as Company)");
    }
    const std::string key = value.substr(0, equals);
    if (const char* option = owning_option(key)) {
        return "is unexpected (" + key + " is set by " +
               (spelling == Spelling::option ? "--" + std::string(option)
                                             : "field '" + std::string(option) + "'") +
               ")";
    }
    settings.info_entries.emplace_back(key, value.substr(equals + 1));
    return std::nullopt;
}

// Copies the waiting relationship and MIME type into the new entry, then clears them so that a
// later file does not inherit them. A refused empty name leaves them waiting.
std::optional<std::string> take_attach(DocumentSettings& settings, const std::string& value) {
    if (value.empty()) return std::string("is unexpected (expected a file name)");
    AttachedFile file = settings.next_attachment;
    file.file = value;
    settings.attachments.push_back(std::move(file));
    settings.next_attachment = {};
    return std::nullopt;
}

std::optional<std::string> take_relationship(DocumentSettings& settings, const std::string& value) {
    if (value.empty()) return std::string("is unexpected (expected a relationship such as Data)");
    settings.next_attachment.relationship = value;
    return std::nullopt;
}

// A MIME type as the embedded file stream's Subtype writes it: type/subtype, no spaces.
bool is_mime_type(const std::string& value) {
    // "text/xml" passes: slash is 4, and 5 is below the size 8. "/xml", "text/" and "a/b/c" fail.
    const std::size_t slash = value.find('/');
    return slash != std::string::npos && slash > 0 && slash + 1 < value.size() &&
           value.find('/', slash + 1) == std::string::npos &&
           value.find_first_of(" \t\r\n()<>[]{}%#") == std::string::npos;
}

std::optional<std::string> take_mime(DocumentSettings& settings, const std::string& value) {
    if (!is_mime_type(value))
        return std::string("is unexpected (expected a MIME type TYPE/SUBTYPE)");
    settings.next_attachment.mime_type = value;
    return std::nullopt;
}

// A JSON value of that API's metadata as the Info dictionary's text: a list (Keywords) joined
// by commas, a switch (Trapped) as the PDF's True and False.
std::optional<std::string> info_text(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return std::string(value.get<bool>() ? "True" : "False");
    if (value.is_number()) return value.dump();
    if (!value.is_array()) return std::nullopt;
    std::string joined;
    for (const nlohmann::json& item : value) {
        if (!item.is_string()) return std::nullopt;
        // ["a", "b"] becomes "a, b". The separator depends on joined being non-empty, so empty
        // items at the front add none.
        joined += (joined.empty() ? "" : ", ") + item.get<std::string>();
    }
    return joined;
}

std::optional<std::string> take_metadata(DocumentSettings& settings, const std::string& value) {
    // With exceptions off, bad JSON yields a discarded value, which is not an object, so one check
    // covers malformed text and other JSON types.
    const nlohmann::json object = nlohmann::json::parse(value, nullptr, false);
    if (!object.is_object()) return "value '" + value + "' is invalid (expected a JSON object)";
    static const struct {
        const char* key;
        SettingId id;
    } rows[] = {{"Title", SettingId::title},
                {"Author", SettingId::author},
                {"Subject", SettingId::subject},
                {"Keywords", SettingId::keywords},
                {"Creator", SettingId::creator}};
    // Entries are stored as they are read: when a later key is refused, the earlier ones stay in
    // settings.
    for (const auto& [key, item] : object.items()) {
        const std::optional<std::string> text = info_text(item);
        if (!text) return "key '" + key + "' is invalid (expected a text)";
        bool on_row = false;
        for (const auto& row : rows) {
            if (key != row.key) continue;
            on_row = true;
            // An empty text leaves the row as it was, while a key without a row is stored even
            // when its text is empty.
            if (!text->empty()) settings.values[row.id] = *text;
        }
        if (!on_row) settings.info_entries.emplace_back(key, *text);
    }
    return std::nullopt;
}

std::optional<std::string> take_embeds_metadata(DocumentSettings& settings,
                                                const std::string& value) {
    const nlohmann::json object = nlohmann::json::parse(value, nullptr, false);
    bool valid = object.is_object();
    if (valid) {
        for (const auto& [name, entry] : object.items()) {
            valid = valid && entry.is_object();
            for (const char* key : {"mimeType", "relationship"}) {
                // contains has to come first: operator[] on a const object requires the key to
                // exist. An entry that is not an object has already made valid false, which stops
                // the evaluation.
                valid = valid && (!entry.contains(key) || entry[key].is_string());
            }
        }
    }
    if (!valid) {
        return "value '" + value +
               "' is invalid (expected a JSON object of file names, each with mimeType and "
               "relationship)";
    }
    // Kept as text, since the files it names may be added later; settle_embeds_metadata relies on
    // the shape checked above.
    settings.values[SettingId::embeds_metadata] = value;
    return std::nullopt;
}

}  // namespace

// The first hook wraps the error in a verdict and words it for options (--title); the third
// returns the bare error and words it for fields (field 'title').
const BuiltInHooks kMetaHooks = {
    [](DocumentSettings& s, const std::string& v) {
        return verdict_of(take_meta(s, v, Spelling::option));
    },
    nullptr,
    [](DocumentSettings& s, const std::string& v) { return take_meta(s, v, Spelling::field); },
    nullptr};

const BuiltInHooks kAttachHooks = {
    [](DocumentSettings& s, const std::string& v) { return verdict_of(take_attach(s, v)); },
    nullptr, take_attach, take_attach};

const BuiltInHooks kAttachRelationshipHooks = {
    [](DocumentSettings& s, const std::string& v) { return verdict_of(take_relationship(s, v)); },
    nullptr, take_relationship, nullptr};

const BuiltInHooks kAttachMimeHooks = {
    [](DocumentSettings& s, const std::string& v) { return verdict_of(take_mime(s, v)); }, nullptr,
    take_mime, nullptr};

const BuiltInHooks kMetadataHooks = {nullptr, nullptr, nullptr, take_metadata};

const BuiltInHooks kEmbedsMetadataHooks = {nullptr, nullptr, nullptr, take_embeds_metadata};

std::optional<std::string> settle_embeds_metadata(DocumentSettings& settings) {
    const auto given = settings.values.find(SettingId::embeds_metadata);
    if (given == settings.values.end()) return std::nullopt;
    const nlohmann::json object =
        nlohmann::json::parse(std::get<std::string>(given->second), nullptr, false);
    for (const auto& [name, entry] : object.items()) {
        AttachedFile* named = nullptr;
        for (AttachedFile& file : settings.attachments) {
            const std::size_t slash = file.file.rfind('/');
            const std::string own =
                slash == std::string::npos ? file.file : file.file.substr(slash + 1);
            // A given name wins over the last path component: the file "in/x.xml" without a name
            // matches "x.xml". The loop runs on after a match, so of several equal names the last
            // attachment is taken.
            if ((file.name.empty() ? own : file.name) == name) named = &file;
        }
        if (named == nullptr) {
            return "form field 'embedsMetadata': '" + name + "' names no file sent as 'embeds'";
        }
        // A key the entry has replaces what the attachment held; one it lacks leaves that value
        // alone.
        if (entry.contains("mimeType")) named->mime_type = entry["mimeType"].get<std::string>();
        if (entry.contains("relationship")) {
            named->relationship = entry["relationship"].get<std::string>();
        }
    }
    return std::nullopt;
}

}  // namespace pravel
