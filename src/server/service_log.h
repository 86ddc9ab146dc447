#pragma once

#include <string>

namespace pravel {

// The service's log on standard error: the line of each request (server/service_routes.h), and
// the server's own lines (listening, stopping, a connection's fault, a failed start). The only
// writer of the service's lines: each goes out whole with its newline in one write of the
// stream, so that the connection threads' lines never interleave.
void write_log_line(const std::string& line);

}  // namespace pravel
