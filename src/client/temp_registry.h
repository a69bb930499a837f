#ifndef QUORVEL_CLIENT_TEMP_REGISTRY_H_
#define QUORVEL_CLIENT_TEMP_REGISTRY_H_

#include <signal.h>

#include <string_view>

namespace quorvel {

/// Temporary files that an interrupt must not leave behind. A holder
/// registers its file right after creating it (with interrupts blocked, see
/// InterruptsBlocked) and unregisters it once the file is gone or renamed.
/// The registry keeps its own copy of each name, so a signal handler can read
/// it at any moment without locks or allocation.

/// Records the file `name` relative to `dir_fd` (AT_FDCWD for a path).
/// Gives the slot, or -1 when the name is too long or every slot is taken:
/// the file is then removed only on the holder's ordinary ways out.
int RegisterTemporary(int dir_fd, std::string_view name) noexcept;

/// Forgets a slot given by RegisterTemporary; -1 is ignored.
void UnregisterTemporary(int slot) noexcept;

/// Unlinks every registered file. Async-signal-safe.
void RemoveRegisteredTemporaries() noexcept;

/// Makes SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ remove the registered
/// files before the process dies of the signal. Signals ignored at start stay ignored. Safe to
/// call more than once.
void RemoveTemporariesOnInterrupt() noexcept;

/// Holds the signals of RemoveTemporariesOnInterrupt back in the calling thread for its
/// lifetime, so that creating a file and registering it happen as one step.
class InterruptsBlocked {
 public:
  InterruptsBlocked() noexcept;
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_TEMP_REGISTRY_H_
