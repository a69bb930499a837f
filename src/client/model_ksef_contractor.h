/*
 * Describes one party of an invoice, used for both seller and buyer in KsefInvoiceMetadata.
 */
#ifndef QUORVEL_CLIENT_MODEL_KSEF_CONTRACTOR_H_
#define QUORVEL_CLIENT_MODEL_KSEF_CONTRACTOR_H_

#include <string>

#include "client/record.h"

namespace quorvel {

/// A party of an invoice.
#define QUORVEL_KSEF_CONTRACTOR_FIELDS(REQ, OPT) \
  REQ(Identifier, "identifier", std::string)     \
  REQ(Name, "name", std::string)                 \
  OPT(Address, "address", std::string)

class KsefContractor {
  QUORVEL_RECORD(KsefContractor, QUORVEL_KSEF_CONTRACTOR_FIELDS)
};
// Takes the same field list as the class, so a field added to the list reaches both.
QUORVEL_RECORD_VIEW(KsefContractor, QUORVEL_KSEF_CONTRACTOR_FIELDS)

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_KSEF_CONTRACTOR_H_
