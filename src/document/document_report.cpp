/*
 * Turns the facts of one document's run into text: refusals before an office is started, and,
 * after a run that left no complete PDF, a sentence for people and a single word for programs.
 * take_macro_result reads and deletes the macro's word, so its answer has to be kept in the
 * OfficeRunReport. failure_cause and failure_reason_line both pass that report through confirmed
 * and test the causes in the same order. Refusals and reasons are empty when there is nothing to
 * tell.
 */
#include "document/document_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "document/document_signature.h"
#include "document/macro_protocol.h"
#include "document/package_check.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

std::string directory_refusal(const std::string& input) {
    // With an error code the test does not throw, so a path that cannot be examined counts as no
    // directory and is not refused here.
    std::error_code ignored;
    if (!fs::is_directory(input, ignored)) return {};
    return std::string(kConvertTag) + quoted(input) + " is a directory\n";
}

// A failed stat refuses nothing, and a directory is left to directory_refusal, which has its own
// wording.
std::string regular_file_refusal(const std::string& input) {
    struct stat status {};
    // stat, not open: opening a FIFO would block until a writer comes.
    if (::stat(input.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        return {};
    }
    // The general wording stays for a type that none of the four tests knows; a file has one type,
    // so at most one test replaces it.
    const char* what = "not a regular file";
    if (S_ISFIFO(status.st_mode)) what = "a named pipe (FIFO), not a file";
    if (S_ISCHR(status.st_mode)) what = "a character device, not a file";
    if (S_ISBLK(status.st_mode)) what = "a block device, not a file";
    if (S_ISSOCK(status.st_mode)) what = "a socket, not a file";
    return std::string(kConvertTag) + quoted(input) + " is " + what + "\n";
}

std::string size_in_words(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = kKiB * 1024;
    constexpr std::uint64_t kGiB = kMiB * 1024;
    if (bytes >= kGiB) {
        // One decimal, rounded down, so that a bound is never shown as more than it is.
        const std::uint64_t tenths = bytes / kGiB * 10 + bytes % kGiB * 10 / kGiB;
        // 1,610,612,736 bytes give 10 from the whole GiB and 5 from the rest, so 15 tenths, "1.5
        // GiB". Multiplying only the remainder by ten keeps the product far from overflow.
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GiB";
    }
    // Whole units round down too: 1,048,575 bytes, one short of a MiB, give "1023 KiB".
    if (bytes >= kMiB) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string output_folder_refusal(const fs::path& folder, const fs::path& replaced) {
    // access fails on an empty path, so the current directory is named explicitly, for the test
    // and for the message.
    const fs::path shown = folder.empty() ? fs::path(".") : folder;
    // Asked of the system rather than judged from the mode bits: it also knows read-only file
    // systems, access control lists and root's privileges.
    if (::access(shown.c_str(), W_OK | X_OK) == 0) return {};
    // Saved at once: the next access call may overwrite errno, and the message must say why the
    // folder refused.
    const int error = errno;
    if (!replaced.empty() && ::access(replaced.c_str(), W_OK) == 0) return {};
    return std::string(kConvertTag) + "the output folder " + quoted(shown.string()) +
           " cannot take a new file (" + std::generic_category().message(error) +
           "); choose another one with -p\n";
}

fs::path macro_result_path(const fs::path& temporary_pdf) {
    return macro_file(temporary_pdf, MacroFile::result);
}

std::string take_macro_result(const fs::path& temporary_pdf) {
    const fs::path path = macro_result_path(temporary_pdf);
    // Stays empty when the file is missing or blank; reading stops at the first white space after
    // the word.
    std::string word;
    {
        std::ifstream in(path);
        in >> word;
    }
    // The stream is closed by the end of its block before the file goes. A failed removal is
    // ignored, as the word is already read.
    std::error_code ignored;
    fs::remove(path, ignored);
    return word;
}

// The first match wins. The macro's word is taken as it stands, so an encrypted package reported
// as unreadable is called unreadable here, unless the report went through confirmed first.
std::string failure_reason(const OfficeRunReport& report, const fs::path& temporary_folder) {
    const std::string input = quoted(report.input);
    const std::string& cause = report.macro_result;
    if (cause == kResultPassword) return input + " is password-protected";
    if (cause == kResultWrongPassword) {
        return input + " is password-protected and none of the given passwords opens it";
    }
    if (cause == kResultUnreadable) {
        return input +
               " cannot be read as a document (damaged, or of a kind the office does not know)";
    }
    if (cause == kResultPlainText) {
        return input + " is not a valid " + promised_format(report.input) +
               " (the office could read it only as plain text)";
    }
    if (cause == kResultNoPages) {
        return "the page range " + report.page_range + " selects no page of " + input;
    }
    if (cause == kResultNoSpace) {
        return "no space left in the temporary folder " + quoted(temporary_folder.string()) +
               " for " + input;
    }
    if (cause == kResultNoPageSetup) {
        return "the page setup asked for does not apply to " + input +
               " (a presentation keeps its slides' size; only spreadsheets are fitted to pages)";
    }
    if (cause == kResultExportFailed) return "the office could not export " + input + " as PDF";
    // Reached only when the macro's word named none of the causes above. The limits come before
    // the signal, so a run stopped at one is told as such even if a signal is recorded too.
    if (report.office.result == kExecOverMemory) {
        return input + " needed more than " + size_in_words(report.memory_limit) + " of memory";
    }
    if (report.office.result == kExecTimedOut) {
        return "the time limit of " + std::to_string(report.time_limit.count()) + " s was reached";
    }
    if (report.office.signal != 0) {
        return "the office ended with signal " + std::to_string(report.office.signal) +
               " before writing the PDF";
    }
    if (!cause.empty()) return "";  // the macro exported, yet no PDF is there: nothing to add
    // A code of zero or below explains nothing, so it falls through to the general sentence.
    if (report.office.exit_code > 0) {
        return "the office ended with code " + std::to_string(report.office.exit_code) +
               " before writing the PDF";
    }
    return "the office ended without converting " + input;
}

namespace {

// The file's own form confirms a password the office did not get to ask for.
OfficeRunReport confirmed(const OfficeRunReport& report) {
    // A copy, as the caller's report stays unchanged. The input is examined only when the macro's
    // word is the unreadable one.
    OfficeRunReport result = report;
    if (report.macro_result == kResultUnreadable && is_encrypted_ooxml_package(report.input)) {
        result.macro_result = kResultPassword;
    }
    return result;
}

}  // namespace

std::string failure_cause(const OfficeRunReport& report) {
    const OfficeRunReport sure = confirmed(report);
    const std::string& cause = sure.macro_result;
    // Folded before the loop, whose list lacks this word: it would otherwise fall through to the
    // tests of the run and could end as "incomplete".
    if (cause == kResultWrongPassword) return kResultPassword;
    // In failure_reason's order, so that the word and the line tell the same cause.
    for (const char* word : {kResultPassword, kResultUnreadable, kResultPlainText, kResultNoPages,
                             kResultNoSpace, kResultNoPageSetup, kResultExportFailed}) {
        if (cause == word) return cause;
    }
    if (sure.office.result == kExecOverMemory) return "memory-limit";
    if (sure.office.result == kExecTimedOut) return "time-limit";
    if (sure.office.signal != 0) return "office-crashed";
    // A word outside the list, such as the one for a finished export. failure_reason gives an
    // empty text in this same case.
    if (!cause.empty()) return "incomplete";
    if (sure.office.exit_code > 0) return "office-failed";
    return "not-converted";
}

std::string failure_reason_line(const OfficeRunReport& report, const fs::path& temporary_folder) {
    const std::string reason = failure_reason(confirmed(report), temporary_folder);
    // Without a reason there is no line at all, rather than a bare tag.
    if (reason.empty()) return {};
    return std::string(kConvertTag) + reason + "\n";
}

std::string written_line(const std::string& input, const fs::path& written) {
    return input + " -> " + written.string();
}

std::string untagged(std::string line) {
    for (const char* tag : {kConvertTag, kExecTag}) {
        const std::string prefix(tag);
        // A line shorter than the tag compares unequal, so no length test is needed. Each tag is
        // removed at most once and only at the start; the same words further on stay.
        if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    }
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

}  // namespace pravel
