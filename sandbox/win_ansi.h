#ifndef QUORVEL_SANDBOX_WIN_ANSI_H_
#define QUORVEL_SANDBOX_WIN_ANSI_H_

#include <string>
#include <string_view>

namespace quorvel::sandbox {

/// UTF-8 text in the single-byte WinAnsi code page of the standard PDF fonts.
/// Polish letters the code page lacks lose their diacritics (ą→a, Ł→L), other
/// missing characters and broken UTF-8 become "?", control characters a space.
std::string ToWinAnsi(std::string_view utf8);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_WIN_ANSI_H_
