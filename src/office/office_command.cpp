#include "office/office_command.h"

#include "office/office_locale.h"
#include "office/office_url.h"

namespace pravel {

std::vector<std::string> office_arguments(const std::string& sandbox_dir) {
    return {"--headless", "-env:UserInstallation=" + installation_url(sandbox_dir), kMacroUrl};
}

boost::process::environment office_environment(const std::filesystem::path& payload_path,
                                               const std::filesystem::path& office_tmp) {
    boost::process::environment environment = boost::this_process::environment();
    // Not operator[]: Boost 1.74's lookup behind it reads past the end of entries shorter than
    // the name.
    environment.set(kPayloadVariable, payload_path.string());
    use_utf8_character_set(environment);
    if (!office_tmp.empty()) environment.set("TMPDIR", office_tmp.string());
    return environment;
}

}  // namespace pravel
