/*
 * Reads ZIP archives from a descriptor with pread, leaving its offset alone. ZipArchive::Open
 * finds the end record near the end of the file, takes wider values from the ZIP64 one where
 * needed, works out where the directory really starts and parses its records. ZipEntryReader::Open
 * takes one such record, finds its data through the local header, and Read then hands out stored
 * or inflated bytes piece by piece. Total size and CRC-32 are settled only when the data ends, so
 * a caller has to read until it gets 0 before relying on the content.
 */
#include "cli/package/zip_reader.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "cli/output/errno_text.h"

namespace quorvel::cli {
namespace {

// Signatures are written as the little-endian numbers Fields gives: 0x04034b50 is "PK" followed by
// the bytes 3 and 4.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kDirectoryHeaderSignature = 0x02014b50;
constexpr uint32_t kDirectoryEndSignature = 0x06054b50;
constexpr uint32_t kDirectory64LocatorSignature = 0x07064b50;
constexpr uint32_t kDirectory64EndSignature = 0x06064b50;
constexpr uint32_t kDataDescriptorSignature = 0x08074b50;
// The lengths cover the fixed part of each record; names, extra fields and comments follow it.
constexpr size_t kLocalHeaderLen = 30;
constexpr size_t kDirectoryHeaderLen = 46;
constexpr size_t kDirectoryEndLen = 22;
constexpr size_t kDirectory64LocatorLen = 20;
constexpr size_t kDirectory64EndLen = 56;
constexpr size_t kMaxCommentLen = 0xFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr size_t kChunk = size_t{64} * 1024;
// The furthest position pread can be asked for, as it takes an off_t.
constexpr uint64_t kMaxOffset = std::numeric_limits<off_t>::max();
// Lies above kMaxOffset, so ReadAt finds no bytes there: an entry with this offset fails when it
// is opened, and the rest of the archive stays usable.
constexpr uint64_t kUnreadable = std::numeric_limits<uint64_t>::max();

Failure FormatError() { return Fail(std::string(kZipFormatError)); }
Failure UnexpectedEof() { return Fail("unexpected EOF"); }

// Little-endian fields, taken in order.
class Fields {
 public:
  // No length is kept or checked: the caller must know that enough bytes are there before taking a
  // field.
  explicit Fields(const unsigned char* data) : p_(data) {}
  uint16_t U16() {
    const auto value = static_cast<uint16_t>(p_[0] | p_[1] << 8);
    p_ += 2;
    return value;
  }
  uint32_t U32() {
    // Taken in a statement of its own, since the order of two U16() calls within one expression is
    // not fixed and would decide which half comes first. U64 does the same.
    const uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
  }
  uint64_t U64() {
    const uint64_t low = U32();
    return low | static_cast<uint64_t>(U32()) << 32;
  }
  void Skip(size_t n) { p_ += n; }

