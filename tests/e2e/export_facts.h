#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pravel::test {

// What the export settings change in a PDF, read with qpdf --json, pdftotext and pdfimages.
// Pages are told by their number (from 1), never by their object, so that two files of the
// same content compare equal.
struct ExportFacts {
    int pages = 0;
    std::string first_page_size;            // "595x842": the first page's /MediaBox in whole points
    int outline_items = 0;                  // bookmarks, at every level
    bool named_destinations = false;        // a /Dests dictionary in the catalog
    std::vector<std::string> annotations;   // "/Text", "/Link", ... in page order
    std::vector<std::string> link_targets;  // the /URI of each link, in page order
    std::vector<std::string> fields;        // the form fields' full names
    std::string page_mode;                  // the catalog's /PageMode, e.g. "/UseOutlines"
    std::string page_layout;                // the catalog's /PageLayout
    std::string open_action;                // "2 /XYZ null null 1.5": page number, then the rest
    std::vector<std::string> viewer_preferences;  // "/HideToolbar=true", sorted
    int transitions = 0;                          // pages with a /Trans dictionary
    std::vector<std::string> image_encodings;     // pdfimages -list's "enc" column, in order
    std::vector<int> image_resolutions;           // its "x-ppi" column, in order
    long jpeg_bytes = 0;                          // the JPEG images' streams, summed
    std::string text;                             // pdftotext's, white space collapsed to " "

    bool operator==(const ExportFacts& other) const;
};

[[nodiscard]] ExportFacts read_export_facts(const std::filesystem::path& pdf);

// The facts as lines, for a failing test's message.
[[nodiscard]] std::string shown(const ExportFacts& facts);

// The text of each page of `pdf` (pdftotext, white space collapsed), from page 1.
[[nodiscard]] std::vector<std::string> page_texts(const std::filesystem::path& pdf);

}  // namespace pravel::test
