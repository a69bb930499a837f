/*
 * Expands the codec macro for ErrorResult, which nests an Error under "error".
 */
#include "client/model_error_result.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(ErrorResult)

}  // namespace quorvel
