#pragma once

#include "settings/setting_table.h"

namespace pravel {

// The hooks of the rows whose values repeat or arrive several in one (settings/setting_table.h),
// for the changes made to the office's PDF after the export:
//   --meta KEY=VALUE           an Info entry; the keys that options of their own set (Title,
//                              Author, Subject, Keywords, Creator) are refused
//   --attach FILE              a file to embed, with the relationship and MIME type given
//                              before it (--attach-relationship, --attach-mime)
//   metadata                   the Gotenberg route's JSON object of Info entries, its standard
//                              keys onto their rows
//   embedsMetadata             the Gotenberg route's MIME types and relationships by file name
// What is checked here is the form; whether a value can be written into a PDF (a date, a PDF
// name, a relationship) is the PDF step's check before the office runs.
extern const BuiltInHooks kMetaHooks;
extern const BuiltInHooks kAttachHooks;
extern const BuiltInHooks kAttachRelationshipHooks;
extern const BuiltInHooks kAttachMimeHooks;
extern const BuiltInHooks kMetadataHooks;
extern const BuiltInHooks kEmbedsMetadataHooks;

// Gives each of `settings`' attachments the MIME type and relationship the Gotenberg route's
// embedsMetadata names for it; the line naming a file it names that is not embedded, or
// nothing.
[[nodiscard]] std::optional<std::string> settle_embeds_metadata(DocumentSettings& settings);

}  // namespace pravel
