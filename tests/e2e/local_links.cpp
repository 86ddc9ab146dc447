#include "e2e/local_links.h"

#include <sys/stat.h>

#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

const std::vector<LocalLinkKind>& local_link_kinds() {
    static const std::vector<LocalLinkKind> kinds{
        {"image-file-url", "local-link-image.fodt", "file://@DIR@/secret.png"},
        {"image-localhost-url", "local-link-image.fodt", "file://localhost@DIR@/secret.png"},
        {"image-one-slash-url", "local-link-image.fodt", "file:@DIR@/secret.png"},
        {"image-plain-path", "local-link-image.fodt", "@DIR@/secret.png"},
        {"image-expanded-url", "local-link-image.fodt",
         "vnd.sun.star.expand:$BRAND_BASE_DIR/../../..@DIR@/secret.png"},
        {"section", "local-link-section.fodt", "file://@DIR@/secret.txt"},
        {"ole-object", "local-link-object.fodt", "file://@DIR@/secret.fods"},
        {"sheet-link", "local-link-sheet.fods", "file://@DIR@/secret.fods"},
        {"reference-and-dde", "local-link-reference.fods", "file://@DIR@/secret.fods"},
        {"font", "local-link-font.fodt", "file://@DIR@/secret.ttf"},
        // A file the confined office does see: its installation's.
        {"image-in-installation", "local-link-image.fodt",
         "file:///usr/lib/libreoffice/share/toolbarmode/notebookbar_compact.png"},
    };
    return kinds;
}

std::vector<LocalLinkKind> rendered_local_link_kinds() {
    const std::vector<LocalLinkKind>& all = local_link_kinds();
    return {all.begin(), all.begin() + 3};
}

void write_secrets(const fs::path& secret_dir) {
    fs::create_directories(secret_dir);
    ::chmod(secret_dir.c_str(), 0700);
    fs::copy_file(kFixtures / "red-dot.png", secret_dir / "secret.png");
    write_file(secret_dir / "secret.txt", std::string(kSecretText) + "\n");
    fs::copy_file(kFixtures / "local-link-secret.fods", secret_dir / "secret.fods");
    fs::copy_file("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf",
                  secret_dir / "secret.ttf");
    for (const char* name : {"secret.png", "secret.txt", "secret.fods", "secret.ttf"}) {
        ::chmod((secret_dir / name).c_str(), 0600);
    }
}

std::string document_name(const LocalLinkKind& kind) {
    return kind.name + fs::path(kind.fixture).extension().string();
}

void write_linking_document(const LocalLinkKind& kind, const fs::path& secret_dir,
                            const fs::path& path) {
    const std::string href = replaced(kind.href, "@DIR@", secret_dir.string());
    std::string text = replaced(read_file(kFixtures / kind.fixture), "@HREF@", href);
    text = replaced(text, "@PATH@", (secret_dir / "secret.fods").string());
    write_file(path, text);
}

std::string secrets_shown(const fs::path& pdf) {
    if (pdf_info(pdf, "Pages").empty()) return "no PDF";
    std::string shown;
    // The documents hold no image of their own: any image is a linked one (the secret is the
    // 4 x 4 one), and a link the office does not follow leaves none.
    const std::vector<std::string> images = lines_of(run({"pdfimages", "-list", pdf.string()}).out);
    if (images.size() > 2) shown += "image ";
    if (has(pdf_text(pdf), kSecretText)) shown += "text ";
    if (has(run({"pdffonts", pdf.string()}).out, "Caladea")) shown += "font ";
    return shown;
}

}  // namespace pravel::test
