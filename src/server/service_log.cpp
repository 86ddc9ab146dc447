/*
 * Writes a line and its newline to standard error and flushes.
 */
#include "server/service_log.h"

#include <iostream>

namespace pravel {

void write_log_line(const std::string& line) { std::cerr << line + "\n" << std::flush; }

}  // namespace pravel
