/*
 * Hands the arguments to Run and exits with its result.
 */
#include "cli/command_line/run.h"

int main(int argc, char** argv) { return quorvel::cli::Run(argc, argv); }
