#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "verify/xmp_values.h"

namespace pravel {

// What the packet's PDF/A extension schemas (pdfaExtension:schemas) describe.
struct ExtensionSchemas {
    // The value type of each described property, by namespace URI and name.
    std::map<std::pair<std::string, std::string>, std::string> properties;
    // The namespaces the schemas describe.
    std::vector<std::string> namespaces;
    // The structure types their pdfaType entries define.
    XmpStructTypes types;
};

// A fault of an extension schema description: the number of the test it breaks in the
// numbering of ISO 19005-1's clause 6.7.8 (1 to 19) and what was found.
struct ExtensionFault {
    int test;
    std::string found;
};

// Reads the extension schemas among `properties`, reporting each fault of their description
// to `fault`; `known` is what the schemas may build on (the predefined structure types).
[[nodiscard]] ExtensionSchemas read_extension_schemas(
    const std::vector<XmpNode>& properties, const XmpStructTypes& known,
    const std::function<void(const ExtensionFault&)>& fault);

}  // namespace pravel
