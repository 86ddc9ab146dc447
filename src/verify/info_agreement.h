#pragma once

#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <vector>

#include "verify/xmp_packet.h"

namespace pravel {

// One entry of the document information dictionary that the XMP packet does not repeat.
struct InfoDisagreement {
    std::string entry;                     // "Title", "CreationDate" ...
    std::string property;                  // its XMP counterpart: "dc:title", "xmp:CreateDate" ...
    std::string info_value;                // the entry's text, UTF-8
    std::optional<std::string> xmp_value;  // none when the packet lacks the property
};

// The entries of `info` (Title, Author, Subject, Keywords, Creator, Producer, CreationDate,
// ModDate) that are present but whose XMP property is absent or differs (an entry that is no
// text string differs from any): dc:title and dc:description by their x-default item,
// dc:creator only with exactly one entry, the dates as instants (D:20240102030405+01'00' and
// 2024-01-02T03:04:05+01:00 agree). An `info` that is no dictionary has no entries.
[[nodiscard]] std::vector<InfoDisagreement> info_xmp_disagreements(QPDFObjectHandle info,
                                                                   const XmpPacket& xmp);

}  // namespace pravel
