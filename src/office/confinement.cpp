#include "office/confinement.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/process/child.hpp>
#include <boost/process/io.hpp>
#include <boost/process/pipe.hpp>
#include <boost/process/search_path.hpp>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "common/file_io.h"
#include "common/random_name.h"
#include "common/text_replace.h"
#include "trace/pravel_exception.h"

namespace fs = std::filesystem;
namespace bp = boost::process;

namespace pravel {

namespace {

// The files of /etc an office reads while it starts and converts: the loader's cache, the users
// and groups (the launcher asks who runs it), fonts, the installation's own settings (Debian's
// LibreOffice keeps sofficerc and registry files there), paper size and time zone (defaults of a
// document), the alternatives that programs in /usr link through, and Python's site settings.
constexpr const char* kEtcEntries[] = {
    "/etc/ld.so.cache",  "/etc/ld.so.conf",    "/etc/ld.so.conf.d", "/etc/passwd",
    "/etc/group",        "/etc/nsswitch.conf", "/etc/fonts",        "/etc/libreoffice",
    "/etc/papersize",    "/etc/paperspecs",    "/etc/localtime",    "/etc/timezone",
    "/etc/alternatives", "/etc/mime.types",
};
// The top-level links of a merged /usr (or the folders themselves where /usr is not merged).
constexpr const char* kTopLevel[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

constexpr const char* kBlockedLinks = "BlockUntrustedRefererLinks";

void add(std::vector<std::string>& args, std::initializer_list<std::string> items) {
    args.insert(args.end(), items.begin(), items.end());
}

void add_installation(std::vector<std::string>& args, const fs::path& program) {
    add(args, {"--ro-bind", "/usr", "/usr"});
    std::error_code ec;
    for (const char* entry : kTopLevel) {
        const fs::file_status status = fs::symlink_status(entry, ec);
        if (fs::is_symlink(status)) {
            add(args, {"--symlink", fs::read_symlink(entry, ec).string(), entry});
        } else if (fs::is_directory(status)) {
            add(args, {"--ro-bind", entry, entry});
        }
    }
    for (const char* entry : kEtcEntries) add(args, {"--ro-bind-try", entry, entry});
    for (const auto& entry : fs::directory_iterator("/etc", ec)) {
        if (entry.path().filename().string().rfind("python3", 0) == 0) {
            add(args, {"--ro-bind-try", entry.path().string(), entry.path().string()});
        }
    }
    add(args, {"--ro-bind-try", "/var/cache/fontconfig", "/var/cache/fontconfig"});
    // An installation of its own (under /opt, say) is seen whole: LibreOffice's layout keeps the
    // launcher in program/, beside the rest of the installation.
    if (program.string().rfind("/usr/", 0) != 0) {
        const fs::path folder = program.parent_path();
        const fs::path root = folder.filename() == "program" ? folder.parent_path() : folder;
        add(args, {"--ro-bind", root.string(), root.string()});
    }
}

bool has_terminal() {
    const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

fs::path put_into(const fs::path& target, const fs::path& file) {
    std::error_code ec;
    fs::create_hard_link(file, target, ec);
    if (ec) fs::copy_file(file, target);
    return target;
}

}  // namespace

ConfinedCopy::ConfinedCopy(const fs::path& folder, const fs::path& document,
                           const std::string& password_file)
    : m_folder(folder, "in.", RemovalTrace::quiet),
      m_original(document),
      m_document(put_into(m_folder.path() / document.filename(), document)) {
    if (!password_file.empty()) {
        // A random name, which no document's name can have taken before.
        const fs::path target = m_folder.path() / ("passwords." + random_name_part());
        m_password_file = put_into(target, password_file).string();
    }
}

std::string ConfinedCopy::with_original_paths(std::string text) const {
    replace_all(text, m_document.string(), m_original.string());
    return text;
}

bool set_linked_content_blocked(const fs::path& sandbox, bool blocked) {
    const fs::path settings = sandbox / "user" / "registrymodifications.xcu";
    const std::optional<std::string> text = read_whole_file(settings);
    const std::string end = "</oor:items>";
    if (!text || text->find(end) == std::string::npos) return false;
    // Off is the office's own default: a profile that never had it on is left as it is.
    if (!blocked && text->find(kBlockedLinks) == std::string::npos) return true;
    std::string kept;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(kBlockedLinks) == std::string::npos) kept += line + "\n";
    }
    const std::string item =
        std::string(
            "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
            "oor:name=\"") +
        kBlockedLinks + "\" oor:op=\"fuse\"><value>" + (blocked ? "true" : "false") +
        "</value></prop></item>\n";
    kept.insert(kept.rfind(end), item);
    std::ofstream out(settings, std::ios::out | std::ios::trunc);
    out << kept;
    return static_cast<bool>(out.flush());
}

ConfinedCommand confined_command(const Confinement& confinement, const std::string& program,
                                 const std::vector<std::string>& args, const ConfinedView& view) {
    if (!confinement.confined()) return {program, args};
    std::error_code ec;
    // The real file: a link to the launcher elsewhere would not be there inside.
    fs::path real = fs::canonical(program, ec);
    if (ec) real = program;
    // Namespaces of every kind but the control groups' (which hide nothing a document could
    // reach), so that a service unit allows just these; every capability dropped, also under
    // root.
    std::vector<std::string> wrapped{
        "--unshare-user-try", "--unshare-ipc",     "--unshare-pid", "--unshare-net",
        "--unshare-uts",      "--die-with-parent", "--cap-drop",    "ALL"};
    // Under a terminal, a session of its own, so that the terminal takes no input pushed into it
    // from inside. Without one the office stays in the caller's process group, which a signal to
    // the group ends at once, as it ends an office that is not confined.
    if (has_terminal()) wrapped.emplace_back("--new-session");
    add_installation(wrapped, real);
    add(wrapped, {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
    for (const fs::path& path : view.readable) add(wrapped, {"--ro-bind", path, path});
    for (const fs::path& path : view.writable) add(wrapped, {"--bind", path, path});
    // The same working folder, empty but for what is bound below it, so that a document named by
    // a relative path is found there.
    const fs::path here = fs::current_path(ec);
    if (!ec) add(wrapped, {"--dir", here.string(), "--chdir", here.string()});
    wrapped.emplace_back("--");
    wrapped.push_back(real.string());
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return {confinement.bwrap, wrapped};
}

Confinement set_up_confinement(const std::string& office, const char* tag) {
    const fs::path bwrap = bp::search_path("bwrap").string();
    const std::string cannot = std::string(tag) + "cannot confine the offices: ";
    if (bwrap.empty()) {
        throw PravelException(cannot + "bwrap (bubblewrap) not found in PATH", kExitOther);
    }
    Confinement confinement{bwrap.string()};
    const ConfinedCommand probe =
        confined_command(confinement, office.empty() ? "/bin/true" : office, {}, ConfinedView{});
    // The probe runs true, not the office: the same sandbox, without an office's start.
    std::vector<std::string> args = probe.args;
    args.back() = "/bin/true";
    bp::ipstream errors;
    bp::child child(probe.program, args, bp::std_out > bp::null, bp::std_err > errors,
                    bp::std_in < bp::null);
    std::string first;
    std::string line;
    while (std::getline(errors, line)) {
        if (first.empty()) first = line;
    }
    child.wait();
    if (child.exit_code() != 0) {
        throw PravelException(
            cannot + (first.empty() ? "bwrap ended with status " + std::to_string(child.exit_code())
                                    : first),
            kExitOther);
    }
    return confinement;
}

}  // namespace pravel
