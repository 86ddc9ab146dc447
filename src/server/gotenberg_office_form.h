#pragma once

#include <cstddef>
#include <string>

#include "server/gotenberg_form.h"

namespace pravel {

// The form of Gotenberg 6's office route (POST /convert/office), which older clients still post
// to: its fields are read as the newer route's that mean the same (pageRanges as
// nativePageRanges, landscape as landscape), and several documents give one merged PDF, as
// that version answered them.
class GotenbergOfficeForm {
  public:
    [[nodiscard]] static bool is_field(const std::string& name);

    // Takes one field; its refusal (refusal_of), or no failure.
    [[nodiscard]] Failure apply(const std::string& name, const std::string& value);
    // After every field, with the number of documents sent.
    [[nodiscard]] Failure finish(std::size_t files);

    [[nodiscard]] const DocumentSettings& settings() const { return m_form.settings(); }
    [[nodiscard]] bool merge() const { return m_form.merge(); }
    // The answer's file name without ".pdf" (resultFilename); empty: the default.
    [[nodiscard]] const std::string& output_stem() const { return m_output_stem; }

  private:
    GotenbergForm m_form;
    std::string m_output_stem;
};

}  // namespace pravel
