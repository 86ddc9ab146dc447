#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pravel {

// What the font rules read from a CMap program (an embedded encoding CMap or a ToUnicode map),
// tokenised with qpdf; a malformed program gives what could be read up to the fault.
struct CmapText {
    // The code space: byte length and lowest and highest code of each range.
    struct Range {
        std::size_t length = 0;
        unsigned long low = 0;
        unsigned long high = 0;
    };
    std::vector<Range> code_space;
    std::map<unsigned long, unsigned long> cids;   // code -> CID (cidchar, cidrange)
    std::map<unsigned long, std::u32string> text;  // code -> Unicode (bfchar, bfrange)
    int wmode = -1;                                // "/WMode n def"; -1 when absent
    std::vector<std::string> used_cmaps;           // names given to usecmap
};

// Reads the CMap program text `program`. Ranges are bounded so that a hostile range cannot
// fill memory.
[[nodiscard]] CmapText read_cmap(const std::string& program);

// Splits `bytes` into character codes by `space` (one byte per code when `space` is empty
// or no range matches), each with its byte length.
[[nodiscard]] std::vector<std::pair<unsigned long, std::size_t>> split_codes(
    const std::string& bytes, const std::vector<CmapText::Range>& space);

}  // namespace pravel
