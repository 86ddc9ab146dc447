#include "office/batch_office.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "common/file_io.h"
#include "document/payload.h"
#include "office/office_command.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr const char* kExported = "exported";

void write_job_list(const fs::path& path, const std::vector<std::unique_ptr<BatchJob>>& jobs) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    out << "{" << std::endl << "    \"jobs\": [" << std::endl;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        out << "        " << json_string(jobs[i]->payload().string())
            << (i + 1 < jobs.size() ? "," : "") << std::endl;
    }
    out << "    ]" << std::endl << "}" << std::endl;
}

}  // namespace

BatchOffice::BatchOffice(const std::string& office, const fs::path& sandbox,
                         std::vector<std::unique_ptr<BatchJob>> jobs, std::chrono::seconds limit,
                         std::uint64_t memory_limit, const fs::path& output_file,
                         const fs::path& office_tmp)
    : m_jobs(std::move(jobs)),
      m_results(m_jobs.size()),
      m_limit(limit),
      m_memory(memory_limit),
      m_payload(sandbox, "jobs.", ".json") {
    write_job_list(m_payload.path(), m_jobs);
    if (is_trace_enabled()) {
        std::cerr << kConvertTag << "content of " << m_payload.path() << std::endl;
        dump_file_to_trace(m_payload.path());
    }
    m_job_started = Clock::now();
    m_process = std::make_unique<BackgroundProcess>(
        office, office_arguments(sandbox.string()),
        office_environment(m_payload.path(), office_tmp), output_file);
}

void BatchOffice::advance(Clock::time_point now, BatchJob::Reading reading) {
    while (!m_stopped && m_next < m_jobs.size()) {
        std::string word = m_jobs[m_next]->result(reading);
        if (word.empty()) return;
        m_stopped = word != kExported;
        m_results[m_next] = std::move(word);
        ++m_next;
        m_job_started = now;
    }
}

bool BatchOffice::poll(Clock::time_point now) {
    if (m_ended) return true;
    // Ended first, results second: a job that ended just before the office did is then seen.
    const bool ended = m_process->poll();
    advance(now, ended ? BatchJob::Reading::as_is : BatchJob::Reading::whole_line);
    if (ended) {
        m_ended = true;
    } else if (now - m_job_started >= m_limit) {
        // Also an office that has no job left but does not end (the limit then counts from the
        // end of its last job).
        m_timed_out = true;
        m_process->kill_tree();
        advance(now, BatchJob::Reading::as_is);  // it may have ended meanwhile after all
        m_ended = true;
    } else if (m_memory.exceeded(m_process->pid(), now)) {
        m_over_memory = true;
        m_process->kill_tree();
        advance(now, BatchJob::Reading::as_is);
        m_ended = true;
    }
    return m_ended;
}

std::vector<BatchOffice::Ended> BatchOffice::take_ended() {
    std::vector<Ended> ended;
    for (; m_taken < m_next; ++m_taken) {
        ended.push_back({std::move(m_jobs[m_taken]), m_results[m_taken], m_taken == 0});
    }
    return ended;
}

std::optional<BatchOffice::Ended> BatchOffice::take_interrupted() {
    if (!m_ended || m_stopped || m_next >= m_jobs.size()) return std::nullopt;
    const std::size_t index = m_next++;
    m_taken = m_next;
    return Ended{std::move(m_jobs[index]), std::string(), index == 0};
}

std::vector<std::unique_ptr<BatchJob>> BatchOffice::take_rest() {
    std::vector<std::unique_ptr<BatchJob>> rest;
    for (std::size_t i = std::max(m_next, m_taken); i < m_jobs.size(); ++i) {
        if (m_jobs[i]) rest.push_back(std::move(m_jobs[i]));
    }
    return rest;
}

std::optional<std::size_t> BatchOffice::running_document() const {
    if (m_stopped || m_next >= m_jobs.size() || !m_jobs[m_next]) return std::nullopt;
    return m_jobs[m_next]->document();
}

}  // namespace pravel
