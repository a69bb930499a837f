/*
 * Builds ZIP archives in memory with libzip and compressed data with zlib. Both archive builders
 * write into a buffer source, close the archive so that its bytes are produced, and then read the
 * buffer back. The fixture builder also sets compression, origin system and attributes, and checks
 * several steps with gtest. Gzip and raw deflate share one compressor and differ only in the
 * window bits.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

namespace quorvel::test {

std::string MakeZip(const ZipEntries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close gives up the archive's reference to the buffer. This extra one keeps the buffer
  // readable afterwards and is released by zip_source_free.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The final 0 leaves the bytes owned by `entries`; libzip reads them during zip_close, so they
    // must stay in place until then.
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
  }
  zip_close(archive);
  std::string bytes;
  zip_source_open(buffer);
  char chunk[65536];
  for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<size_t>(got));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

std::string MakeZipFixture(const std::vector<ZipFixtureEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const ZipFixtureEntry& entry : entries) {
    zip_int64_t index;
    if (entry.directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_RAW);
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                               entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    EXPECT_GE(index, 0) << entry.name;
    // With madeBy 3 the upper 16 bits of the attributes hold the Unix mode, hence the shift in the
    // default value.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, entry.madeBy,
                                     entry.attributes);
  }
  EXPECT_EQ(zip_close(archive), 0);
  // Only after the close does the source hold the finished archive, so the size is asked for here.
  zip_stat_t stat;
  zip_source_stat(buffer, &stat);
  std::string bytes(stat.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

namespace {

// `data` compressed by zlib at its best level, in the wrapping `windowBits`
// names (16 + MAX_WBITS: gzip; -MAX_WBITS: raw deflate).
std::string Compress(std::string_view data, int windowBits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can reach
  // the end of the stream.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts the unused tail, leaving just the bytes written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string Gzip(const std::string& data) { return Compress(data, 16 + MAX_WBITS); }

std::string Deflate(std::string_view data) { return Compress(data, -MAX_WBITS); }

}  // namespace quorvel::test
