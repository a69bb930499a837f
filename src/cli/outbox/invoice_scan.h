#ifndef QUORVEL_CLI_OUTBOX_INVOICE_SCAN_H_
#define QUORVEL_CLI_OUTBOX_INVOICE_SCAN_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

/// Where something is in an XML document: its line (from 1) and the path of
/// local element names from the root ("/Faktura/Fa/P_2"; "/" for the
/// document itself).
struct XmlPlace {
  int line = 1;
  std::string path = "/";
};

/// The text of the first element on a path, collected up to a cap, where
/// it starts, and how many elements there are on that path.
struct XmlText {
  std::string text;
  XmlPlace place;
  int count = 0;
};

/// What one pass over an invoice gathered, without building a tree.
struct InvoiceScan {
  /// Whether the document is well-formed; when not, `error` says why and
  /// where, and the rest holds what was read up to there.
  bool wellFormed = false;
  std::string error;
  XmlPlace errorPlace;
  std::string rootNamespace;  // the root element's namespace URI
  std::string rootName;       // its local name
  /// Processing instructions (the XML declaration is none): target and place.
  std::vector<std::pair<std::string, XmlPlace>> instructions;
  /// The text of the first element on each path up to `kScanDepth` levels
  /// deep, and the count of elements on it.
  std::map<std::string, XmlText, std::less<>> first;
};

/// What a UPO repeats of the invoice it acknowledges: the seller's NIP
/// (Podmiot1), the invoice number (P_2) and the issue date (P_1), their texts
/// trimmed, "" for an element that is not there.
struct InvoiceFacts {
  std::string sellerNip;
  std::string number;
  std::string issueDate;
};

/// How deep the scan keeps texts and counts: /Faktura/Podmiot1/DaneIdentyfikacyjne/NIP.
constexpr int kScanDepth = 4;

/// The most of one element's text the scan keeps.
constexpr size_t kScanTextCap = 1024;

/// Reads `document` as UTF-8 XML once: no network, no DTD, no entity
/// declarations (an invoice has none, and refusing them rules out external
/// entities and expansion bombs), nothing printed by the parser.
InvoiceScan scanInvoice(std::string_view document);

/// The facts of the invoice `scan` read.
InvoiceFacts invoiceFactsOf(const InvoiceScan& scan);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTBOX_INVOICE_SCAN_H_
