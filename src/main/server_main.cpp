#include <memory>

#include "pravel_version.h"
#include "server/server_run.h"
#include "server/unavailable_converter.h"

int main(int argc, char** argv) {
    // Until the office pool is built in, no office is ready: /health says so and /convert
    // answers 500.
    const auto make_converter = [](const pravel::ServerOptions&, const std::filesystem::path&) {
        return std::unique_ptr<pravel::DocumentConverter>(new pravel::UnavailableConverter);
    };
    return pravel::run_server(argc, argv, pravel::kVersionBanner, pravel::kVersionText,
                              make_converter);
}
