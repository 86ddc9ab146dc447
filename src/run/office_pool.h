#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "office/confinement.h"
#include "server/document_converter.h"

namespace pravel {

struct PoolSettings {
    std::string office;  // the office program; empty when none was found (nothing converts)
    int offices = 1;
    // Profiles office-1, office-2, ... below this folder, each locked while the pool uses it.
    std::filesystem::path root;
    int recycle = 200;                     // documents per office start
    std::chrono::seconds time_limit{120};  // per document
    std::size_t max_memory_kib = 0;  // an office using more after a document is replaced; 0: none
    // Confined, each office sees its installation, its profile and its jobs' copies of the
    // documents only (office/confinement.h).
    Confinement confinement;
};

// The offices of the service: settings.offices offices, each started once in its own profile and
// fed documents as requests bring them, one at a time. Every document goes through the steps of
// the command line (document/document_steps): the checks, the payload, the verdict on the
// temporary PDF, the level check and the placement under the command line's name in the
// request's output folder. An office is started afresh after settings.recycle documents, after
// a document it did not convert and after a document that left its processes using more than
// settings.max_memory_kib of resident memory; one that crashed or passed the time limit is killed
// with its whole process tree and replaced at once, and only its document fails (server_fault, its
// reason naming the office's end). An office that ended before its macro took a document (seen at
// the hand-over, while it waits or under the document) is replaced and the document goes to the
// next live office. A fault that escapes an office's thread fails only the document in hand
// (no_space for a full temporary folder, else server_fault), with one line on standard error,
// and the slot starts a fresh office. Nothing else is printed but the placement's lines. Ending
// every office at once, while conversions run (DocumentConverter::abandon), is the owner's: the
// program's ProcessChildren (exec/process_children.h) kills every child of this process.
class OfficePool final : public DocumentConverter {
  public:
    // Prepares the profiles and starts the offices (each on a thread of its own, which returns at
    // once). Throws PravelException when a profile cannot be prepared.
    explicit OfficePool(PoolSettings settings);
    // Lets the documents under way finish, then ends every office with its whole tree.
    ~OfficePool() override;
    OfficePool(const OfficePool&) = delete;
    OfficePool& operator=(const OfficePool&) = delete;

    [[nodiscard]] std::vector<DocumentResult> convert(
        const DocumentSettings& settings, const std::vector<Input>& inputs,
        const std::filesystem::path& output_dir) override;
    [[nodiscard]] Readiness readiness() const override;
    [[nodiscard]] OfficeCounts office_counts() const override;
    [[nodiscard]] std::string office_version() const override;

    // For an owner about to end every office at once and remove their folders: no office is
    // started from now on, and a start under way is waited for, so that what it makes is there
    // to be ended and removed, not made after. The slots' threads then end as their offices do.
    void stop_starting() noexcept;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace pravel
