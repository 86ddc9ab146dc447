/*
 * Compares what a PDF claims with what its catalog holds, by searching the file's bytes for a few
 * tokens rather than parsing it. The path runs from the last trailer through /Root to the catalog,
 * where /StructTreeRoot is looked for, and for PDF/A-1 on through /Metadata to the XMP packet and
 * its conformance letter. A step that does not find what it expects gives an empty result, which
 * ends up as "unknown" or "unchanged", so a byte is written only when the whole chain was found.
 * The PDF/UA levels are only read here; a PDF/A-1 file may be rewritten.
 */
#include "document/level_claims.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "trace/trace.h"

namespace pravel {

namespace {

// Byte offsets into the whole file, `begin` included and `end` not. They count from the start of
// the file and not of an object, so a position found through them can be used to seek in the file
// itself.
struct Range {
    std::size_t begin;
    std::size_t end;
};

struct Reference {
    unsigned long number;
    unsigned long generation;
};

bool is_pdf_white_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// A name token ends at white space or a delimiter; "/Metadata" must not match "/MetadataX".
bool ends_name(const std::string& data, std::size_t at) {
    // A name that runs up to the last byte is complete.
    if (at >= data.size()) return true;
    const char c = data[at];
    return is_pdf_white_space(c) || std::string_view("()<>[]{}/%").find(c) != std::string::npos;
}

// Longer names are passed over, not taken as a failure: in "/MetadataX 1 0 R /Metadata 7 0 R" the
// search for "/Metadata" goes on to the second. Only the start of a match is held to `within`.
std::size_t find_name(const std::string& data, std::string_view name, Range within) {
    for (std::size_t at = data.find(name, within.begin); at != std::string::npos && at < within.end;
         at = data.find(name, at + 1)) {
        if (ends_name(data, at + name.size())) return at;
    }
    return std::string::npos;
}

// Moves `at` past what it read, so that calls can follow one another: on "12 0 R" the first gives
// 12 and stops at the space, the second gives 0.
std::optional<unsigned long> read_number(const std::string& data, std::size_t& at) {
    while (at < data.size() && is_pdf_white_space(data[at])) ++at;
    const std::size_t begin = at;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at])) != 0) ++at;
    // Nine digits at most: 999999999 fits an unsigned long of 32 bits, so std::stoul cannot throw
    // on a damaged file.
    if (at == begin || at - begin > 9) return std::nullopt;
    return std::stoul(data.substr(begin, at - begin));
}

// "N G R" at `at`.
std::optional<Reference> read_reference(const std::string& data, std::size_t at) {
    const auto number = read_number(data, at);
    if (!number) return std::nullopt;
    const auto generation = read_number(data, at);
    if (!generation) return std::nullopt;
    while (at < data.size() && is_pdf_white_space(data[at])) ++at;
    // The R must be a token of its own: "7 0 R/Type" is a reference, "7 0 Rx" and "7 0 obj" are
    // not.
    if (at >= data.size() || data[at] != 'R' || !ends_name(data, at + 1)) return std::nullopt;
    return Reference{*number, *generation};
}

// The value of the key `name` in the dictionary text `within`, when it is a reference.
std::optional<Reference> reference_of(const std::string& data, std::string_view name,
                                      Range within) {
    // The first key of that name decides. A direct value, such as a dictionary opening with "<<",
    // has no number to read and gives nothing.
    const std::size_t key = find_name(data, name, within);
    if (key == std::string::npos) return std::nullopt;
    return read_reference(data, key + name.size());
}

// The body of the last definition of the object (a later revision wins), up to "endobj".
std::optional<Range> find_object(const std::string& data, Reference reference) {
    const std::string header =
        std::to_string(reference.number) + " " + std::to_string(reference.generation) + " obj";
    std::size_t found = std::string::npos;
    for (std::size_t at = data.find(header); at != std::string::npos;
         at = data.find(header, at + 1)) {
        // The header's text also stands inside longer numbers: "1 0 obj" is found at the second
        // character of "11 0 obj", where the '1' before it rules it out.
        if ((at == 0 || is_pdf_white_space(data[at - 1])) && ends_name(data, at + header.size())) {
            found = at;
        }
    }
    if (found == std::string::npos) return std::nullopt;
    const std::size_t begin = found + header.size();
    const std::size_t end = data.find("endobj", begin);
    if (end == std::string::npos) return std::nullopt;
    return Range{begin, end};
}

