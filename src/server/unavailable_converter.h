#pragma once

#include "server/document_converter.h"

namespace pravel {

// The converter while no office pool is built in: no office is ready, and every document is a
// server fault. GET /health answers 503 with it, as it does while no office can start.
class UnavailableConverter : public DocumentConverter {
  public:
    [[nodiscard]] std::vector<DocumentResult> convert(
        const DocumentSettings& settings, const std::vector<Input>& inputs,
        const std::filesystem::path& output_dir) override;
    [[nodiscard]] Readiness readiness() const override { return {}; }
};

}  // namespace pravel
