#include "cli/output/interrupt_cleanup.h"

#include "cli/files/atomic_file.h"
#include "client/temp_registry.h"

namespace quorvel::cli {

void InstallInterruptCleanup() {
  ProcessUmask();  // read it now, not in the middle of writing
  RemoveTemporariesOnInterrupt();
}

}  // namespace quorvel::cli