// The data of the stream object `object`, when its dictionary names no filter.
std::optional<Range> unfiltered_stream_data(const std::string& data, Range object) {
    const std::size_t keyword = data.find("stream", object.begin);
    if (keyword == std::string::npos || keyword >= object.end) return std::nullopt;
    // Looked for only before the keyword, in the dictionary, so that the same text in the data
    // does not count. Filtered data could be neither searched as text nor changed by one byte.
    if (find_name(data, "/Filter", Range{object.begin, keyword}) != std::string::npos) {
        return std::nullopt;
    }
    std::size_t begin = keyword + std::string_view("stream").size();
    // The keyword must be followed by CR LF or LF, which are not part of the data; a lone CR is
    // refused. `begin` is at most the size of the data here, so compare() cannot throw.
    if (data.compare(begin, 2, "\r\n") == 0) {
        begin += 2;
    } else if (begin < data.size() && data[begin] == '\n') {
        begin += 1;
    } else {
        return std::nullopt;
    }
    // Searched backwards from the end of the object, so the text "endstream" within the data does
    // not cut it short. One found before `begin` belongs to something earlier, and this stream
    // then has no end.
    const std::size_t end = data.rfind("endstream", object.end);
    if (end == std::string::npos || end < begin) return std::nullopt;
    return Range{begin, end};
}

// Where the one conformance letter of the packet stands, in either of XMP's two spellings.
std::optional<std::size_t> conformance_letter(const std::string& data, Range packet) {
    // `closing` is the character that must follow the letter: '<' when the claim is an element,
    // the quote when it is an attribute.
    const struct {
        std::string_view opening;
        char closing;
    } spellings[] = {{"<pdfaid:conformance>", '<'}, {"pdfaid:conformance=\"", '"'}};
    // Shared by both spellings, so one claim of each also counts as two.
    std::optional<std::size_t> letter;
    for (const auto& spelling : spellings) {
        for (std::size_t at = data.find(spelling.opening, packet.begin);
             at != std::string::npos && at < packet.end; at = data.find(spelling.opening, at + 1)) {
            if (letter) return std::nullopt;  // two claims: not ours to choose between
            const std::size_t position = at + spelling.opening.size();
            // The value must be exactly one character, with its closing inside the packet: "A<"
            // passes, "AB<" does not, nor does an empty element, whose '<' is followed by '/'.
            if (position + 1 >= packet.end || data[position + 1] != spelling.closing) {
                return std::nullopt;
            }
            letter = position;
        }
    }
    return letter;
}

// The closing character is part of the text sought, so that a part such as "10" does not pass for
// 1.
bool claims_part_one(const std::string& data, Range packet) {
    for (const std::string_view claim : {"<pdfaid:part>1<", "pdfaid:part=\"1\""}) {
        const std::size_t at = data.find(claim, packet.begin);
        if (at != std::string::npos && at < packet.end) return true;
    }
    return false;
}

// The catalog named by the newest trailer. A file with a cross-reference stream instead has
// no trailer and no catalog found here.
std::optional<Range> find_catalog(const std::string& data) {
    const std::size_t trailer = data.rfind("trailer");
    if (trailer == std::string::npos) return std::nullopt;
    const auto root = reference_of(data, "/Root", Range{trailer, data.size()});
    if (!root) return std::nullopt;
    const auto catalog = find_object(data, *root);
    // The object /Root leads to must itself hold the name /Catalog; otherwise the text search may
    // have landed on another object.
    if (!catalog || find_name(data, "/Catalog", *catalog) == std::string::npos) {
        return std::nullopt;
    }
    return catalog;
}

// The key's presence is enough: the tree it refers to is not followed.
bool has_structure_tree(const std::string& data, Range catalog) {
    return find_name(data, "/StructTreeRoot", catalog) != std::string::npos;
}

}  // namespace

