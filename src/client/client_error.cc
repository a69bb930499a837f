/*
 * Maps the client library's error codes to fixed Polish texts through one switch. The views point
 * at string literals, so they stay valid for the whole run of the program and the caller frees
 * nothing.
 */
#include "client/client_error.h"

namespace quorvel {

std::string_view Message(ClientError code) {
  switch (code) {
    case ClientError::kInvalidParameter:
      return "Nieprawidłowy parametr wejściowy funkcji";
    case ClientError::kConnectionFailed:
      return "Nie udało się nawiązać połączenia z serwisem QUORVEL";
    case ClientError::kUnauthorized:
      return "Niepoprawne dane do autoryzacji użytkownika";
    case ClientError::kInvalidResponse:
      return "Odpowiedź serwisu QUORVEL ma nieprawidłowy format";
    case ClientError::kException:
      return "Funkcja wygenerowała wyjątek";
    case ClientError::kRequestFailed:
      return "Nie udało się wysłać zapytania do serwisu QUORVEL";
    case ClientError::kInvalidKeyAlgorithm:
      return "Nieprawidłowy typ algorytmu klucza publicznego KSeF";
    case ClientError::kInvalidKeyFormat:
      return "Nieprawidłowy format klucza publicznego KSeF";
    case ClientError::kKeyEncryptionFailed:
      return "Nie udało się zaszyfrować klucza symetrycznego kluczem publicznym KSeF";
    case ClientError::kDataEncryptionFailed:
      return "Nie udało się zaszyfrować danych kluczem symetrycznym";
    case ClientError::kDataDecryptionFailed:
      return "Nie udało się odszyfrować danych kluczem symetrycznym";
    case ClientError::kModelConversionFailed:
      return "Nie udała się konwersja JSON na obiekt modelu lub odwrotna";
  }
  // Reached by a number cast to the enum that has no enumerator, such as 5013. The switch has no
  // default label, so a compiler that warns about unhandled enumerators can name a new code still
  // without a text.
  return {};
}

}  // namespace quorvel
