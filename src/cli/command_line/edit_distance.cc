#include "cli/command_line/edit_distance.h"

#include <algorithm>
#include <vector>

#include "cli/output/go_quote.h"

namespace quorvel::cli {
namespace {

std::vector<char32_t> Characters(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t ch = 0;
    const size_t length = DecodeUtf8(text, pos, &ch);
    // An invalid byte reads as U+FFFD; keep it apart from a real U+FFFD and
    // from other invalid bytes.
    out.push_back(ch == kReplacementChar && length == 1
                      ? 0x110000 + static_cast<unsigned char>(text[pos])
                      : ch);
    pos += length;
  }
  return out;
}

}  // namespace

// Lowrance and Wagner's table: row i, column j holds the distance between the
// first i characters of `a` and the first j of `b`, framed by a row and a
// column of "infinity" so that a swap never reaches before the start.
size_t EditDistance(std::string_view a, std::string_view b, size_t limit) {
  const std::vector<char32_t> s = Characters(a);
  const std::vector<char32_t> t = Characters(b);
  const size_t longer = std::max(s.size(), t.size());
  if (longer - std::min(s.size(), t.size()) > limit) {
    return limit + 1;
  }
  const size_t infinity = s.size() + t.size();
  const size_t columns = t.size() + 2;
  std::vector<size_t> d((s.size() + 2) * columns, infinity);
  auto at = [&](size_t i, size_t j) -> size_t& { return d[i * columns + j]; };
  for (size_t i = 0; i <= s.size(); ++i) {
    at(i + 1, 1) = i;
  }
  for (size_t j = 0; j <= t.size(); ++j) {
    at(1, j + 1) = j;
  }
  // The last row in which each character of `a` was seen.
  std::vector<std::pair<char32_t, size_t>> lastRow;
  auto lastRowOf = [&](char32_t ch) -> size_t {
    for (const auto& [seen, row] : lastRow) {
      if (seen == ch) {
        return row;
      }
    }
    return 0;
  };
  for (size_t i = 1; i <= s.size(); ++i) {
    size_t lastColumn = 0;  // where s[i-1] last matched in this row
    for (size_t j = 1; j <= t.size(); ++j) {
      const size_t k = lastRowOf(t[j - 1]);
      const size_t l = lastColumn;
      const size_t cost = s[i - 1] == t[j - 1] ? 0 : 1;
      if (cost == 0) {
        lastColumn = j;
      }
      at(i + 1, j + 1) = std::min({at(i, j) + cost, at(i + 1, j) + 1, at(i, j + 1) + 1,
                                   at(k, l) + (i - k - 1) + 1 + (j - l - 1)});
    }
    auto seen = std::find_if(lastRow.begin(), lastRow.end(),
                             [&](const auto& entry) { return entry.first == s[i - 1]; });
    if (seen == lastRow.end()) {
      lastRow.emplace_back(s[i - 1], i);
    } else {
      seen->second = i;
    }
  }
  return std::min(at(s.size() + 1, t.size() + 1), limit + 1);
}

}  // namespace quorvel::cli
