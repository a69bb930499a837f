#ifndef QUORVEL_CLIENT_RECORD_CODEC_H_
#define QUORVEL_CLIENT_RECORD_CODEC_H_

// The bodies of a record's ToMap, MarshalJSON and UnmarshalJSON (record.h),
// for the one .cc file that makes them: its model's, or a test's own record.

#include <string>
#include <string_view>

#include "client/json_object.h"
#include "client/record_read.h"
#include "client/record_write.h"
#include "client/result.h"

/// Defines the codec of `RecordName`, at the namespace scope of the record
/// (a record of a test may use only part of it).
#define QUORVEL_RECORD_CODEC(RecordName)                                                \
  [[maybe_unused]] ::quorvel::JsonObject RecordName::ToMap() const {                    \
    return ::quorvel::record::ToMap(*this);                                             \
  }                                                                                     \
  [[maybe_unused]] ::quorvel::Result<std::string> RecordName::MarshalJSON() const {     \
    return ::quorvel::record::Marshal(*this);                                           \
  }                                                                                     \
  [[maybe_unused]] ::quorvel::Status RecordName::UnmarshalJSON(std::string_view json) { \
    return ::quorvel::record::Unmarshal(json, this);                                    \
  }

#endif  // QUORVEL_CLIENT_RECORD_CODEC_H_
