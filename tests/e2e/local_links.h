#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pravel::test {

// Documents that link to local files in every way the office knows, and the secret files they
// point at, for the tests that show a confined office renders none of them.

// One kind of link: its fixture (tests/fixtures) and how its @HREF@ (and @PATH@) are filled
// from the secret folder's path.
struct LocalLinkKind {
    std::string name;     // also the document's file name, with the fixture's extension
    std::string fixture;  // local-link-*.fod?
    std::string href;     // with @DIR@ for the secret folder
};

// Every kind, the ones the office follows when it may first.
[[nodiscard]] const std::vector<LocalLinkKind>& local_link_kinds();

// The kinds that an office that may read the secret renders (the images linked by URL), so that a
// test can show the documents really link.
[[nodiscard]] std::vector<LocalLinkKind> rendered_local_link_kinds();

// The kinds are every kind of link to a secret file, and one to a file of the office's
// installation, which a confined office sees but does not render either.
// Makes `secret_dir` (mode 0700) with the secrets (mode 0600): a 4 x 4 image, a text, a
// spreadsheet and a font, each naming or showing kSecretText.
void write_secrets(const std::filesystem::path& secret_dir);
inline constexpr const char* kSecretText = "SECRET-7f3a";

// Writes the document of `kind` linking into `secret_dir` at `path`.
void write_linking_document(const LocalLinkKind& kind, const std::filesystem::path& secret_dir,
                            const std::filesystem::path& path);

// The file name of `kind`'s document.
[[nodiscard]] std::string document_name(const LocalLinkKind& kind);

// What of the secrets `pdf` shows: "" when nothing, else which ("image", "text", "font"), or
// "no PDF" when it is none.
[[nodiscard]] std::string secrets_shown(const std::filesystem::path& pdf);

}  // namespace pravel::test
