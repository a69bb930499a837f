#ifndef QUORVEL_SANDBOX_UPO_DOC_H_
#define QUORVEL_SANDBOX_UPO_DOC_H_

#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"

namespace quorvel::sandbox {

/// One invoice confirmed by a UPO.
struct UpoEntry {
  std::string seller_nip;
  std::string ksef_number;
  std::string invoice_number;
  std::string issue_date;   // yyyy-mm-dd
  std::string sent_at;      // RFC 3339
  std::string numbered_at;  // RFC 3339
  std::string digest;       // base64 SHA-256 of the invoice document
  std::string mode = "Online";
};

/// The official receipt (UPO) that confirms the invoices of one session.
struct UpoDoc {
  std::string receiver;
  std::string session_id;
  std::string context_nip;
  std::string auth_digest;
  std::string structure = "Schemat_FA(3)_v1-0E.xsd";
  std::string form_code = "FA (3)";
  std::vector<UpoEntry> documents;
};

/// The UPO document in the v4-3 layout, UTF-8.
std::string WriteUpo(const UpoDoc& upo);

/// Reads a UPO; fails when the bytes are not well-formed XML or not a UPO.
Result<UpoDoc> ReadUpo(std::string_view xml);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_UPO_DOC_H_
