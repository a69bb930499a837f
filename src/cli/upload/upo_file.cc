#include "cli/upload/upo_file.h"

#include "cli/files/input_file.h"
#include "client/base64.h"

namespace quorvel::cli {

Status openUpoFile(const Options& options, AtomicFile* file) {
  if (options.outFile.empty()) {
    return Ok();
  }
  if (Status distinct = checkOutputIsNotInput(options.inFile, options.outFile); !distinct) {
    return distinct;
  }
  return file->Open(options.outFile, 0644);
}

Status saveUpo(const Options& options, Output& out, const std::string* upo, AtomicFile* file) {
  if (upo == nullptr || options.outFile.empty()) {
    return Ok();
  }
  Result<std::string> document = Base64Decode(*upo);
  if (!document.has_value()) {
    return document.error();
  }
  // Whole or not at all: a failed write never leaves a cut UPO behind. It is
  // this machine's failure (a full disk, a file size limit): the UPO can be
  // fetched again.
  if (Status written = file->Write(*document); !written.has_value()) {
    Failure failure = written.error();
    failure.local = true;
    return failure;
  }
  if (Status committed = file->Commit(); !committed.has_value()) {
    Failure failure = committed.error();
    failure.local = true;
    return failure;
  }
  out.Msg("UPO saved to: {}", options.outFile);
  out.Report().Set("upo_file", options.outFile);
  return Ok();
}

}  // namespace quorvel::cli
