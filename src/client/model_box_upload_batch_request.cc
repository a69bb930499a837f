/*
 * Expands the shared record codec macro for the BoxUploadBatchRequest type.
 */
#include "client/model_box_upload_batch_request.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(BoxUploadBatchRequest)

}  // namespace quorvel
