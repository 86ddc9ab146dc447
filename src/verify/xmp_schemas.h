#pragma once

#include <optional>
#include <string_view>

#include "verify/xmp_values.h"

namespace pravel {

inline constexpr const char* kPdfaExtensionNamespace = "http://www.aiim.org/pdfa/ns/extension/";
inline constexpr const char* kPdfaSchemaNamespace = "http://www.aiim.org/pdfa/ns/schema#";
inline constexpr const char* kPdfaPropertyNamespace = "http://www.aiim.org/pdfa/ns/property#";
inline constexpr const char* kPdfaTypeNamespace = "http://www.aiim.org/pdfa/ns/type#";
inline constexpr const char* kPdfaFieldNamespace = "http://www.aiim.org/pdfa/ns/field#";
inline constexpr const char* kDcNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kXmpNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char* kPdfNamespace = "http://ns.adobe.com/pdf/1.3/";

// The edition of the XMP standard whose predefined schemas a part of ISO 19005 admits:
// 2004 for part 1, 2005 for parts 2 and 3 (both with the PDF/A identification schema).
enum class XmpEdition { xmp2004, xmp2005 };

// The value type of the predefined property `name` of namespace `ns` ("Seq ProperName"), or
// none when the edition does not define it.
[[nodiscard]] std::optional<std::string_view> predefined_property_type(std::string_view ns,
                                                                       std::string_view name,
                                                                       XmpEdition edition);

// Whether `ns` is the namespace of one of the edition's predefined schemas.
[[nodiscard]] bool is_predefined_namespace(std::string_view ns, XmpEdition edition);

// The structure types the edition's schemas use (Dimensions, ResourceRef, Thumbnail ...).
[[nodiscard]] const XmpStructTypes& predefined_struct_types(XmpEdition edition);

}  // namespace pravel
