#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/pdf_change_settings.h"

namespace pravel {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// --meta takes a key of the user's own and the standard keys no option sets; the keys an
// option owns are refused by that option's name on each front, so that two values never race.
TEST(PdfChangeSettings, MetaTakesTheKeysNoOptionOwns) {
    DocumentSettings settings;
    for (const char* value : {"Company=ACME", "ModDate=2024-05-01", "Trapped=True", "Empty="}) {
        EXPECT_EQ(kMetaHooks.cli(settings, value).kind, SettingVerdict::Kind::taken) << value;
    }
    EXPECT_EQ(
        settings.info_entries,
        (Entries{
            {"Company", "ACME"}, {"ModDate", "2024-05-01"}, {"Trapped", "True"}, {"Empty", ""}}));
    const struct {
        const char* value;
        const char* cli;
        const char* field;
    } refused[] = {
        {"Title=x", "(Title is set by --title)", "(Title is set by field 'title')"},
        {"Creator=x", "(Creator is set by --creator)", "(Creator is set by field 'creator')"},
        {"Keywords=a,b", "(Keywords is set by --keywords)", "field 'keywords'"},
        {"=x", "expected KEY=VALUE", "expected KEY=VALUE"},
        {"Company", "expected KEY=VALUE", "expected KEY=VALUE"},
    };
    for (const auto& c : refused) {
        DocumentSettings none;
        const SettingVerdict verdict = kMetaHooks.cli(none, c.value);
        EXPECT_EQ(verdict.kind, SettingVerdict::Kind::refused) << c.value;
        EXPECT_NE(verdict.text.find(c.cli), std::string::npos) << verdict.text;
        const std::optional<std::string> error = kMetaHooks.convert(none, c.value);
        ASSERT_TRUE(error) << c.value;
        EXPECT_NE(error->find(c.field), std::string::npos) << *error;
        EXPECT_TRUE(none.info_entries.empty());
    }
}

// --attach-relationship and --attach-mime go with the --attach after them, and only with it.
TEST(PdfChangeSettings, TheRelationshipAndTypeGoWithTheNextFile) {
    DocumentSettings settings;
    ASSERT_FALSE(kAttachHooks.convert(settings, "a.txt"));
    ASSERT_FALSE(kAttachRelationshipHooks.convert(settings, "Data"));
    ASSERT_FALSE(kAttachMimeHooks.convert(settings, "text/csv"));
    ASSERT_FALSE(kAttachHooks.convert(settings, "b.csv"));
    ASSERT_FALSE(kAttachHooks.convert(settings, "c.bin"));
    ASSERT_EQ(settings.attachments.size(), 3u);
    EXPECT_EQ(settings.attachments[0].relationship, "");
    EXPECT_EQ(settings.attachments[1].relationship, "Data");
    EXPECT_EQ(settings.attachments[1].mime_type, "text/csv");
    EXPECT_EQ(settings.attachments[2].mime_type, "");
    EXPECT_TRUE(settings.next_attachment.relationship.empty());
    for (const char* type : {"plain", "text/", "/csv", "text/csv/x", "text/c sv"}) {
        EXPECT_TRUE(kAttachMimeHooks.convert(settings, type)) << type;
    }
    EXPECT_TRUE(kAttachHooks.convert(settings, ""));
}

// That API's metadata object: its standard keys onto the rows the command line's options set,
// a list of keywords joined, a switch as the PDF's True or False, every other key an Info entry.
TEST(PdfChangeSettings, TheRoutesMetadataGoesWhereTheOptionsGo) {
    DocumentSettings settings;
    ASSERT_FALSE(kMetadataHooks.gotenberg(
        settings, R"({"Title": "Report", "Keywords": ["sales", "2026"], "Creator": "Scribe",
                      "Trapped": false, "Company": "ACME", "Pages": 3, "Author": ""})"));
    EXPECT_EQ(settings.values[SettingId::title], SettingValue(std::string("Report")));
    EXPECT_EQ(settings.values[SettingId::keywords], SettingValue(std::string("sales, 2026")));
    EXPECT_EQ(settings.values[SettingId::creator], SettingValue(std::string("Scribe")));
    EXPECT_EQ(settings.values.count(SettingId::author), 0u);
    EXPECT_EQ(settings.info_entries,
              (Entries{{"Company", "ACME"}, {"Pages", "3"}, {"Trapped", "False"}}));
    for (const char* value : {"[1", "[\"a\"]", R"({"Title": {"x": 1}})", R"({"K": [1]})"}) {
        DocumentSettings refused;
        EXPECT_TRUE(kMetadataHooks.gotenberg(refused, value)) << value;
    }
}

// embedsMetadata names the uploaded files; a name no file has is refused, not dropped.
TEST(PdfChangeSettings, EmbedsMetadataNamesTheUploadedFiles) {
    DocumentSettings settings;
    ASSERT_FALSE(kAttachHooks.gotenberg(settings, "/tmp/request/parts/3/data.csv"));
    ASSERT_FALSE(kAttachHooks.gotenberg(settings, "/tmp/request/parts/4/notes.txt"));
    ASSERT_FALSE(kEmbedsMetadataHooks.gotenberg(
        settings, R"({"data.csv": {"mimeType": "text/csv", "relationship": "Data"}})"));
    EXPECT_FALSE(settle_embeds_metadata(settings));
    EXPECT_EQ(settings.attachments[0].mime_type, "text/csv");
    EXPECT_EQ(settings.attachments[0].relationship, "Data");
    EXPECT_EQ(settings.attachments[1].relationship, "");

    ASSERT_FALSE(kEmbedsMetadataHooks.gotenberg(settings, R"({"other.txt": {}})"));
    const std::optional<std::string> error = settle_embeds_metadata(settings);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("'other.txt' names no file sent as 'embeds'"), std::string::npos);
    for (const char* value : {"[]", R"({"a": 1})", R"({"a": {"mimeType": 2}})"}) {
        DocumentSettings refused;
        EXPECT_TRUE(kEmbedsMetadataHooks.gotenberg(refused, value)) << value;
    }
}

}  // namespace
}  // namespace pravel
