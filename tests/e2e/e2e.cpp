/*
 * Runs the built program and the PDF command line tools as child processes and turns what they
 * print into values for the tests. The fixture class gives each test a scratch directory; the
 * options from scratch_options point the program's temporary and cache folders into it, and
 * TearDown searches the same directory for leftovers. A generator for long documents supplies
 * input of a chosen size.
 */
#include "e2e/e2e.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace pravel::test {

std::string banner_line() {
    const std::string version = PRAVEL_VERSION;
    const auto last_dot = version.rfind('.');
    std::string patch = version.substr(last_dot + 1);
    // The size test keeps 3 - size() from wrapping around. Version 1.2.15 ends as "1.2.015".
    if (patch.size() < 3) patch.insert(0, 3 - patch.size(), '0');
    return "Pravel Version " + version.substr(0, last_dot + 1) + patch + "\n";
}

RunResult pravel(const std::vector<std::string>& args, const RunOptions& options) {
    fs::path program = kPravel;
    if (options.run_as_user && !nobody_can_run(program)) {
        const fs::path dir = options.cwd.value_or(fs::temp_directory_path()) / ".pravel-bin";
        fs::create_directories(dir);
        program = dir / "pravel";
        // A later call with the same directory finds the copy and keeps it.
        fs::copy_file(kPravel, program, fs::copy_options::skip_existing);
        // Without an option, permissions replaces the whole mode: others may enter the folder and
        // read and run the copy, but not write, and the group gets nothing.
        fs::permissions(dir,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(program,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The prepared office profile stays inside the test's own directories.
    RunOptions with_cache = options;
    // A cache folder the caller has set wins, and without a working directory the variable is left
    // alone.
    if (with_cache.env.count("XDG_CACHE_HOME") == 0 && with_cache.cwd) {
        with_cache.env["XDG_CACHE_HOME"] = (*with_cache.cwd / ".cache").string();
    }
    return run(argv, with_cache);
}

std::string pdf_info(const fs::path& pdf, const std::string& field) {
    const RunResult info = run({"pdfinfo", pdf.string()});
    for (const std::string& line : lines_of(info.out)) {
        // The colon belongs to the prefix, so asking for "Page" does not match the line "Pages:
        // 3".
        if (line.rfind(field + ":", 0) == 0) {
            // Skips the blanks that align the values: for "Pages:    3" the search starts at index
            // 6, just after the colon.
            const auto value = line.find_first_not_of(' ', field.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

std::string pdf_text(const fs::path& pdf) {
    return run({"pdftotext", "-layout", pdf.string(), "-"}).out;
}

std::string pdfa_part(const fs::path& pdf) {
    // XMP writes the part as an element or as an attribute.
    const std::string meta = run({"pdfinfo", "-meta", pdf.string()}).out;
    for (const std::string marker : {"<pdfaid:part>", "pdfaid:part=\""}) {
        const auto at = meta.find(marker);
        if (at == std::string::npos) continue;
        const auto begin = at + marker.size();
        // Digits end at the "<" of the closing tag or at the closing quote. If they run to the end
        // of the output, end is npos and substr stops at the end by itself.
        const auto end = meta.find_first_not_of("0123456789", begin);
        return meta.substr(begin, end - begin);
    }
    return "";
}

std::vector<std::string> lines_starting_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> result;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind(prefix, 0) == 0) result.push_back(line);
    }
    return result;
}

void write_long_text(const fs::path& path, int paragraphs) {
    // Words of random letters, so that the PDF's text compresses little.
    unsigned state = 7;
    // A linear congruential generator with a fixed seed. It takes the upper bits because the low
    // bits of such a generator repeat in short cycles.
    const auto next = [&state](unsigned bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>";
    for (int p = 0; p < paragraphs; ++p) {
        text += "<text:p>";
        for (int w = 0; w < 120; ++w) {
            // next(8) gives 0 to 7, so words have 2 to 9 letters; with the blank a paragraph comes
            // to about 780 bytes.
            const unsigned length = 2 + next(8);
            for (unsigned c = 0; c < length; ++c) text += static_cast<char>('a' + next(26));
            text += ' ';
        }
        text += "</text:p>";
    }
    text += "</office:text></office:body></office:document>\n";
    write_file(path, text);
}

// m_scratch is declared before m_tmp in the class and so exists when m_tmp is formed from it.
EndToEndTest::EndToEndTest() : m_tmp(m_scratch / "tmp") {
    fs::create_directories(m_tmp);
    // Open to everyone, so that a program run as another user can create its files here.
    fs::permissions(m_tmp, fs::perms::all);
}

// Runs while m_scratch still exists, as members are destroyed only with the fixture. A leftover
// process is recognised by the scratch path in its arguments, a leftover sandbox by its name in
// m_tmp.
void EndToEndTest::TearDown() {
    EXPECT_TRUE(no_process_left_with_argument_containing(m_scratch.path().string()))
        << "an office of this test outlived it";
    EXPECT_TRUE(entries_starting_with(m_tmp, "loffice-sandbox").empty());
}

RunOptions EndToEndTest::scratch_options() const {
    RunOptions options;
    options.cwd = m_scratch.path();
    options.env["TMPDIR"] = m_tmp.string();
    options.env["XDG_CACHE_HOME"] = (m_scratch / ".cache").string();
    return options;
}

fs::path EndToEndTest::copy_fixture(const std::string& name, const fs::path& as) {
    // An absolute right-hand side replaces the left one under "/", which lets an absolute `as`
    // leave the scratch directory.
    const fs::path target = m_scratch.path() / (as.empty() ? fs::path(name) : as);
    fs::create_directories(target.parent_path());
    fs::copy_file(kFixtures / name, target, fs::copy_options::overwrite_existing);
    return target;
}

}  // namespace pravel::test
