#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_files.h"
#include "server/conversion_queue.h"
#include "server/convert_answer.h"
#include "server/service_metrics.h"
#include "server/service_routes.h"

namespace pravel {

// What a full queue's answer asks the client to wait, in seconds.
inline constexpr const char* kRetryAfterSeconds = "5";

// The answer to converted documents, counted in the metrics (`queued`: when they entered the
// queue).
[[nodiscard]] ServiceAnswer converted_answer(Route route, const ConvertRequest& request,
                                             const std::filesystem::path& folder,
                                             const std::vector<Input>& inputs,
                                             const ConversionQueue::Results& results,
                                             const std::string& office_version,
                                             ServiceMetrics& metrics,
                                             std::chrono::steady_clock::time_point queued);

// The answer when every office is busy and the queue is full.
void answer_queue_full(ServiceAnswer& answer, Route route);

// A request with downloads or a webhook, worked off on a thread of its own.
struct RemoteJob {
    Route route;
    ConvertRequest request;
    std::shared_ptr<TempDirectory> folder;
    std::vector<Input> inputs;
    RemoteOrders orders;
    std::string request_id;
    std::string office_version;
    ConvertExchange::Done done;
};

// Works off `job` on the calling thread (one of BackgroundWork's): checks its URLs (400 when one
// is refused, before anything is fetched or sent), answers at once when it has a webhook,
// fetches its documents into its folder, converts them, and gives the outcome to `done` or, with
// a webhook, delivers it (a failed delivery is one line in the log). Its folder goes with the
// last owner once the outcome is sent.
void run_remote_job(const ServiceSettings& settings, ConversionQueue& queue,
                    ServiceMetrics& metrics, RemoteJob job);

}  // namespace pravel