bool is_accessible_level(PdfLevel level) {
    return level == PdfLevel::pdfua1 || level == PdfLevel::pdfa2b_ua1;
}

StructureTree structure_tree_of(const std::filesystem::path& pdf) {
    const auto data = read_whole_file(pdf);
    if (!data) return StructureTree::unknown;
    const auto catalog = find_catalog(*data);
    if (!catalog) return StructureTree::unknown;
    return has_structure_tree(*data, *catalog) ? StructureTree::present : StructureTree::missing;
}

ConformanceMend mend_pdfa1_conformance(const std::filesystem::path& pdf) {
    const auto whole = read_whole_file(pdf);
    if (!whole) return ConformanceMend::unchanged;
    const std::string& data = *whole;
    const auto catalog = find_catalog(data);
    if (!catalog || has_structure_tree(data, *catalog)) return ConformanceMend::unchanged;

    const auto metadata_reference = reference_of(data, "/Metadata", *catalog);
    if (!metadata_reference) return ConformanceMend::unchanged;
    const auto metadata = find_object(data, *metadata_reference);
    if (!metadata) return ConformanceMend::unchanged;
    const auto packet = unfiltered_stream_data(data, *metadata);
    if (!packet || !claims_part_one(data, *packet)) return ConformanceMend::unchanged;
    const auto letter = conformance_letter(data, *packet);
    // A letter that is already B ends here, so running this again on a mended file changes
    // nothing.
    if (!letter || data[*letter] != 'A') return ConformanceMend::unchanged;

    // Opened for reading as well as writing because writing alone would empty the file. Binary
    // mode keeps the offset found in memory equal to the one in the file.
    std::fstream out(pdf, std::ios::in | std::ios::out | std::ios::binary);
    if (!out) return ConformanceMend::failed;
    out.seekp(static_cast<std::streamoff>(*letter));
    out.put('B');
    // Flushed before the state is read, so that a write error is reported and not lost when the
    // stream closes.
    out.flush();
    return out.good() ? ConformanceMend::rewritten : ConformanceMend::failed;
}

namespace {

LevelClaimsCheck refused(std::string cause, const std::string& line) {
    LevelClaimsCheck check;
    check.status = kExitNoPdf;
    check.cause = std::move(cause);
    check.lines = line;
    check.reason = line;
    return check;
}

}  // namespace

LevelClaimsCheck check_level_claims(const DocumentSettings& options, const std::string& input_file,
                                    const std::filesystem::path& temporary_pdf) {
    LevelClaimsCheck check;
    // The office claims PDF/A-1 conformance A for every PDF/A-1 file, also for those it wrote
    // without a structure tree, and PDF/UA also for a file it could not tag.
    if (is_accessible_level(options.pdf_level)) {
        // Only a tree known to be missing refuses the file; an unknown answer lets it pass.
        if (structure_tree_of(temporary_pdf) != StructureTree::missing) return check;
        return refused("no-structure-tree", std::string(kConvertTag) + "the office wrote '" +
                                                input_file +
                                                "' without a structure tree, which PDF/UA needs\n");
    }
    // PDF/A-1 is `pdf_variant` with no level set. Plain PDF, PDF/A-2b and PDF/A-3b leave here
    // unread.
    if (!options.pdf_variant || options.pdf_level != PdfLevel::none) return check;
    switch (mend_pdfa1_conformance(temporary_pdf)) {
        case ConformanceMend::unchanged:
            return check;
        case ConformanceMend::rewritten:
            // The mend is told only under trace, as the file passes; the failure below is told
            // either way.
            if (is_trace_enabled()) {
                std::ostringstream line;
                line << kConvertTag << "no structure tree in " << temporary_pdf
                     << ": identified as PDF/A-1b\n";
                check.lines = line.str();
            }
            return check;
        case ConformanceMend::failed:
            break;
    }
    std::ostringstream line;
    line << kConvertTag << "failed to identify " << temporary_pdf << " as PDF/A-1b\n";
    return refused("not-placed", line.str());
}

}  // namespace pravel
