/*
 * Supplies the record codec of KsefUpoVisualizeRequest through the shared macro.
 */
#include "client/model_ksef_upo_visualize_request.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(KsefUpoVisualizeRequest)

}  // namespace quorvel
