/*
 * Path helpers for the CLI: cleanPath() and joinPath() work on the text alone, while the others
 * change the disk and report a failure as a Status naming the operation and the path.
 */
#include "cli/files/download_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/output/errno_text.h"

namespace quorvel::cli {
namespace {

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Status makeDirectories(const std::string& path, mode_t mode) {
  struct stat info {};
  // stat() follows links, so a symbolic link to a directory counts as one.
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      return Ok();
    }
    return PathFailure("mkdir", path, ENOTDIR);
  }
  // Parents are made first, with slash runs skipped: "/a/b//" recurses on "/a", which has no
  // parent left to make and ends the recursion.
  size_t end = path.find_last_not_of('/');
  if (end != std::string::npos) {
    size_t slash = path.find_last_of('/', end);
    if (slash != std::string::npos) {
      size_t parentEnd = path.find_last_not_of('/', slash);
      if (parentEnd != std::string::npos) {
        if (Status parent = makeDirectories(path.substr(0, parentEnd + 1), mode); !parent) {
          return parent;
        }
      }
    }
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    // Saved now because the stat() in isDirectory() may overwrite errno.
    int error = errno;
    // Somebody else may have made it meanwhile.
    if (isDirectory(path)) {
      return Ok();
    }
    return PathFailure("mkdir", path, error);
  }
  return Ok();
}

Status renameFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return Fail("rename " + from + " " + to + ": " + ErrnoText(errno));
  }
  return Ok();
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    return PathFailure("remove", path, errno);
  }
  return Ok();
}

// Links are not resolved, so "link/.." becomes "." wherever the link leads.
std::string cleanPath(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t climbs = 0;  // leading ".." parts of a relative path
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      // Only a named part can be cancelled, never a leading "..": "../a/../.." gives "../..".
      // Under a root, a surplus ".." is dropped, so "/../a" gives "/a".
      if (parts.size() > climbs) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        ++climbs;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += '/';
    }
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  // Without this, the added slash would turn a relative name into a rooted one.
  if (dir.empty()) {
    return cleanPath(name);
  }
  std::string joined(dir);
  joined += '/';
  joined += name;
  return cleanPath(joined);
}

}  // namespace quorvel::cli
