#include "server/gotenberg_office_form.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/text_replace.h"
#include "server/upload_names.h"

namespace pravel {

namespace {

// The fields of that version's office route that the newer route names otherwise.
struct Renamed {
    const char* name;
    const char* newer;
};
constexpr Renamed kRenamed[] = {{"landscape", "landscape"}, {"pageRanges", "nativePageRanges"}};

constexpr const char* kSeconds[] = {"waitTimeout", "webhookURLTimeout"};

// Go's strconv.ParseFloat for a duration in seconds: a number, not below zero.
bool is_seconds(const std::string& value) {
    if (value.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    return *end == '\0' && errno != ERANGE && seconds >= 0;
}

}  // namespace

bool GotenbergOfficeForm::is_field(const std::string& name) {
    for (const Renamed& field : kRenamed) {
        if (name == field.name) return true;
    }
    for (const char* field : kSeconds) {
        if (name == field) return true;
    }
    return name == "resultFilename" || name == "webhookURL";
}

Failure GotenbergOfficeForm::apply(const std::string& name, const std::string& value) {
    for (const Renamed& field : kRenamed) {
        if (name != field.name) continue;
        Failure error = m_form.apply(field.newer, value);
        if (!error.failed()) return error;
        // The reason names the field as the client sent it.
        std::string reason = error.reason;
        replace_all(reason, "'" + std::string(field.newer) + "'", "'" + name + "'");
        return refusal_of(std::move(reason));
    }
    for (const char* field : kSeconds) {
        // Each document is bounded by the server's own time limit (--timeout) as well.
        if (name == field && !value.empty() && !is_seconds(value)) {
            return refusal_of("form field '" + name + "': value '" + value +
                              "' is invalid (expected a number of seconds)");
        }
    }
    if (name == "webhookURL" && !value.empty()) {
        return refusal_of("form field 'webhookURL': this server sends no webhooks");
    }
    if (name == "resultFilename" && !value.empty()) {
        const bool has_pdf =
            value.size() > 4 && strcasecmp(value.c_str() + value.size() - 4, ".pdf") == 0;
        m_output_stem = safe_stem(has_pdf ? value : value + ".pdf");
    }
    return {};
}

Failure GotenbergOfficeForm::finish(std::size_t files) {
    if (files > 1) {
        if (Failure error = m_form.apply("merge", "true"); error.failed()) return error;
    }
    return m_form.finish(files);
}

}  // namespace pravel
