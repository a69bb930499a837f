/*
 * Lists the names that a ZIP archive held in memory would create at the top of its target
 * directory. topLevelNames walks the entries with libzip and topLevelName reduces each path to its
 * first resolved part; the set merges entries that share a directory.
 */
#include "cli/zip_listing.h"

#include <zip.h>

#include <memory>
#include <vector>

namespace quorvel::cli {

std::string topLevelName(std::string_view entryName) {
  std::vector<std::string_view> parts;
  while (!entryName.empty()) {
    size_t slash = entryName.find('/');
    std::string_view part = entryName.substr(0, slash);
    entryName = slash == std::string_view::npos ? std::string_view() : entryName.substr(slash + 1);
    if (part.empty() || part == ".") {
      continue;
    }
    // At the root ".." has nothing to remove and is dropped: "../b.xml" gives "b.xml", and "d/.."
    // gives an empty name.
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
      continue;
    }
    parts.push_back(part);
  }
  return parts.empty() ? std::string() : std::string(parts.front());
}

Result<std::set<std::string>> topLevelNames(std::string_view zipBytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, so `zipBytes` has to stay valid until the archive
  // is closed.
  zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Fail("read zip listing: " + text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Fail("read zip listing: " + text);
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, decltype(&zip_discard)> owner(archive, &zip_discard);

  std::set<std::string> names;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name == nullptr) {
      continue;
    }
    std::string top = topLevelName(name);
    if (!top.empty()) {
      names.insert(std::move(top));
    }
  }
  return names;
}

}  // namespace quorvel::cli
