/*
 * Expands the codec macro for Error, where only "details" is optional.
 */
#include "client/model_error.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(Error)

}  // namespace quorvel
