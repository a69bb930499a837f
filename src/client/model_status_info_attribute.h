/*
 * Holds one key and value pair of text, as listed in the optional extensions of StatusInfo.
 */
#ifndef QUORVEL_CLIENT_MODEL_STATUS_INFO_ATTRIBUTE_H_
#define QUORVEL_CLIENT_MODEL_STATUS_INFO_ATTRIBUTE_H_

#include <string>

#include "client/record.h"

namespace quorvel {

/// One attribute of a processing status.
#define QUORVEL_STATUS_INFO_ATTRIBUTE_FIELDS(REQ, OPT) \
  REQ(Key, "key", std::string)                         \
  REQ(Value, "value", std::string)

// Both fields are REQ, so an attribute has a value as well as a key.
class StatusInfoAttribute {
  QUORVEL_RECORD(StatusInfoAttribute, QUORVEL_STATUS_INFO_ATTRIBUTE_FIELDS)
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_STATUS_INFO_ATTRIBUTE_H_