 private:
  const unsigned char* p_;
};

// Reads up to `size` bytes at `offset`; fewer only where the file ends.
Result<size_t> ReadAt(int fd, void* out, size_t size, uint64_t offset) {
  // A position no file can reach counts as past the end, not as an error; callers notice the short
  // read.
  if (offset > kMaxOffset) {
    return size_t{0};
  }
  // Keeps `offset + done` within off_t for the whole loop.
  size = static_cast<size_t>(std::min<uint64_t>(size, kMaxOffset - offset));
  size_t done = 0;
  // pread may give less than asked for, so the loop goes on until the buffer is full or the file
  // ends.
  while (done < size) {
    const ssize_t got =
        ::pread(fd, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Fail("read: " + ErrnoText(errno));
    }
    if (got == 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  return done;
}

// Reads the central directory front to back through one buffer.
class Cursor {
 public:
  Cursor(int fd, uint64_t offset) : fd_(fd), offset_(offset), buffer_(kChunk) {}

  // Exactly `size` bytes into `out` (skipped when it is null); false when the
  // file ends first.
  Result<bool> Read(void* out, size_t size) {
    auto* to = static_cast<unsigned char*>(out);
    while (size > 0) {
      // Refills only when the buffer is used up. A record may lie across two fills; the loop then
      // copies it in two parts.
      if (begin_ == end_) {
        Result<size_t> got = ReadAt(fd_, buffer_.data(), buffer_.size(), offset_);
        if (!got) {
          return got.error();
        }
        if (*got == 0) {
          return false;
        }
        // Moves by what was really read, which may be less than the buffer holds.
        offset_ += *got;
        begin_ = 0;
        end_ = *got;
      }
      const size_t n = std::min(size, end_ - begin_);
      if (to != nullptr) {
        std::memcpy(to, buffer_.data() + begin_, n);
        to += n;
      }
      begin_ += n;
      size -= n;
    }
    return true;
  }

 private:
  int fd_;
  uint64_t offset_;  // of the byte after the buffered ones
  std::vector<unsigned char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

struct DirectoryEnd {
  uint64_t records = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  uint64_t endOffset = 0;  // of the end record, or of the ZIP64 end record
};

// The ZIP64 end record named by the locator just before `end.endOffset`, if
// there is one.
Status ReadDirectory64End(int fd, DirectoryEnd& end) {
  // Returning Ok without a change is right when no locator is found: 0xFFFF can be the true count
  // of an archive with 65535 records.
  if (end.endOffset < kDirectory64LocatorLen) {
    return Ok();
  }
  unsigned char locator[kDirectory64LocatorLen];
  Result<size_t> got = ReadAt(fd, locator, sizeof locator, end.endOffset - sizeof locator);
  if (!got) {
    return got.error();
  }
  Fields l(locator);
  if (*got != sizeof locator || l.U32() != kDirectory64LocatorSignature) {
    return Ok();
  }
  l.Skip(4);  // disk of the ZIP64 end record
  const uint64_t at = l.U64();
  if (l.U32() != 1) {  // more than one disk: not ours to read
    return Ok();
  }
  unsigned char record[kDirectory64EndLen];
  got = ReadAt(fd, record, sizeof record, at);
  if (!got) {
    return got.error();
  }
  Fields r(record);
  // Once a locator has been recognised, the record it points to must be there.
  if (*got != sizeof record || r.U32() != kDirectory64EndSignature) {
    return FormatError();
  }
  // 28 bytes, which with the signature puts the next field at 32; the three 8-byte values then end
  // at 56, the length of the record.
  r.Skip(8 + 2 + 2 + 4 + 4 + 8);  // record size, versions, disks, records on this disk
  end.records = r.U64();
  end.size = r.U64();
  end.offset = r.U64();
  // The directory ends where this record begins, and ZipArchive::Open counts back from here to
  // find its start.
  end.endOffset = at;
  return Ok();
}

Result<DirectoryEnd> ReadDirectoryEnd(int fd, uint64_t fileSize) {
  // Only a comment of at most 65535 bytes belongs after the 22-byte record, so it is looked for in
  // the last 65557 bytes of the file.
  const auto tailSize =
      static_cast<size_t>(std::min<uint64_t>(fileSize, kDirectoryEndLen + kMaxCommentLen));
  if (tailSize < kDirectoryEndLen) {
    return FormatError();
  }
  std::vector<unsigned char> tail(tailSize);
  const uint64_t tailStart = fileSize - tailSize;
  Result<size_t> got = ReadAt(fd, tail.data(), tailSize, tailStart);
  if (!got) {
    return got.error();
  }
  if (*got != tailSize) {
    return FormatError();
  }
  // The last end record whose comment fits in the file.
  for (size_t i = tailSize - kDirectoryEndLen + 1; i-- > 0;) {
    Fields f(&tail[i]);
    if (f.U32() != kDirectoryEndSignature) {
      continue;
    }
    f.Skip(2 + 2 + 2);  // disk numbers, records on this disk
    DirectoryEnd end;
    end.records = f.U16();
    end.size = f.U32();
    end.offset = f.U32();
    // The signature may turn up by chance, say inside a comment. A comment length that runs past
    // the end of the file gives such a match away, and the search goes on.
    if (i + kDirectoryEndLen + f.U16() > tailSize) {
      continue;
    }
    end.endOffset = tailStart + i;
    // A field with all its bits set means that the real value may stand in the ZIP64 record.
    if (end.records == 0xFFFF || end.size == 0xFFFFFFFF || end.offset == 0xFFFFFFFF) {
      if (Status wide = ReadDirectory64End(fd, end); !wide) {
        return wide.error();
      }
    }
    return end;
  }
  return FormatError();
}

// One directory record after its signature; false when the file ends inside it.
Result<bool> ReadRecord(Cursor& cursor, const unsigned char* fixed, ZipRecord& record) {
  Fields f(fixed + 4);
  const uint16_t madeBy = f.U16();
  // The high byte names the system that made the entry; the low one is a version.
  record.madeBy = static_cast<uint8_t>(madeBy >> 8);
  f.Skip(2);  // version needed
  record.flags = f.U16();
  record.method = f.U16();
  f.Skip(4);  // modification time and date
  record.crc32 = f.U32();
  const uint32_t compressedSize = f.U32();
  const uint32_t size = f.U32();
  const uint16_t nameLen = f.U16();
  const uint16_t extraLen = f.U16();
  const uint16_t commentLen = f.U16();
  f.Skip(2 + 2);  // disk, internal attributes
  record.attributes = f.U32();
  const uint32_t headerOffset = f.U32();
  record.compressedSize = compressedSize;
  record.size = size;
  record.headerOffset = headerOffset;

  record.name.resize(nameLen);
  std::vector<unsigned char> extra(extraLen);
  // In the order they follow the fixed part. The comment is not kept, but has to be passed over
  // for the cursor to stand at the next record.
  for (auto [out, len] : {std::pair<void*, size_t>{record.name.data(), nameLen},
                          {extra.data(), extraLen},
                          {nullptr, commentLen}}) {
    Result<bool> got = cursor.Read(out, len);
    if (!got || !*got) {
      return got;
    }
  }

  // Values too large for their fields come from the ZIP64 extra field.
  bool needSize = size == 0xFFFFFFFF;
  bool needCompressedSize = compressedSize == 0xFFFFFFFF;
  bool needHeaderOffset = headerOffset == 0xFFFFFFFF;
  // `at` never passes the end of the extra data, so the subtraction cannot wrap.
  for (size_t at = 0; extra.size() - at >= 4;) {
    Fields header(&extra[at]);
    const uint16_t tag = header.U16();
    const uint16_t fieldLen = header.U16();
    at += 4;
    // A field claiming more than is left ends the scan without an error; whether that matters is
    // decided by the values still needed below.
    if (extra.size() - at < fieldLen) {
      break;
    }
    size_t left = fieldLen;
    Fields field(&extra[at]);
    at += fieldLen;
    if (tag != kZip64ExtraId) {
      continue;
    }
    // The ZIP64 field holds only the values whose 32-bit fields are full, in this order. When just
    // the offset is full, its first 8 bytes are the offset, not the size.
    for (auto [need, value] : {std::pair<bool*, uint64_t*>{&needSize, &record.size},
                               {&needCompressedSize, &record.compressedSize},
                               {&needHeaderOffset, &record.headerOffset}}) {
      if (*need) {
        if (left < 8) {
          return FormatError();
        }
        *need = false;
        *value = field.U64();
        left -= 8;
      }
    }
  }
  // A full uncompressed size without a ZIP64 value is accepted as it stands, 4294967295 bytes; the
  // other two are needed to find the data, so they must be resolved.
  if (needCompressedSize || needHeaderOffset) {
    return FormatError();
  }
  return true;
}

// `offset` moved by `shift` (positive: data stands before the archive), or
// kUnreadable when that leaves the file's range.
uint64_t Shifted(uint64_t offset, bool backwards, uint64_t shift) {
  if (!backwards) {
    // Compared before adding, so the sum cannot wrap. Behind a 17-byte prefix, an entry recorded
    // at 0 moves to 17.
    return offset > kMaxOffset - std::min(shift, kMaxOffset) ? kUnreadable : offset + shift;
  }
  return offset < shift ? kUnreadable : offset - shift;
}

}  // namespace

Result<ZipArchive> ZipArchive::Open(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return Fail("stat: " + ErrnoText(errno));
  }
  Result<DirectoryEnd> end = ReadDirectoryEnd(fd, static_cast<uint64_t>(info.st_size));
  if (!end) {
    return end.error();
  }
  // The directory must fit before its end record; otherwise the subtraction below would wrap.
  if (end->size > end->endOffset) {
    return FormatError();
  }
  // Where the directory really starts tells how far the archive was moved
  // by data put before it, unless its recorded offset already holds a
  // directory record.
  uint64_t start = end->endOffset - end->size;
  const bool backwards = end->offset > start;
  // With a directory of 60 bytes recorded at 120 and the end record at 197, the start is 137 and
  // the shift 17; each local header offset then grows by 17. When the recorded offset is the
  // larger one, offsets shrink instead.
  uint64_t shift = backwards ? end->offset - start : start - end->offset;
  if (!backwards && shift > 0) {
    unsigned char signature[4];
    Result<size_t> got = ReadAt(fd, signature, sizeof signature, end->offset);
    if (!got) {
      return got.error();
    }
    if (*got == sizeof signature && Fields(signature).U32() == kDirectoryHeaderSignature) {
      // The gap then lies between the directory and the end record, so the recorded offsets hold
      // unchanged.
      start = end->offset;
      shift = 0;
    }
  }

  ZipArchive archive;
  Cursor cursor(fd, start);
  for (;;) {
    unsigned char fixed[kDirectoryHeaderLen];
    Result<bool> got = cursor.Read(fixed, sizeof fixed);
    if (!got) {
      return got.error();
    }
    // The directory ends at the first thing that is not a record, normally the end record. Neither
    // the recorded size nor the count stops the loop; the count is compared afterwards.
    if (!*got || Fields(fixed).U32() != kDirectoryHeaderSignature) {
      break;
    }
    ZipRecord record;
    got = ReadRecord(cursor, fixed, record);
    if (!got) {
      return got.error();
    }
    if (!*got) {
      // The file ended inside the record, which is dropped; the count below decides whether the
      // archive is accepted.
      break;
    }
    // Done once here, so that ZipEntryReader::Open can use the offset as a position in the file.
    record.headerOffset = Shifted(record.headerOffset, backwards, shift);
    archive.records_.push_back(std::move(record));
  }
  // Counts past 65535 are often written without ZIP64 records: only the low
  // 16 bits have to agree.
  if ((archive.records_.size() & 0xFFFF) != (end->records & 0xFFFF)) {
    return FormatError();
  }
  return archive;
}

struct ZipEntryReader::State {
  ~State() {
    // Set only after inflateInit2 succeeded, so a stream that was never set up is not torn down.
    if (inflating) {
      inflateEnd(&stream);
    }
  }

  int fd = -1;
  uint64_t offset = 0;     // of the next compressed byte
  uint64_t remaining = 0;  // compressed bytes not read yet
  uint64_t dataEnd = 0;    // just past the compressed data
  uint16_t flags = 0;
  uint32_t recordedCrc = 0;
  uint64_t recordedSize = 0;
  bool inflating = false;
  // Set when inflate reports the end of the stream, possibly together with its last bytes;
  // `finished` follows on the next Read, which has nothing more to give.
  bool streamEnded = false;
  bool finished = false;
  // zlib's inner state points back to this struct, so it must stay at one address; holding State
  // through a pointer allows the reader itself to be moved.
  z_stream stream{};
  std::vector<unsigned char> input;
  uint64_t produced = 0;
  uLong crc = crc32(0, nullptr, 0);
};

ZipEntryReader::ZipEntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, because destroying the pointer's target needs its full
// type.
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

// Sizes, flags and CRC-32 come from the directory record. The local header gives only its name and
// extra lengths, which may differ from the directory's and are needed to find the data.
Result<ZipEntryReader> ZipEntryReader::Open(int fd, const ZipRecord& record) {
  unsigned char header[kLocalHeaderLen];
  Result<size_t> got = ReadAt(fd, header, sizeof header, record.headerOffset);
  if (!got) {
    return got.error();
  }
  Fields f(header);
  if (*got != sizeof header || f.U32() != kLocalHeaderSignature) {
    return FormatError();
  }
  // From byte 4 to byte 26, where the name length stands.
  f.Skip(22);
  const uint64_t nameLen = f.U16();
  const uint64_t extraLen = f.U16();
  if (record.method != kMethodStore && record.method != kMethodDeflate) {
    return Fail(std::string(kZipAlgorithmError));
  }
  const uint64_t body = record.headerOffset + kLocalHeaderLen + nameLen + extraLen;
  // Subtracting instead of adding avoids overflow. Data running past the end of the file is not
  // noticed here but in Read, as "unexpected EOF".
  if (body > kMaxOffset || record.compressedSize > kMaxOffset - body) {
    return FormatError();
  }

  auto state = std::make_unique<State>();
  state->fd = fd;
  state->offset = body;
  state->remaining = record.compressedSize;
  state->dataEnd = body + record.compressedSize;
  state->flags = record.flags;
  state->recordedCrc = record.crc32;
  state->recordedSize = record.size;
  if (record.method == kMethodDeflate) {
    // Negative window bits select raw deflate, without the zlib header and trailer, as ZIP stores
    // it.
    if (inflateInit2(&state->stream, -MAX_WBITS) != Z_OK) {
      return Fail("inflate: out of memory");
    }
    state->inflating = true;
    state->input.resize(kChunk);
  }
  return ZipEntryReader(std::move(state));
}

// Gives 0 only at the end of the data, after Finish has accepted it. `size` must not be 0, as
// getting no bytes is what marks the end. The first error has to be acted on: after a failed
// Finish, further calls give 0.
Result<size_t> ZipEntryReader::Read(char* out, size_t size) {
  State& s = *state_;
  if (s.finished) {
    return size_t{0};
  }
  // zlib counts in uInt, so larger buffers are filled only in part.
  size = std::min<size_t>(size, UINT_MAX);
  size_t got = 0;
  if (!s.inflating) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(size, s.remaining));
    if (want > 0) {
      Result<size_t> read = ReadAt(s.fd, out, want, s.offset);
      if (!read) {
        return read.error();
      }
      if (*read == 0) {
        return UnexpectedEof();
      }
      got = *read;
      s.offset += got;
      s.remaining -= got;
    }
  } else {
    // inflate can use up input, such as block headers, without giving a byte. Going round again
    // keeps that from looking like the end of the data.
    while (got == 0 && !s.streamEnded) {
      if (s.stream.avail_in == 0) {
        if (s.remaining == 0) {
          return UnexpectedEof();  // the deflate stream has not ended
        }
        // Bounded by what is left of this entry, so bytes of the next one never reach inflate.
        const auto want = static_cast<size_t>(std::min<uint64_t>(s.input.size(), s.remaining));
        Result<size_t> read = ReadAt(s.fd, s.input.data(), want, s.offset);
        if (!read) {
          return read.error();
        }
        if (*read == 0) {
          return UnexpectedEof();
        }
        s.offset += *read;
        s.remaining -= *read;
        s.stream.next_in = s.input.data();
        s.stream.avail_in = static_cast<uInt>(*read);
      }
      s.stream.next_out = reinterpret_cast<Bytef*>(out);
      s.stream.avail_out = static_cast<uInt>(size);
      const int inflated = inflate(&s.stream, Z_NO_FLUSH);
      // Worked out before the result code is looked at, because the last bytes may arrive together
      // with Z_STREAM_END.
      got = size - s.stream.avail_out;
      if (inflated == Z_STREAM_END) {
        s.streamEnded = true;
      } else if (inflated == Z_DATA_ERROR || inflated == Z_NEED_DICT) {
        return Fail(fmt::format("flate: corrupt input before offset {}", s.stream.total_in));
      } else if (inflated == Z_MEM_ERROR) {
        return Fail("inflate: out of memory");
      }
    }
  }
  if (got == 0) {
    s.finished = true;
    if (Status sound = Finish(); !sound) {
      return sound.error();
    }
    return size_t{0};
  }
  s.produced += got;
  // Checked on each piece, so a stream that inflates far beyond its recorded size is stopped at
  // the first piece that passes it.
  if (s.produced > s.recordedSize) {
    return FormatError();
  }
  s.crc = crc32(s.crc, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(got));
  return got;
}

Status ZipEntryReader::Finish() {
  const State& s = *state_;
  // Read has already refused too much data, so a difference here means too little.
  if (s.produced != s.recordedSize) {
    return UnexpectedEof();
  }
  if ((s.flags & kFlagDataDescriptor) != 0) {
    // The descriptor's CRC-32, after a signature that writers may leave out.
    unsigned char descriptor[8];
    Result<size_t> got = ReadAt(s.fd, descriptor, sizeof descriptor, s.dataEnd);
    if (!got) {
      return got.error();
    }
    Fields f(descriptor);
    const bool withSignature = *got >= 4 && f.U32() == kDataDescriptorSignature;
    // With the signature the CRC-32 ends at byte 8, without it at byte 4; the sizes that follow
    // are not read.
    if (*got < (withSignature ? 8u : 4u)) {
      return UnexpectedEof();
    }
    if (Fields(descriptor + (withSignature ? 4 : 0)).U32() != s.recordedCrc) {
      return Fail(std::string(kZipChecksumError));
    }
  }
  // The descriptor was compared with the directory's value; this compares the bytes actually
  // handed out, for entries with and without a descriptor.
  if (s.crc != s.recordedCrc) {
    return Fail(std::string(kZipChecksumError));
  }
  return Ok();
}

}  // namespace quorvel::cli
