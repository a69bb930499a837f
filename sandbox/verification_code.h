#ifndef QUORVEL_SANDBOX_VERIFICATION_CODE_H_
#define QUORVEL_SANDBOX_VERIFICATION_CODE_H_

#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"
#include "invoice_doc.h"

namespace quorvel::sandbox {

/// The hosts of KSeF's public pages for the service's two environments.
inline constexpr std::string_view kProductionHost = "ksef.mf.gov.pl";
inline constexpr std::string_view kTestHost = "ksef-test.mf.gov.pl";

/// A QR code's modules row by row, `size` to a side, without the quiet zone.
struct QrCode {
  int size = 0;
  std::vector<bool> dark;

  bool Dark(int x, int y) const { return dark[static_cast<size_t>(y) * size + x]; }

  /// Calls `run(x, y, length)` for each stretch of dark modules in a row,
  /// row by row from the top: the shapes that draw the code.
  template <typename Run>
  void ForEachDarkRun(Run&& run) const {
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size;) {
        if (!Dark(x, y)) {
          ++x;
          continue;
        }
        const int start = x;
        while (x < size && Dark(x, y)) {
          ++x;
        }
        run(start, y, x - start);
      }
    }
  }
};

/// `text` as a QR code: error correction level M, the modes chosen by
/// libqrencode, letters kept in their case.
Result<QrCode> EncodeQr(std::string_view text);

/// What keeps an invoice from having a verification link.
enum class LinkGap { kNone, kSellerNip, kIssueDate };

/// The verification code (KOD I) of an invoice, which anyone can scan to
/// find the invoice in KSeF:
///   https://<host>/client-app/invoice/<seller's NIP>/<issue date DD-MM-YYYY>/<hash>
/// the hash being the SHA-256 of the invoice's bytes as sent, in base64url
/// without padding. `link` is empty and `qr` has no modules when `gap` names
/// what the invoice lacks: the seller's NIP as ten digits, or an issue date
/// (P_1) that is a real yyyy-mm-dd.
struct VerificationCode {
  std::string link;
  LinkGap gap = LinkGap::kNone;
  QrCode qr;
};

/// The SHA-256 of `bytes` in base64url without padding.
std::string InvoiceHash(std::string_view bytes);

/// The code of the invoice `doc` read from `bytes`; fails only when the
/// code cannot be encoded.
Result<VerificationCode> MakeVerificationCode(std::string_view host, const InvoiceDoc& doc,
                                              std::string_view bytes);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_VERIFICATION_CODE_H_
