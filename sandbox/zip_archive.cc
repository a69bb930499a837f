/*
 * Builds and reads ZIP archives wholly in memory through libzip. BuildZip adds entries to an
 * archive over a growable buffer, closes it so that libzip writes the bytes, then reads the buffer
 * back. ReadZip opens the caller's bytes in place and passes file entries to ReadEntry under a
 * limit per entry and a shared total. When reading, the failure of one entry is stored in that
 * entry, while a failure to open the archive ends the call.
 */
#include "zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace quorvel::sandbox {
namespace {

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string ErrorText(zip_error_t* error) { return zip_error_strerror(error); }

// Reads one entry, at most `limit` bytes; libzip checks the CRC at the end.
// Returns the reason when it cannot.
std::string ReadEntry(zip_t* archive, zip_uint64_t index, uint64_t limit,
                      const std::string& too_big, std::string* data) {
  // When opening fails there is no file handle, so the reason is taken from the archive.
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, index, 0));
  if (!file) {
    return ErrorText(zip_get_error(archive));
  }
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      return ErrorText(zip_file_get_error(file.get()));
    }
    if (n == 0) {
      return "";
    }
    // Checked before the append, so data never grows past limit, while exactly limit bytes are
    // accepted. It counts the bytes actually inflated and does not rely on a size stated in the
    // archive.
    if (data->size() + static_cast<uint64_t>(n) > limit) {
      return too_big;
    }
    data->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

Result<std::string> BuildZip(const std::vector<ZipEntry>& entries, std::optional<time_t> mtime) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) {
    std::string text = ErrorText(&error);
    zip_error_fini(&error);
    return Fail("create archive: " + text);
  }
  zip_source_keep(buffer);  // outlives the archive, which writes into it on close
  // Drops the extra reference on return, after the bytes have been copied out.
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> holder(buffer, zip_source_free);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    std::string text = ErrorText(&error);
    zip_error_fini(&error);
    return Fail("create archive: " + text);
  }
  zip_error_fini(&error);
  for (const ZipEntry& entry : entries) {
    // With 0 as the last argument libzip neither copies nor frees the data. It reads them during
    // zip_close, so entries must stay unchanged until then.
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index =
        data ? zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (data) {
        // zip_file_add takes over the source only on success.
        zip_source_free(data);
      }
      // The text is copied before zip_discard destroys the error it comes from.
      std::string text = ErrorText(zip_get_error(archive));
      zip_discard(archive);
      return Fail("add " + entry.name + ": " + text);
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // Unix permission bits in the upper half of the external attributes:
    // a plain file that its owner may write and everyone may read.
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0 ||
        (mtime && zip_file_set_mtime(archive, i, *mtime, 0) != 0)) {
      std::string text = ErrorText(zip_get_error(archive));
      zip_discard(archive);
      return Fail("add " + entry.name + ": " + text);
    }
  }
  // The entries are compressed and written here. Success frees the archive; failure leaves it
  // open, so it must be discarded.
  if (zip_close(archive) != 0) {
    std::string text = ErrorText(zip_get_error(archive));
    zip_discard(archive);
    return Fail("write archive: " + text);
  }
  if (zip_source_open(buffer) != 0 || zip_source_seek(buffer, 0, SEEK_END) != 0) {
    return Fail("read archive: " + ErrorText(zip_source_error(buffer)));
  }
  const zip_int64_t size = zip_source_tell(buffer);
  std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  // Rewinds first, as measuring the size left the position at the end.
  const bool read_ok = size >= 0 && zip_source_seek(buffer, 0, SEEK_SET) == 0 &&
                       zip_source_read(buffer, bytes.data(), bytes.size()) == size;
  zip_source_close(buffer);
  if (!read_ok) {
    return Fail("read archive: " + ErrorText(zip_source_error(buffer)));
  }
  return bytes;
}

Result<std::vector<ZipEntry>> ReadZip(std::string_view bytes, const ZipLimits& limits) {
  if (bytes.empty()) {
    return Fail("not a ZIP archive: the file is empty");  // libzip would take it as no entries
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!archive) {
    if (source) {
      // The archive takes over the source only when opening succeeds, so on failure it is freed
      // here.
      zip_source_free(source);
    }
    std::string text = ErrorText(&error);
    zip_error_fini(&error);
    return Fail("not a ZIP archive: " + text);
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, decltype(&zip_discard)> holder(archive, zip_discard);

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // Directories count towards this limit, although the loop skips them.
  if (count < 0 || static_cast<uint64_t>(count) > limits.max_entries) {
    return Fail("the archive has more than " + std::to_string(limits.max_entries) + " entries");
  }
  std::vector<ZipEntry> entries;
  uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    ZipEntry entry;
    const char* name = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
    entry.name = name ? name : "";
    if (!entry.name.empty() && entry.name.back() == '/') {
      continue;
    }
    // Cannot wrap below zero, because ReadEntry keeps an entry within left. With a total limit of
    // 115 and entries of 100 and 10 bytes already read, left is 5.
    const uint64_t left = limits.max_total_size - total;
    const std::string too_big =
        left < limits.max_entry_size
            ? "the archive holds more than " + std::to_string(limits.max_total_size) + " bytes"
            : "the file is larger than " + std::to_string(limits.max_entry_size) + " bytes";
    entry.error =
        ReadEntry(archive, i, std::min(limits.max_entry_size, left), too_big, &entry.data);
    // Reading can fail after some chunks were appended, so partial data is dropped. The entry then
    // adds nothing to total, and later ones may still fit.
    if (!entry.error.empty()) {
      entry.data.clear();
    }
    total += entry.data.size();
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace quorvel::sandbox
