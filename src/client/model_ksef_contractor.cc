/*
 * Expands the shared record codec macro for the KsefContractor type.
 */
#include "client/model_ksef_contractor.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(KsefContractor)

}  // namespace quorvel
