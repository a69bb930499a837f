#ifndef QUORVEL_CLIENT_MODEL_ERROR_RESULT_H_
#define QUORVEL_CLIENT_MODEL_ERROR_RESULT_H_

#include "client/model_error.h"
#include "client/record.h"

namespace quorvel {

/// The body of every failure answer of the service.
#define QUORVEL_ERROR_RESULT_FIELDS(REQ, OPT) REQ(Error, "error", ::quorvel::Error)

class ErrorResult {
  QUORVEL_RECORD(ErrorResult, QUORVEL_ERROR_RESULT_FIELDS)
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_ERROR_RESULT_H_
