#ifndef QUORVEL_CLIENT_INTERRUPT_NOTICE_H_
#define QUORVEL_CLIENT_INTERRUPT_NOTICE_H_

#include <string_view>

namespace quorvel {

/// A text that an interrupt (SIGINT, SIGTERM, SIGHUP) writes to standard
/// output before the process dies of it, such as the command that takes an
/// interrupted upload up again. Kept in a fixed buffer, so the signal handler
/// reads it without locks or allocation.

/// Replaces the notice; a text longer than the buffer (4 KiB) clears it.
void SetInterruptNotice(std::string_view text) noexcept;

/// No notice from now on.
void ClearInterruptNotice() noexcept;

/// Writes the notice, if any, to standard output with write(2).
/// Async-signal-safe.
void WriteInterruptNotice() noexcept;

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_INTERRUPT_NOTICE_H_
