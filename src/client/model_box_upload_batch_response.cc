/*
 * Expands the codec macro for BoxUploadBatchResponse, whose one field is "result".
 */
#include "client/model_box_upload_batch_response.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(BoxUploadBatchResponse)

}  // namespace quorvel
