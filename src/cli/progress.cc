#include "cli/progress.h"

#include "cli/output.h"

namespace quorvel::cli {
namespace {

bool g_rowOpen = false;

void write(std::string_view text) { WriteText(text); }

}  // namespace

void progress(std::string_view text) {
  if (text.empty() || (text == "\n" && !g_rowOpen)) {
    return;  // a whole line came in between and ended the row already
  }
  write(text);
  g_rowOpen = text.back() != '\n';
}

void progressLine(std::string_view line) {
  endProgressRow();
  write(line);
  write("\n");
}

void endProgressRow() {
  if (g_rowOpen) {
    write("\n");
    g_rowOpen = false;
  }
}

}  // namespace quorvel::cli
