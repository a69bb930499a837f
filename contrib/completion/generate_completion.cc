// Fills a completion script template with quorvel-cli's option table.
//   generate_completion bash|zsh TEMPLATE OUTPUT

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/command_line/completion.h"

int main(int argc, char** argv) {
  using quorvel::cli::Shell;
  // A wrong argument count leaves the name empty, so it fails the same test as an unknown shell
  // and ends in the usage message with status 2.
  const std::string_view shell = argc == 4 ? argv[1] : "";
  if (shell != "bash" && shell != "zsh") {
    std::fprintf(stderr, "usage: generate_completion bash|zsh TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream script;
  script << in.rdbuf();
  // An empty template sets the fail bit of script, not of in, so only a file that could not be
  // opened or read stops here.
  if (!in) {
    std::fprintf(stderr, "generate_completion: cannot read %s\n", argv[2]);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << quorvel::cli::FillCompletion(script.str(), shell == "bash" ? Shell::kBash : Shell::kZsh);
  // Closing flushes what is still buffered, so that a failed write shows in the test below.
  out.close();
  if (!out) {
    std::fprintf(stderr, "generate_completion: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
