/*
 * Works off a request whose documents come from URLs or whose answer goes to a webhook, and builds
 * the answers for finished conversions and for a full queue. run_remote_job checks the webhook's
 * URL and the download URLs before fetch_and_convert fetches anything. The fetched files collect
 * in job.inputs, go to the queue as one submission, and the thread blocks until the results are
 * there. Refused URLs, failed downloads and a full queue become a ServiceAnswer too, so they leave
 * by the same job.done or webhook delivery as a success.
 */
#include "server/remote_job.h"

#include <algorithm>
#include <future>
#include <utility>

#include "server/service_log.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ServiceAnswer converted_answer(Route route, const ConvertRequest& request, const fs::path& folder,
                               const std::vector<Input>& inputs,
                               const ConversionQueue::Results& results,
                               const std::string& office_version, ServiceMetrics& metrics,
                               Clock::time_point queued) {
    // Taken before the answer is built, so the time covers waiting in the queue and converting,
    // but not writing the answer.
    metrics.observe_conversion(std::chrono::duration<double>(Clock::now() - queued).count());
    for (const DocumentResult& result : results) metrics.count_document(result);
    ServiceAnswer made;
    // `made` lives outside the try so that the handler can turn the same answer into a 500 when
    // building it throws.
    try {
        answer_results(route, request, made, folder, inputs, results, office_version);
    } catch (const std::exception&) {
        answer_route_error(made, route, 500, "the server failed");
    }
    return made;
}

void answer_queue_full(ServiceAnswer& answer, Route route) {
    answer.set_header("Retry-After", kRetryAfterSeconds);
    answer_route_error(answer, route, 503, "every office is busy and the queue is full");
}

namespace {

// The deadline counts from this call, so each download and the webhook's delivery get a time span
// of their own. A positive `bound_seconds` can only shorten it: with a read timeout of 30, a bound
// of 10 gives 10 and a bound of 60 still gives 30. Zero means no extra bound.
OutgoingLimits remote_limits(const ServiceSettings& settings, std::uint64_t max_bytes,
                             int bound_seconds = 0) {
    int seconds = settings.read_timeout_seconds;
    if (bound_seconds > 0) seconds = std::min(seconds, bound_seconds);
    OutgoingLimits limits;
    limits.deadline = Clock::now() + std::chrono::seconds(seconds);
    limits.max_bytes = max_bytes;
    return limits;
}

// Fetches the job's documents and converts them all: the answer, or the error of the first
// download that failed.
ServiceAnswer fetch_and_convert(const ServiceSettings& settings, ConversionQueue& queue,
                                ServiceMetrics& metrics, RemoteJob& job,
                                const std::vector<CheckedUrl>& downloads) {
    ServiceAnswer made;
    // Bytes fetched so far: with a max_upload of 100 and a first file of 60, the second download
    // may bring 40.
    std::uint64_t taken = 0;
    for (std::size_t index = 0; index < downloads.size(); ++index) {
        // The downloads of one request share the bound of one upload.
        const OutgoingLimits limits = remote_limits(settings, settings.max_upload - taken);
        // A folder for each download, starting at in/download-1, keeps documents of the same name
        // apart.
        const fs::path folder =
            job.folder->path() / "in" / ("download-" + std::to_string(index + 1));
        // `downloads` and job.orders.downloads must run in parallel; run_remote_job keeps them so
        // by adding one checked URL per order, in order.
        auto fetched = fetch_document(settings.downloads, downloads[index],
                                      job.orders.downloads[index], folder, limits);
        if (const auto* failure = std::get_if<RemoteFailure>(&fetched)) {
            answer_route_error(made, job.route, failure->status, failure->error);
            return made;
        }
        const Input& input = std::get<Input>(fetched);
        std::error_code ignored;
        taken += fs::file_size(input.file, ignored);
        job.inputs.push_back(input);
    }
    const auto queued = Clock::now();
    std::optional<std::future<ConversionQueue::Results>> results =
        queue.try_submit(job.request.settings, job.inputs, job.folder->path() / "out");
    // No future means that the queue took nothing.
    if (!results) {
        answer_queue_full(made, job.route);
        return made;
    }
    // get() blocks until the conversion ends, and as an argument it finishes before
    // converted_answer reads the clock.
    return converted_answer(job.route, job.request, job.folder->path(), job.inputs, results->get(),
                            job.office_version, metrics, queued);
}

}  // namespace

// `job` is held by value, so its share of the folder lasts until this returns, past the webhook's
// delivery.
void run_remote_job(const ServiceSettings& settings, ConversionQueue& queue,
                    ServiceMetrics& metrics, RemoteJob job) {
    ServiceAnswer refusal;
    std::optional<CheckedWebhook> webhook;
    if (job.orders.webhook) {
        auto checked = check_webhook(settings.webhooks, *job.orders.webhook);
        if (const auto* refused = std::get_if<std::string>(&checked)) {
            answer_route_error(refusal, job.route, 400, *refused);
            return job.done(std::move(refusal));
        }
        webhook = std::get<CheckedWebhook>(std::move(checked));
    }
    std::vector<CheckedUrl> downloads;
    for (const DownloadOrder& order : job.orders.downloads) {
        auto checked = settings.downloads.check(order.url);
        if (const auto* refused = std::get_if<std::string>(&checked)) {
            answer_route_error(refusal, job.route, 400, *refused);
            return job.done(std::move(refusal));
        }
        downloads.push_back(std::get<CheckedUrl>(std::move(checked)));
    }
    if (!webhook) return job.done(fetch_and_convert(settings, queue, metrics, job, downloads));
    // That API answers a request with a webhook at once, once its fields and URLs are valid.
    ServiceAnswer accepted;
    accepted.status = webhook->order.accepted_status;
    // Must come before the fetch: the client would otherwise wait for the whole conversion.
    job.done(std::move(accepted));
    const ServiceAnswer outcome = fetch_and_convert(settings, queue, metrics, job, downloads);
    // Computed after the conversion, whose duration therefore does not use up the delivery's time.
    const OutgoingLimits limits =
        remote_limits(settings, settings.max_upload, webhook->order.seconds);
    // An error outcome is delivered as well. The client already has its answer by now, so a failed
    // delivery can only be logged.
    if (const std::optional<std::string> error =
            deliver_answer(settings.webhooks, *webhook, outcome, job.request_id, limits)) {
        write_log_line(kServerTag + std::string("request ") + job.request_id +
                       ": the webhook was not delivered: " + *error);
    }
}

}  // namespace pravel
