#include "cli/commands.h"
#include "cli/output.h"

namespace quorvel::cli {

int downloadInvoices(Options& /*options*/) { return fail(Fail("command not available yet")); }

}  // namespace quorvel::cli
