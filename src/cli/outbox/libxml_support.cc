/*
 * Squeezes white space in one pass: a blank is held back until another character follows, so "a \n
 * b\n" becomes "a b".
 */
#include "cli/outbox/libxml_support.h"

namespace quorvel::cli {

std::string OneLine(const char* text) {
  std::string message;
  bool space = false;
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    if (*c == '\n' || *c == '\r' || *c == '\t' || *c == ' ') {
      space = !message.empty();
      continue;
    }
    if (space) {
      message.push_back(' ');
      space = false;
    }
    message.push_back(*c);
  }
  return message;
}

}  // namespace quorvel::cli
