/*
 * Passes the command line to Run, whose result becomes the exit status.
 */
#include "cli/run.h"

int main(int argc, char** argv) { return quorvel::cli::Run(argc, argv); }
