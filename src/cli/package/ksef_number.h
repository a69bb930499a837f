#ifndef QUORVEL_CLI_PACKAGE_KSEF_NUMBER_H_
#define QUORVEL_CLI_PACKAGE_KSEF_NUMBER_H_

#include <map>
#include <string>
#include <string_view>

#include "cli/export/metadata.h"
#include "client/result.h"

namespace quorvel::cli {

// What the program asks of a KSeF number, in one place. A number the user
// types must have KSeF's shape; a number the service sends is taken as the
// service gives it, and only has to be usable as a file name, since it
// names the invoice's file in the output directory.

/// True for "dddddddddd-dddddddd-HHHHHHHHHHHH-HH" (upper-case hex digits).
bool IsKsefNumber(std::string_view text);

/// True when `number` is a plain file name: not empty, "." or "..", and
/// without "/" or NUL.
bool IsUsableKsefNumber(std::string_view number);

/// Fails with "invalid KSeF number in package metadata: <quoted>" unless
/// every KSeF number of a package's metadata is usable.
Status checkKsefNumbers(const std::map<std::string, Invoice>& invoices);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PACKAGE_KSEF_NUMBER_H_
