// A metadata page's flags peeked from hostile JSON: never a read past the
// text, and, whenever they are known and the page's full read succeeds, the
// flags that read gives.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/export/export_page.h"
#include "cli/export/page_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of its own, so that a read past its end is caught.
  const std::string json(reinterpret_cast<const char*>(data), size);
  const std::optional<quorvel::cli::PageFlags> flags = quorvel::cli::PeekPageFlags(json);
  if (!flags) {
    return 0;
  }
  quorvel::cli::ExportPage page;
  if (!page.UnmarshalJSON(json)) {
    return 0;
  }
  if (flags->hasMore != page.HasMore() || flags->isTruncated != page.IsTruncated() ||
      flags->empty != (page.size() == 0)) {
    std::abort();
  }
  return 0;
}
