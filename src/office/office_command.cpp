#include "office/office_command.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/file_io.h"
#include "exec/office_lookup.h"
#include "office/office_locale.h"
#include "office/office_url.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// The variables that steer where the office's embedded interpreter finds its own library: a
// PYTHONHOME or PYTHONPATH meant for another Python (a pyenv, a conda, a newer version) gives
// it a standard library it cannot run, and the office aborts (std::bad_alloc) before the macro.
// PYTHONSTARTUP and VIRTUAL_ENV are not among them: the first is read only by an interactive
// interpreter, the second only by a venv's activation script.
constexpr std::array<const char*, 4> kInterpreterVariables = {
    "PYTHONHOME", "PYTHONPATH", "PYTHONPLATLIBDIR", "PYTHONEXECUTABLE"};

bool brings_own_python(const fs::path& program) {
    // An installation with a Python of its own names its home in the loader's settings, and the
    // loader sets it before the interpreter starts; a distribution's build uses the system's.
    for (const fs::path& settings : {program / "pythonloader.unorc",
                                     program.parent_path() / "Resources" / "pythonloader.unorc"}) {
        const std::optional<std::string> text = read_whole_file(settings);
        if (text && text->find("PYUNO_LOADER_PYTHONHOME=") != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::string office_python_directory(const std::string& office) {
    std::error_code error;
    const fs::path real = fs::canonical(office, error);
    if (error || brings_own_python(real.parent_path())) return {};
    // A system build's office lives in PREFIX/lib/libreoffice/program (lib64 on some systems),
    // its Python in PREFIX/bin.
    for (fs::path folder = real.parent_path().parent_path(); !folder.empty();
         folder = folder.parent_path()) {
        const fs::path python = folder / "bin" / "python3";
        if (fs::is_regular_file(python, error) && ::access(python.c_str(), X_OK) == 0) {
            return python.parent_path().string();
        }
        if (folder == folder.root_path()) break;
    }
    return {};
}

std::vector<std::string> office_arguments(const std::string& sandbox_dir) {
    return {"--headless", "-env:UserInstallation=" + installation_url(sandbox_dir), kMacroUrl};
}

void use_office_python(boost::process::environment& environment, const std::string& office) {
    // The values come from this process, whose environment `environment` copies (see
    // use_utf8_character_set for why not environment.find).
    for (const char* name : kInterpreterVariables) {
        if (std::getenv(name) != nullptr) environment.erase(name);
    }
    // With no home given, the embedded interpreter takes its prefix from the first "python3" on
    // PATH: a venv's (its pyvenv.cfg makes the venv the prefix, without the office's uno
    // module) or another installation's. The office's own Python first on PATH is the prefix it
    // was built for.
    const std::string python = office_python_directory(office);
    if (python.empty()) return;
    const char* caller_path = std::getenv("PATH");
    const std::string path = caller_path != nullptr ? caller_path : "";
    if (path == python || path.rfind(python + ":", 0) == 0) return;
    environment.set("PATH", path.empty() ? python : python + ":" + path);
}

boost::process::environment office_environment(const std::filesystem::path& payload_path,
                                               const std::filesystem::path& office_tmp) {
    boost::process::environment environment = boost::this_process::environment();
    // Not operator[]: Boost 1.74's lookup behind it reads past the end of entries shorter than
    // the name.
    environment.set(kPayloadVariable, payload_path.string());
    use_utf8_character_set(environment);
    if (!office_tmp.empty()) environment.set("TMPDIR", office_tmp.string());
    use_office_python(environment, find_office_executable(NotFoundLine::quiet));
    return environment;
}

}  // namespace pravel
