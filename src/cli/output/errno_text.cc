/*
 * Builds the error texts for failed system calls from errno values.
 */
#include "cli/output/errno_text.h"

#include <cstring>
#include <utility>

namespace quorvel::cli {

std::string ErrnoText(int err) {
  const char* text = strerrordesc_np(err);
  if (text == nullptr) {
    return "errno " + std::to_string(err);
  }
  std::string out(text);
  // Lowers a leading capital unless another follows: "No such file" becomes "no such file", while
  // an initialism such as "RPC" stays.
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z' &&
      !(out.size() > 1 && out[1] >= 'A' && out[1] <= 'Z')) {
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  }
  return out;
}

Failure PathFailure(std::string_view op, std::string_view path, int err) {
  std::string message;
  message.reserve(op.size() + path.size() + 40);
  message.append(op).append(" ").append(path).append(": ").append(ErrnoText(err));
  return Fail(std::move(message));
}

}  // namespace quorvel::cli
