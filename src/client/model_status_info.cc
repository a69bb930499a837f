/*
 * Supplies the record codec of StatusInfo through the shared macro.
 */
#include "client/model_status_info.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(StatusInfo)

}  // namespace quorvel
