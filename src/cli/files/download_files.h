#ifndef QUORVEL_CLI_FILES_DOWNLOAD_FILES_H_
#define QUORVEL_CLI_FILES_DOWNLOAD_FILES_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// Creates `path` and its missing parents with `mode` (narrowed by the
/// umask); an existing directory is fine. "mkdir <path>: <reason>" otherwise.
Status makeDirectories(const std::string& path, mode_t mode);

/// Moves `from` to `to`, replacing a file there. "rename <from> <to>: <reason>".
Status renameFile(const std::string& from, const std::string& to);

/// Deletes the file at `path`. "remove <path>: <reason>".
Status removeFile(const std::string& path);

/// `path` in its shortest lexical form: repeated "/", "." parts and ".."
/// after a name removed; "." when nothing is left.
std::string cleanPath(std::string_view path);

/// `dir` and `name` joined by "/" and cleaned.
std::string joinPath(std::string_view dir, std::string_view name);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_FILES_DOWNLOAD_FILES_H_
