#ifndef QUORVEL_CLIENT_MODEL_ERROR_H_
#define QUORVEL_CLIENT_MODEL_ERROR_H_

#include <cstdint>
#include <string>

#include "client/record.h"

namespace quorvel {

/// One error: the service's own codes (100 and 150: the work is not finished
/// yet) or the client's codes 5001 to 5012.
#define QUORVEL_ERROR_FIELDS(REQ, OPT)         \
  REQ(Code, "code", int32_t)                   \
  REQ(Description, "description", std::string) \
  OPT(Details, "details", std::string)

class Error {
  QUORVEL_RECORD(Error, QUORVEL_ERROR_FIELDS)
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_ERROR_H_
