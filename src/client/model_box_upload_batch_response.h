#ifndef QUORVEL_CLIENT_MODEL_BOX_UPLOAD_BATCH_RESPONSE_H_
#define QUORVEL_CLIENT_MODEL_BOX_UPLOAD_BATCH_RESPONSE_H_

#include "client/record.h"

namespace quorvel {

/// The answer to a package upload: whether the service took it on.
#define QUORVEL_BOX_UPLOAD_BATCH_RESPONSE_FIELDS(REQ, OPT) REQ(Result, "result", bool)

class BoxUploadBatchResponse {
  QUORVEL_RECORD(BoxUploadBatchResponse, QUORVEL_BOX_UPLOAD_BATCH_RESPONSE_FIELDS)
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_BOX_UPLOAD_BATCH_RESPONSE_H_
