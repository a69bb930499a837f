/*
 * Expands the shared record codec macro for the BoxUploadBatchStatusResponse type.
 */
#include "client/model_box_upload_batch_status_response.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(BoxUploadBatchStatusResponse)

}  // namespace quorvel
