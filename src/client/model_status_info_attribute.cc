/*
 * Supplies the record codec of StatusInfoAttribute through the shared macro.
 */
#include "client/model_status_info_attribute.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(StatusInfoAttribute)

}  // namespace quorvel
