#ifndef QUORVEL_CLIENT_FORM_BODY_H_
#define QUORVEL_CLIENT_FORM_BODY_H_

#include <string>
#include <vector>

#include "client/result.h"

namespace quorvel {

/// One file part of a multipart body. The data comes from `fileBytes`, or,
/// when `fd` is open, from that file read to its end (straight into the body).
struct FormFile {
  std::string fileBytes;
  int fd = -1;
  std::string fileName;      // a path; its last element names the part's file
  std::string formFileName;  // the form field
  std::string contentType;   // empty: the part has no Content-Type
};

/// The multipart/form-data body of `files`, its type in `*contentType`. A part
/// without data is left out; a file that cannot be read to its end gives what
/// was read. The bytes of `files` move into the body.
Result<std::string> MultipartBody(std::vector<FormFile>& files, std::string* contentType);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_FORM_BODY_H_
