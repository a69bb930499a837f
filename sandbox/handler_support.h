#ifndef QUORVEL_SANDBOX_HANDLER_SUPPORT_H_
#define QUORVEL_SANDBOX_HANDLER_SUPPORT_H_

#include <optional>
#include <string>
#include <string_view>

#include "api_exchange.h"
#include "client/base64.h"
#include "client/timestamp.h"
#include "environment.h"

namespace quorvel::sandbox {

inline ApiResponse BadRequest(std::string_view details) {
  return ErrorAnswer(400, 400, "Nieprawidłowe żądanie", details);
}

/// Reads a JSON request body into `record`; a 400 answer in `*error` otherwise.
template <class R>
bool ReadBody(std::string_view body, R* record, ApiResponse* error) {
  if (auto status = record->UnmarshalJSON(body); !status) {
    *error = BadRequest("Nieprawidłowa treść żądania: " + status.error().message);
    return false;
  }
  return true;
}

/// Base64 data of a request field; a 400 answer naming the field otherwise.
inline bool DecodeField(std::string_view field, std::string_view text, std::string* bytes,
                        ApiResponse* error) {
  auto decoded = Base64Decode(text);
  if (!decoded) {
    *error = BadRequest(std::string(field) +
                        " nie jest poprawnym tekstem base64: " + decoded.error().message);
    return false;
  }
  *bytes = std::move(*decoded);
  return true;
}

/// The answer when a new upload or package cannot be recorded; none when it was.
inline std::optional<ApiResponse> NotAdded(AddResult result, const std::string& id) {
  switch (result) {
    case AddResult::kAdded:
      return std::nullopt;
    case AddResult::kIdTaken:
      return ErrorAnswer(409, 409, "Konflikt", "Identyfikator " + id + " został już użyty");
    case AddResult::kFull:
      break;
  }
  return ErrorAnswer(503, 503, "Usługa przeciążona",
                     "Osiągnięto limit zadań tej piaskownicy; uruchom ją ponownie");
}

inline bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

inline bool IsSubjectType(std::string_view s) {
  return s == "Subject1" || s == "Subject2" || s == "Subject3" || s == "SubjectAuthorized";
}

/// 400 unless `from` is not after `to`.
inline bool CheckRange(const Timestamp& from, const Timestamp& to, ApiResponse* error) {
  if (After(from, to)) {
    *error = BadRequest("Początek zakresu dat jest późniejszy niż jego koniec");
    return false;
  }
  return true;
}

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_HANDLER_SUPPORT_H_
