/*
 * Builds the link that verifies an invoice and draws it as a QR code. MakeVerificationCode checks
 * the seller's NIP and the issue date, joins them with the hash of the document's bytes, and
 * passes the link to EncodeQr. An invoice that lacks a usable NIP or date still gives a successful
 * result, with the reason in `gap`.
 */
#include "verification_code.h"

#include <fmt/format.h>
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "client/timestamp.h"
#include "invoice_intake.h"

namespace quorvel::sandbox {
namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "2026-03-05" as "05-03-2026"; empty unless the text names a day of the calendar.
std::string LinkDate(std::string_view iso) {
  // The length and digit checks come before std::stoi, which would otherwise throw on text or
  // accept a sign.
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-' || !AllDigits(iso.substr(0, 4)) ||
      !AllDigits(iso.substr(5, 2)) || !AllDigits(iso.substr(8, 2))) {
    return "";
  }
  const int year = std::stoi(std::string(iso.substr(0, 4)));
  const int month = std::stoi(std::string(iso.substr(5, 2)));
  const int day = std::stoi(std::string(iso.substr(8, 2)));
  int64_t back_year = 0;
  int back_month = 0;
  int back_day = 0;
  // A day that does not exist fails to survive the round trip through a day count: 2026-02-29
  // comes back as another date.
  CivilFromDays(DaysFromCivil(year, month, day), &back_year, &back_month, &back_day);
  if (back_year != year || back_month != month || back_day != day) {
    return "";
  }
  return fmt::format("{}-{}-{}", iso.substr(8, 2), iso.substr(5, 2), iso.substr(0, 4));
}

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

Result<QrCode> EncodeQr(std::string_view text) {
  // libqrencode needs a terminated string, which a string_view does not promise.
  const std::string terminated(text);
  errno = 0;
  std::unique_ptr<QRcode, QrFree> code(
      QRcode_encodeString(terminated.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  if (!code) {
    return Fail(fmt::format("encode QR code: {}", std::strerror(errno)));
  }
  QrCode qr;
  qr.size = code->width;
  qr.dark.resize(static_cast<size_t>(code->width) * code->width);
  for (size_t i = 0; i < qr.dark.size(); ++i) {
    qr.dark[i] = (code->data[i] & 1) != 0;  // the low bit is the module's colour
  }
  return qr;
}

std::string InvoiceHash(std::string_view bytes) {
  std::string hash = DocumentDigest(bytes);
  for (char& c : hash) {
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  // Cuts the "=" padding; a SHA-256 digest has one, so 44 characters become 43.
  hash.erase(hash.find_last_not_of('=') + 1);
  return hash;
}

Result<VerificationCode> MakeVerificationCode(std::string_view host, const InvoiceDoc& doc,
                                              std::string_view bytes) {
  VerificationCode code;
  const std::string date = LinkDate(doc.issue_date);
  // The NIP is checked first, so an invoice lacking both reports kSellerNip.
  if (doc.seller.nip.size() != 10 || !AllDigits(doc.seller.nip)) {
    code.gap = LinkGap::kSellerNip;
    return code;
  }
  if (date.empty()) {
    code.gap = LinkGap::kIssueDate;
    return code;
  }
  code.link = fmt::format("https://{}/client-app/invoice/{}/{}/{}", host, doc.seller.nip, date,
                          InvoiceHash(bytes));
  auto qr = EncodeQr(code.link);
  if (!qr) {
    return qr.error();
  }
  code.qr = std::move(*qr);
  return code;
}

}  // namespace quorvel::sandbox
