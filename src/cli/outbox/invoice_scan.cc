/*
 * Reads an invoice in one pass through libxml2's SAX callbacks and keeps the first text, the place
 * and the count of elements for each path near the root. The callbacks share one state, reached
 * through the parser context: a start tag extends the current path, text goes to the element being
 * collected, and an end tag cuts the path back. The first error recorded is the one that stays.
 * The facts a UPO repeats are looked up afterwards in the finished scan.
 */
#include "cli/outbox/invoice_scan.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "cli/outbox/libxml_support.h"

namespace quorvel::cli {
namespace {

// Lives on the stack of scanInvoice for one parse and owns neither the context nor the scan.
struct ScanState {
  xmlParserCtxtPtr context = nullptr;
  InvoiceScan* scan = nullptr;
  // Its size is the current depth. Inside /Faktura/Fa it holds 8 and 11.
  std::vector<size_t> pathEnds;  // where each open element's name ends in `path`
  std::string path;
  // The element whose text is being collected, when it is the first on its path.
  XmlText* collecting = nullptr;
  // Text that arrives at any other depth belongs to a descendant and is not collected.
  size_t collectingDepth = 0;
  bool entityRefused = false;
};

// libxml2 hands its callbacks the parser context, whose `_private` field is left to the
// application; scanInvoice must set it before parsing.
ScanState* StateOf(void* ctx) {
  return static_cast<ScanState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

int LineOf(const ScanState& state) { return xmlSAX2GetLineNumber(state.context); }

XmlPlace PlaceOf(const ScanState& state) {
  return {LineOf(state), state.path.empty() ? std::string("/") : state.path};
}

const char* Text(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

void OnStartElement(void* ctx, const xmlChar* localname, const xmlChar* /*prefix*/,
                    const xmlChar* uri, int /*namespaces*/, const xmlChar** /*declared*/,
                    int /*attributes*/, int /*defaulted*/, const xmlChar** /*values*/) {
  ScanState* state = StateOf(ctx);
  InvoiceScan& scan = *state->scan;
  // No element is open only when the root starts.
  if (state->pathEnds.empty()) {
    scan.rootName = Text(localname);
    scan.rootNamespace = uri != nullptr ? Text(uri) : "";
  }
  state->path += '/';
  state->path += Text(localname);
  state->pathEnds.push_back(state->path.size());
  // The path has to be extended before this return, because OnEndElement pops one entry for each
  // element, however deep. Elements below the limit are not counted or given an entry.
  if (state->pathEnds.size() > static_cast<size_t>(kScanDepth)) {
    return;
  }
  auto [it, fresh] = scan.first.try_emplace(state->path);
  ++it->second.count;
  // `collecting` may point into the map for as long as needed: inserting into a std::map does not
  // move its other entries.
  if (fresh) {
    it->second.place = PlaceOf(*state);
    // A parent being collected keeps only its own direct text.
    state->collecting = &it->second;
    state->collectingDepth = state->pathEnds.size();
  } else if (state->collecting != nullptr) {
    state->collecting = nullptr;
  }
}

void OnEndElement(void* ctx, const xmlChar* /*localname*/, const xmlChar* /*prefix*/,
                  const xmlChar* /*uri*/) {
  ScanState* state = StateOf(ctx);
  // Compared before the pop, while the closing element still counts towards the depth.
  if (state->collecting != nullptr && state->collectingDepth == state->pathEnds.size()) {
    state->collecting = nullptr;
  }
  state->pathEnds.pop_back();
  // Leaving /Faktura/Fa/P_2, with ends 8, 11 and 15, cuts the path to 11 characters, /Faktura/Fa.
  state->path.resize(state->pathEnds.empty() ? 0 : state->pathEnds.back());
}

// The parser may deliver one element's text in several pieces, and CDATA and whitespace come here
// too, so each piece is appended.
void OnText(void* ctx, const xmlChar* text, int length) {
  ScanState* state = StateOf(ctx);
  XmlText* into = state->collecting;
  if (into == nullptr || state->collectingDepth != state->pathEnds.size()) {
    return;
  }
  // With 1000 bytes kept, 24 more fit; at the cap nothing is added. The inner min keeps the
  // unsigned subtraction from wrapping.
  const size_t room = kScanTextCap - std::min(kScanTextCap, into->text.size());
  into->text.append(Text(text), std::min(room, static_cast<size_t>(length)));
}

void OnInstruction(void* ctx, const xmlChar* target, const xmlChar* /*data*/) {
  ScanState* state = StateOf(ctx);
  state->scan->instructions.emplace_back(Text(target), PlaceOf(*state));
}

void Refuse(ScanState* state, std::string message) {
  if (state->scan->error.empty()) {
    state->scan->error = std::move(message);
    state->scan->errorPlace = PlaceOf(*state);
  }
}

// The refusal is recorded before the parser is stopped, so an error reported after that finds
// `error` taken and cannot replace the message.
void OnEntityDecl(void* ctx, const xmlChar* /*name*/, int /*type*/, const xmlChar* /*publicId*/,
                  const xmlChar* /*systemId*/, xmlChar* /*content*/) {
  ScanState* state = StateOf(ctx);
  state->entityRefused = true;
  Refuse(state, "entity declarations are not allowed");
  xmlStopParser(state->context);
}

// Entities declared with NDATA have a callback of their own and must be refused as well.
void OnUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar* publicId,
                          const xmlChar* systemId, const xmlChar* /*notationName*/) {
  OnEntityDecl(ctx, name, 0, publicId, systemId, nullptr);
}

// One line of the parser's message, starting in lower case like the
// program's other messages.
std::string ParserMessage(const char* text) {
  std::string message = OneLine(text);
  // An empty `error` means that nothing failed, so a message without text needs a substitute.
  if (message.empty()) {
    return "malformed document";
  }
  if (message[0] >= 'A' && message[0] <= 'Z') {
    message[0] = static_cast<char>(message[0] + ('a' - 'A'));
  }
  return message;
}

void OnError(void* ctx, xmlErrorPtr error) {
  if (error == nullptr || error->level == XML_ERR_WARNING || error->domain == XML_FROM_NAMESPACE) {
    return;  // a prefix without a declaration is the schema's matter
  }
  ScanState* state = StateOf(ctx);
  if (state->scan->error.empty()) {
    state->scan->error = ParserMessage(error->message);
    // The path is that of the element still open: for <P_2> closed by </P_3> it ends in P_2.
    state->scan->errorPlace = {error->line > 0 ? error->line : LineOf(*state),
                               state->path.empty() ? std::string("/") : state->path};
  }
}

}  // namespace

InvoiceScan scanInvoice(std::string_view document) {
  InvoiceScan scan;
  // xmlCtxtReadMemory takes the size as an int.
  if (document.size() > static_cast<size_t>(INT_MAX)) {
    scan.error = "document too large";
    return scan;
  }
  std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
  if (context == nullptr) {
    throw std::bad_alloc();
  }
  ScanState state;
  state.context = context.get();
  state.scan = &scan;
  context->_private = &state;
  xmlSAXHandlerPtr sax = context->sax;
  sax->entityDecl = OnEntityDecl;
  sax->unparsedEntityDecl = OnUnparsedEntityDecl;
  sax->externalSubset = nullptr;
  sax->internalSubset = nullptr;
  // These replace the handlers that would build tree nodes, so memory does not grow with a tree of
  // the invoice.
  sax->startElementNs = OnStartElement;
  sax->endElementNs = OnEndElement;
  sax->characters = OnText;
  sax->ignorableWhitespace = OnText;
  sax->cdataBlock = OnText;
  sax->comment = nullptr;
  sax->processingInstruction = OnInstruction;
  sax->serror = OnError;
  // The bytes are read as UTF-8 whatever they declare: the checks before the
  // parse refuse any other encoding.
  const int options =
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
  // The default startDocument handler is left in place and creates the document object, so a
  // non-null result still tells success even though no elements are added to it.
  std::unique_ptr<xmlDoc, DocDeleter> doc(xmlCtxtReadMemory(context.get(), document.data(),
                                                            static_cast<int>(document.size()),
                                                            nullptr, "UTF-8", options));
  scan.wellFormed = doc != nullptr && context->wellFormed != 0 && scan.error.empty();
  // Keeps the rule that a scan which is not well-formed has a reason in `error`.
  if (!scan.wellFormed && scan.error.empty()) {
    scan.error = "malformed document";
  }
  return scan;
}

InvoiceFacts invoiceFactsOf(const InvoiceScan& scan) {
  const auto text = [&scan](std::string_view path) {
    auto it = scan.first.find(path);
    if (it == scan.first.end()) {
      return std::string();
    }
    constexpr std::string_view kBlank = " \t\r\n";
    const std::string& all = it->second.text;
    // For " 5265877635\n" begin is 1 and the last non-blank is 10, which gives ten characters.
    // Text of blanks alone counts as absent.
    const size_t begin = all.find_first_not_of(kBlank);
    return begin == std::string::npos ? std::string()
                                      : all.substr(begin, all.find_last_not_of(kBlank) - begin + 1);
  };
  // Must follow the field order of InvoiceFacts; all three are strings, so a swap would still
  // compile.
  return {text("/Faktura/Podmiot1/DaneIdentyfikacyjne/NIP"), text("/Faktura/Fa/P_2"),
          text("/Faktura/Fa/P_1")};
}

}  // namespace quorvel::cli
