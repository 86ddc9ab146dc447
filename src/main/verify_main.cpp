/*
 * Hands the command line and the version banner to run_verify and returns its result as the exit
 * status.
 */
#include "pravel_version.h"
#include "verify/verify_command.h"

int main(int argc, char** argv) { return pravel::run_verify(argc, argv, pravel::kVersionBanner); }
