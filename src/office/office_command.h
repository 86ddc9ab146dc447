#pragma once

#include <boost/process/environment.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace pravel {

// How the office is started on a payload, the same for one document and for a list of them.
inline constexpr const char* kMacroUrl =
    "vnd.sun.star.script:loConvert.py$LoConvert?language=Python&location=user";
inline constexpr const char* kPayloadVariable = "ZELVAR_LIBREOFFICE_PAYLOAD";

// The office's arguments for the profile in `sandbox_dir`.
[[nodiscard]] std::vector<std::string> office_arguments(const std::string& sandbox_dir);

// The folder of the Python that the office at `office` embeds, when it uses the system's (a
// distribution's build: PREFIX/bin of PREFIX/lib/libreoffice/program); empty when the office
// brings its own (it then sets that Python's home itself) or none is found.
[[nodiscard]] std::string office_python_directory(const std::string& office);

// Makes `environment` (a copy of this process's) one in which the office at `office` starts its
// own Python whatever the caller's: PYTHONHOME, PYTHONPATH, PYTHONPLATLIBDIR and
// PYTHONEXECUTABLE removed, and office_python_directory first on PATH.
void use_office_python(boost::process::environment& environment, const std::string& office);

// This process's environment plus the payload variable naming `payload_path`, with a UTF-8
// character set for the office (see use_utf8_character_set), the office's own Python (see
// use_office_python, for the office find_office_executable finds) and, unless empty,
// `office_tmp` as its TMPDIR.
[[nodiscard]] boost::process::environment office_environment(
    const std::filesystem::path& payload_path, const std::filesystem::path& office_tmp);

}  // namespace pravel
