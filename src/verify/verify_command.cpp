/*
 * Turns a command line into printed verdicts and an exit status. run_verify has parse fill a
 * VerifyOptions, then verify_all hands file indexes to worker threads, each of which calls
 * verify_file and stores the FileOutcome for the main thread to print. A worker builds a file's
 * text whole, so the lines of two files cannot mix. Statuses grow with severity, which lets the
 * run's status be the maximum over its files. Command line errors travel as UsageError and are
 * caught before a thread starts.
 */
#include "verify/verify_command.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/json_text.h"
#include "verify/checked_pdf.h"
#include "verify/verifier.h"

namespace pravel {

namespace {

constexpr const char* kUsage =
    "Usage: pravel-verify [OPTIONS] FILE.pdf...\n"
    "Checks each PDF against PDF/A and PDF/UA rules and prints one line per file and profile:\n"
    "  FILE: pass PDF/A-2b   or   FILE: fail PDF/A-2b 6.1.7.1-2 6.2.4.3-2\n"
    "\n"
    "Options:\n"
    "  --profile NAME  check against NAME (PDFA1A, PDFA1B, PDFA2A, PDFA2B, PDFA2U, PDFA3A,\n"
    "                  PDFA3B, PDFA3U, PDFUA1; any letter case) instead of the profiles that\n"
    "                  each file's XMP metadata claims\n"
    "  --explain       below each line, one line per failed rule: what was found and where\n"
    "  --json          one JSON object per file and profile (JSON Lines)\n"
    "  --jobs N        check N files at a time (default: one per processor)\n"
    "  --help          print this help and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Exit status: 0 every file passed, 1 a file failed, 2 a file could not be read or checked\n"
    "(or claims no profile and --profile was not given), or the command line is wrong.\n";

// Thrown while the command line is parsed; run_verify turns it into a message on standard error
// and the status of an unreadable file.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Action { verify, help, version };

std::size_t parse_jobs(const std::string& text) {
    char* end = nullptr;
    const unsigned long jobs = std::strtoul(text.c_str(), &end, 10);
    // strtoul reports trouble in several ways: `end` stops short on "4x", overflow saturates and
    // so exceeds 1024, and a minus sign negates with wrap-around. With a 64-bit unsigned long
    // "-18446744073709551615" would come out as 1, hence the test of the first character.
    if (text.empty() || *end != '\0' || jobs == 0 || jobs > 1024 || text[0] == '-') {
        throw UsageError("--jobs takes a number from 1 to 1024, not '" + text + "'");
    }
    return jobs;
}

// The value of `name` given as "--name VALUE" or "--name=VALUE"; none when `argv[index]` is
// another option.
std::optional<std::string> option_value(int argc, char** argv, int& index,
                                        const std::string& name) {
    const std::string word = argv[index];
    // The value sits in the same word, so `index` stays put. It may be empty, as in "--jobs=",
    // which parse_jobs refuses.
    if (word.rfind(name + "=", 0) == 0) return word.substr(name.size() + 1);
    if (word != name) return std::nullopt;
    if (index + 1 >= argc) throw UsageError(name + " needs a value");
    // Moving `index` onto the value consumes it; otherwise the loop in parse would read it again
    // as a file or an option.
    return std::string(argv[++index]);
}

// Reads words from left to right, a later option overriding an earlier one: "--json --explain"
// prints explanations. `options` may be half filled when this throws or returns help or version,
// so it is meaningful only with Action::verify.
Action parse(int argc, char** argv, VerifyOptions& options) {
    bool only_files = false;
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        // An empty word and a lone "-" count as file names. After "--" every word does, which lets
        // a file named "-x.pdf" be checked.
        if (only_files || word.empty() || word[0] != '-' || word == "-") {
            options.files.push_back(word);
        } else if (word == "--") {
            only_files = true;
        } else if (word == "--help" || word == "-h") {
            // Returns without looking at the rest: "--help --bogus" prints the help, while
            // "--bogus --help" is a usage error.
            return Action::help;
        } else if (word == "--version") {
            return Action::version;
        } else if (word == "--explain") {
            options.output = VerifyOutput::explain;
        } else if (word == "--json") {
            options.output = VerifyOutput::json;
        } else if (std::optional<std::string> name = option_value(argc, argv, index, "--profile")) {
            options.profile = profile_named(*name);
            if (!options.profile) throw UsageError("unknown profile '" + *name + "'");
        } else if (std::optional<std::string> jobs = option_value(argc, argv, index, "--jobs")) {
            options.jobs = parse_jobs(*jobs);
        } else {
            throw UsageError("unknown option '" + word + "'");
        }
    }
    if (options.files.empty()) throw UsageError("no file to check");
    return Action::verify;
}

// By default dump throws on text that is not UTF-8, and a path may hold such bytes; the replace
// handler writes U+FFFD for them instead. A throw here could escape verify_file, whose catch block
// builds its error line with this. Indent -1 keeps the object on one line.
std::string json_line(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Each form ends in a newline, so verify_file can join the texts of several profiles as they are.
std::string verdict_text(const std::string& path, const Verdict& verdict, VerifyOutput output) {
    if (output == VerifyOutput::json) {
        Json failed = Json::array();
        for (const RuleFailure& failure : verdict.failed) {
            failed.push_back({{"rule", failure.rule},
                              {"clause", failure.clause},
                              {"test", failure.test},
                              {"description", failure.description},
                              {"count", failure.count},
                              {"where", failure.where}});
        }
        return json_line({{"file", path},
                          {"profile", profile_title(verdict.profile)},
                          {"compliant", verdict.compliant},
                          {"failed", failed},
                          {"checked_rules", verdict.checked_rules}});
    }
    std::string text =
        path + ": " + (verdict.compliant ? "pass " : "fail ") + profile_title(verdict.profile);
    for (const RuleFailure& failure : verdict.failed) text += " " + failure.rule;
    text += "\n";
    if (output != VerifyOutput::explain) return text;
    for (const RuleFailure& failure : verdict.failed) {
        text += "  " + failure.rule + ": " + failure.description;
        for (std::size_t i = 0; i < failure.where.size(); ++i) {
            text += (i == 0 ? "; found " : ", ") + failure.where[i];
        }
        // `where` can hold fewer places than were counted. With count 12 and places A and B the
        // line ends "; found A, B (12 times in all)".
        if (failure.count > failure.where.size()) {
            text += " (" + std::to_string(failure.count) + " times in all)";
        }
        text += "\n";
    }
    return text;
}

std::string error_text(const std::string& path, const std::string& reason, VerifyOutput output) {
    if (output == VerifyOutput::json) return json_line({{"file", path}, {"error", reason}});
    return path + ": error: " + reason + "\n";
}

}  // namespace

FileOutcome verify_file(const std::string& path, const VerifyOptions& options) {
    FileOutcome outcome;
    try {
        // Opened once and shared by the checks of all the profiles below.
        const CheckedPdf pdf(path);
        std::vector<Profile> profiles;
        if (options.profile) {
            profiles.push_back(*options.profile);
        } else {
            profiles = claimed_profiles(pdf);
        }
        if (profiles.empty()) {
            return {error_text(path, "claims no PDF/A or PDF/UA profile; give --profile",
                               options.output),
                    kVerifyUnreadable};
        }
        for (Profile profile : profiles) {
            const Verdict verdict = verify_pdf(pdf, profile);
            outcome.text += verdict_text(path, verdict, options.output);
            // Set on failure and not reset, so a file that fails one profile and passes the next
            // still counts as failed.
            if (!verdict.compliant) outcome.status = kVerifyFailed;
        }
    } catch (const std::exception& error) {
        // A fresh outcome replaces the one being built: if the second of two profiles throws, the
        // first one's verdict line is dropped and the file prints just its error.
        return {error_text(path, error.what(), options.output), kVerifyUnreadable};
    }
    return outcome;
}

namespace {

// Checks the files on `jobs` threads and prints each outcome as soon as every file before it
// is printed, so that the lines keep the order of the arguments.
int verify_all(const VerifyOptions& options) {
    const std::size_t count = options.files.size();
    std::size_t jobs = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when it cannot tell, hence the lower bound of one. The
    // upper bound avoids idle threads: 8 processors and 3 files give 3 jobs.
    jobs = std::max<std::size_t>(1, std::min(jobs, count));
    // One slot per file, filled by a worker and emptied by the main thread, both under `mutex`.
    // The vector has its full size from the start and does not move.
    std::vector<std::optional<FileOutcome>> outcomes(count);
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment gives each index to a single worker. A worker stops once it draws
        // an index past the last file.
        for (std::size_t index = next++; index < count; index = next++) {
            FileOutcome outcome = verify_file(options.files[index], options);
            // Locked after the check is done, so that files are checked in parallel and the mutex
            // covers just the store.
            const std::lock_guard<std::mutex> lock(mutex);
            outcomes[index] = std::move(outcome);
            // The main thread is the sole waiter, so waking one is enough.
            done.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs; ++i) threads.emplace_back(work);
    int status = kVerifyPassed;
    for (std::size_t index = 0; index < count; ++index) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate handles an outcome stored before the wait began, and wake-ups caused by a
        // later file finishing first.
        done.wait(lock, [&] { return outcomes[index].has_value(); });
        const FileOutcome outcome = std::move(*outcomes[index]);
        // Moving the value out leaves the optional engaged; reset destroys what remains in the
        // slot.
        outcomes[index].reset();
        // Released before printing, so that slow output does not hold up workers that want to
        // store.
        lock.unlock();
        std::cout << outcome.text << std::flush;
        status = std::max(status, outcome.status);
    }
    // The workers refer to this function's locals, and destroying a thread that is still joinable
    // ends the program, so each is joined before returning.
    for (std::thread& thread : threads) thread.join();
    return status;
}

}  // namespace

int run_verify(int argc, char** argv, const char* banner) {
    VerifyOptions options;
    try {
        switch (parse(argc, argv, options)) {
            case Action::help:
                std::cout << kUsage;
                return kVerifyPassed;
            case Action::version:
                std::cout << banner << "\n";
                return kVerifyPassed;
            case Action::verify:
                break;
        }
    } catch (const UsageError& error) {
        std::cerr << "pravel-verify: " << error.what() << "\n"
                  << "Try 'pravel-verify --help' for more information.\n";
        return kVerifyUnreadable;
    }
    return verify_all(options);
}

}  // namespace pravel
