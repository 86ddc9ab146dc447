#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pdf/edited_pdf.h"

namespace pravel {

// Document information to give a PDF; a field left out stays as the file has it. Each standard
// field is written into the Info dictionary and its XMP property alike (title dc:title, author
// dc:creator, subject dc:description, keywords pdf:Keywords, creator xmp:CreatorTool, producer
// pdf:Producer, copyright dc:rights, the dates xmp:CreateDate and xmp:ModifyDate).
struct PdfMetadata {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> keywords;  // comma-separated, as the Info dictionary holds them
    std::optional<std::string> creator;
    std::optional<std::string> producer;
    std::optional<std::string> copyright;
    // Dates as ISO 8601 ("2024-05-01", "2024-05-01T10:20:30+02:00", "...Z"), as exiftool
    // writes them ("2024:05:01 10:20:30+02:00"), or as PDF dates ("D:20240501102030+02'00'").
    std::optional<std::string> creation_date;
    std::optional<std::string> modification_date;
    std::optional<std::string> trapped;  // "True", "False" or "Unknown"
    // Further Info keys (without the slash); they have no XMP counterpart.
    std::map<std::string, std::string> custom;
};

// Why `metadata` cannot be written (a date that is no date, a key that cannot be a PDF name, a
// trapped value other than the three), one line naming the field; empty when it can.
[[nodiscard]] std::string metadata_problem(const PdfMetadata& metadata);

// The part of `metadata` that the office's export cannot write itself: it writes the title,
// author, subject and keywords of the document's properties into Info and XMP alike, and its
// own creator, producer and creation date.
[[nodiscard]] PdfMetadata beyond_the_office(const PdfMetadata& metadata);

// Writes `metadata` into `pdf`'s Info dictionary and XMP packet, so that the two agree on every
// field set; a file without an XMP packet gets one that also holds the Info entries it keeps.
// Throws std::invalid_argument with metadata_problem()'s line when it cannot be written.
void write_metadata(EditedPdf& pdf, const PdfMetadata& metadata);

// Where the Info dictionary and the XMP packet of `pdf` disagree (info_xmp_disagreements, the
// validator's own check), one line per entry naming both values; empty when they agree.
[[nodiscard]] std::vector<std::string> metadata_disagreements(EditedPdf& pdf);

// The office writes a file's dates into Info and into XMP from two readings of the clock, which
// differ by a second when one falls on each side of its boundary. When Info's CreationDate or
// ModDate disagrees with its XMP property, the XMP takes Info's dates (both sides then agree);
// whether it changed anything.
bool agree_on_info_dates(EditedPdf& pdf);

// The metadata of the PDF at `pdf` with the keys of the Gotenberg API's metadata/read answer
// ("Author", "CreateDate" as "2024:05:01 10:20:30+02:00", "Keywords" as a list, "Marked",
// "PDFVersion" as a number, ...), a key only when the file has it, the custom Info keys under
// their own names. Throws std::runtime_error when the file cannot be read.
[[nodiscard]] nlohmann::json read_metadata(const std::filesystem::path& pdf);

}  // namespace pravel
