#ifndef QUORVEL_CLIENT_INTERRUPT_NOTICE_H_
#define QUORVEL_CLIENT_INTERRUPT_NOTICE_H_

#include <cstddef>
#include <string_view>

namespace quorvel {

/// A text that an interrupt (SIGINT, SIGTERM, SIGHUP) writes to standard
/// output before the process dies of it, such as the command that takes an
/// interrupted upload up again. Copied when set, so the signal handler reads
/// it without locks or allocation. A notice of any length is kept whole (only
/// when no memory is left for its copy is there none).

/// The length up to which a notice that could be shortened is kept whole.
inline constexpr size_t kInterruptNoticeCapacity = size_t{16} << 10;

/// Replaces the notice.
void SetInterruptNotice(std::string_view text) noexcept;

/// Replaces the notice with `before`, the exit status the process ends with
/// (128 + the signal's number, in decimal), then `after`.
void SetInterruptNotice(std::string_view before, std::string_view after) noexcept;

/// No notice from now on.
void ClearInterruptNotice() noexcept;

/// Writes the held output (below), then the notice, if any, to standard
/// output with write(2), for the process ending of `signal`.
/// Async-signal-safe.
void WriteInterruptNotice(int signal) noexcept;

/// Standard output held back so that many short lines go out in one write(2).
/// The bytes sit in a fixed buffer (16 KiB) that an interrupt writes out
/// before its notice, so a line once printed is not lost. Safe to call from
/// several threads; the interrupts must reach the thread that flushes, or one
/// that holds no output (worker threads keep them blocked).

/// Appends `text` to the held output; false, holding nothing, when it does not
/// fit beside what is held.
bool HoldOutput(std::string_view text) noexcept;

/// Whether any output is held.
bool OutputHeld() noexcept;

/// Writes the held output to standard output, with the interrupts held back
/// meanwhile so that none writes it a second time. 0, or the errno of the
/// write that failed (the held bytes are dropped then).
int FlushHeldOutput() noexcept;

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_INTERRUPT_NOTICE_H_
