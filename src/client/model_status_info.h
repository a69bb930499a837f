#ifndef QUORVEL_CLIENT_MODEL_STATUS_INFO_H_
#define QUORVEL_CLIENT_MODEL_STATUS_INFO_H_

#include <cstdint>
#include <string>

#include "client/model_status_info_attribute.h"
#include "client/record.h"

namespace quorvel {

/// The status of one processing step in KSeF; code 200 means it succeeded.
#define QUORVEL_STATUS_INFO_FIELDS(REQ, OPT)   \
  REQ(Code, "code", int32_t)                   \
  REQ(Description, "description", std::string) \
  OPT(Details, "details", std::string)         \
  OPT(Extensions, "extensions", ::quorvel::List<::quorvel::StatusInfoAttribute>)

class StatusInfo {
  QUORVEL_RECORD(StatusInfo, QUORVEL_STATUS_INFO_FIELDS)
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_STATUS_INFO_H_
