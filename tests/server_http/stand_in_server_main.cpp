// pravel-server with a stand-in converter behind the interface, for what the HTTP front does
// independently of the offices (answers, limits, names, tokens, queue, signals). The real
// conversions are tested with the office pool, end to end.
//
// The stand-in decides by the stored document's stem:
//   fail-*     failed, with a reason that names the stored path
//   timeout-*  timed out
//   fault-*    a server fault
//   crash-*    a server fault: its office ended under it (signal 9)
//   full-*     no space in the server's temporary folder
//   hold-*     writes PRAVEL_DOUBLE_CONTROL/started, then waits until PRAVEL_DOUBLE_CONTROL/release
//              exists, then converts
//   otherwise  converted: a "PDF" naming the options it got, then the document's bytes
// abandon() writes PRAVEL_DOUBLE_CONTROL/abandoned.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "common/output_naming.h"
#include "server/server_run.h"

namespace fs = std::filesystem;

namespace {

fs::path control_folder() {
    const char* control = std::getenv("PRAVEL_DOUBLE_CONTROL");
    return control != nullptr ? control : ".";
}

class StandInConverter : public pravel::DocumentConverter {
  public:
    explicit StandInConverter(int offices) : m_offices(offices) {}

    std::vector<pravel::DocumentResult> convert(const pravel::DocumentSettings& options,
                                                const std::vector<pravel::Input>& inputs,
                                                const fs::path& output_dir) override {
        std::vector<pravel::DocumentResult> results;
        for (const pravel::Input& input : inputs)
            results.push_back(convert_one(options, input, output_dir));
        return results;
    }

    Readiness readiness() const override { return {m_offices, 0}; }

    void abandon() noexcept override { std::ofstream(control_folder() / "abandoned").put('\n'); }

  private:
    static pravel::DocumentResult convert_one(const pravel::DocumentSettings& options,
                                              const pravel::Input& input,
                                              const fs::path& output_dir) {
        const std::string stem = input.file.stem().string();
        pravel::DocumentResult result;
        if (stem.rfind("fail-", 0) == 0) {
            result.kind = pravel::DocumentStatus::failed;
            result.cause = "password";
            result.reason = "'" + input.file.string() + "' is password-protected";
            return result;
        }
        if (stem.rfind("timeout-", 0) == 0) {
            result.kind = pravel::DocumentStatus::timed_out;
            result.cause = "timeout";
            result.reason = "'" + input.file.string() + "' took longer than 120 s";
            return result;
        }
        if (stem.rfind("fault-", 0) == 0) {
            result.cause = "fault";
            return result;
        }
        if (stem.rfind("crash-", 0) == 0) {
            result.cause = "office-crashed";
            result.reason =
                "the office ended while converting '" + input.file.string() + "' (signal 9)";
            return result;
        }
        if (stem.rfind("full-", 0) == 0) {
            result.kind = pravel::DocumentStatus::no_space;
            result.cause = "no-space";
            result.reason = "no space left in the temporary folder '" +
                            output_dir.parent_path().string() + "' for '" + input.file.string() +
                            "'";
            return result;
        }
        if (stem.rfind("hold-", 0) == 0) {
            const fs::path folder = control_folder();
            std::ofstream(folder / "started").put('\n');
            // Bounded: a test that forgets to release does not keep the stand-in forever.
            for (int i = 0; i < 60000 && !fs::exists(folder / "release"); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        std::ifstream in(input.file, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        result.pdf = pravel::unique_output_path(output_dir, stem, ".pdf");
        std::string custom;
        for (const std::string& param : options.custom_params) custom += param + ";";
        std::ofstream(result.pdf, std::ios::binary)
            << "%PDF-stand-in variant=" << options.pdf_variant
            << " level=" << static_cast<int>(options.pdf_level) << " range=" << options.page_range
            << " print=" << options.optimize_for_print << " large=" << !options.use_pagedef_for_ODS
            << " custom=" << custom << " extension=" << input.file.extension().string() << "\n"
            << content;
        result.kind = pravel::DocumentStatus::converted;
        result.status = pravel::kExitSuccess;
        result.cause = "exported";
        return result;
    }

    int m_offices;
};

}  // namespace

int main(int argc, char** argv) {
    const auto make_converter = [](const pravel::ServerOptions& options, const fs::path&) {
        return std::unique_ptr<pravel::DocumentConverter>(new StandInConverter(options.jobs));
    };
    return pravel::run_server(argc, argv, "Pravel stand-in server", "0.0.0-stand-in",
                              make_converter);
}
