#include "cli/rename_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "cli/atomic_file.h"
#include "cli/download_files.h"
#include "cli/file_naming.h"
#include "cli/go_quote.h"
#include "cli/input_file.h"
#include "cli/invoice_xml.h"
#include "cli/output.h"

namespace quorvel::cli {
namespace {

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string upperCase(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// The part of `path` after its last "/".
std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An invoice file that is a symbolic link (left by someone else, never by the
// extraction) is not followed: its target would be read, sent or moved.
Status refuseSymlink(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return PathFailure("open", path, ELOOP);
  }
  return Ok();
}

struct Directory {
  int fd = -1;
  ~Directory() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

Status writeDocument(int dirFd, const std::string& name, const std::string& path,
                     std::string_view bytes) {
  AtomicFile file;
  if (Status opened = file.OpenAt(dirFd, name, path, 0644); !opened) {
    return opened;
  }
  if (Status written = file.Write(bytes); !written) {
    return written;
  }
  return file.Commit();
}

}  // namespace

std::string withNumberSuffix(std::string_view name, int n) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    dot = name.size();
  }
  std::string out(name.substr(0, dot));
  out += '-';
  out += std::to_string(n);
  out += name.substr(dot);
  return out;
}

Status checkKsefNumbers(const std::map<std::string, Invoice>& invoices) {
  for (const auto& entry : invoices) {
    if (!isPlainFileName(entry.first)) {
      return Fail("invalid KSeF number in package metadata: " + GoQuote(entry.first));
    }
  }
  return Ok();
}

Status renameInvoices(const std::string& outDir, const std::map<std::string, Invoice>& invoices,
                      const RenameSettings& settings, const std::set<std::string>& packageNames,
                      const RenderInvoice& render) {
  if (Status checked = checkKsefNumbers(invoices); !checked) {
    return checked;
  }
  const bool rendering = settings.format != "xml";
  Directory dir;
  if (rendering) {
    // Documents are written beside the invoices; a symbolic link already
    // standing under a document's name is replaced, not followed.
    dir.fd = ::open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) {
      return PathFailure("open", outDir, errno);
    }
  }

  // Names in the directory that belong to this run: the package's entries
  // (invoices still waiting for their turn among them) and the names given
  // so far. None of them may be overwritten by another invoice.
  std::set<std::string> held = packageNames;
  for (const auto& entry : invoices) {
    held.insert(entry.first + ".xml");
  }
  std::set<std::string> given;

  // std::map walks the KSeF numbers in order, so collisions end the same way
  // on every run.
  for (const auto& [ksefNumber, invoice] : invoices) {
    const std::string sourceName = ksefNumber + ".xml";
    const std::string source = joinPath(outDir, sourceName);

    if (Status plain = refuseSymlink(source); !plain) {
      return plain;
    }
    Result<std::string> number = getNumberFromXML(source);
    if (!number) {
      return number.error();
    }
    msg("Invoice number: {}", EscapeControl(*number));

    Result<std::string> newPath = newFileName(settings.fileName, settings.format, source, invoice);
    if (!newPath) {
      return newPath.error();
    }
    // The source's own name is no longer held once it has moved on.
    held.erase(sourceName);
    const std::string wanted(baseName(*newPath));
    if (!rendering && wanted == sourceName) {
      given.insert(wanted);
      continue;
    }
    std::string name = wanted;
    for (int n = 2; given.count(name) > 0 || held.count(name) > 0; ++n) {
      name = withNumberSuffix(wanted, n);
    }
    std::string target = *newPath;
    if (name != wanted) {
      target = newPath->substr(0, newPath->size() - wanted.size()) + name;
    }

    if (!rendering) {
      if (name != wanted) {
        msg("Name taken, saved as: {}", EscapeControl(target));
      }
      if (Status moved = renameFile(source, target); !moved) {
        return moved;
      }
    } else {
      Result<std::string> xml = readInputFile(source);
      if (!xml) {
        return xml.error();
      }
      msg("Generating {}", upperCase(settings.format));
      Result<std::string> document = render(ksefNumber, *xml);
      if (!document) {
        return document.error();
      }
      if (name != wanted) {
        msg("Name taken, saved as: {}", EscapeControl(target));
      }
      if (Status written = writeDocument(dir.fd, name, target, *document); !written) {
        return written;
      }
      if (Status removed = removeFile(source); !removed) {
        return removed;
      }
    }
    given.insert(name);
  }
  return Ok();
}

}  // namespace quorvel::cli
