#include "cli/package/invoice_xml.h"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "cli/files/input_file.h"

namespace quorvel::cli {
namespace {

// What the parse reported. Entity declarations are refused outright: invoices
// never declare entities, and refusing them rules out external entities and
// expansion bombs before anything is expanded.
struct ParseState {
  xmlParserCtxtPtr context = nullptr;
  std::string error;
  bool failed = false;
  // The number is collected as the parser goes, without building a tree.
  bool found = false;  // the first P_2 has started
  int depth = 0;       // > 0 while inside it
  std::string number;  // its text and CDATA, descendants included
};

ParseState* StateOf(void* ctx) {
  return static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// The local name is the name without its prefix, declared or not.
void OnStartElement(void* ctx, const xmlChar* localname, const xmlChar* /*prefix*/,
                    const xmlChar* /*uri*/, int /*namespaces*/, const xmlChar** /*declared*/,
                    int /*attributes*/, int /*defaulted*/, const xmlChar** /*values*/) {
  ParseState* state = StateOf(ctx);
  if (state->depth > 0) {
    ++state->depth;
  } else if (!state->found && std::strcmp(reinterpret_cast<const char*>(localname), "P_2") == 0) {
    state->found = true;
    state->depth = 1;
  }
}

void OnEndElement(void* ctx, const xmlChar* /*localname*/, const xmlChar* /*prefix*/,
                  const xmlChar* /*uri*/) {
  ParseState* state = StateOf(ctx);
  if (state->depth > 0) {
    --state->depth;
  }
}

void OnText(void* ctx, const xmlChar* text, int length) {
  ParseState* state = StateOf(ctx);
  if (state->depth > 0) {
    state->number.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  }
}

void NoteError(ParseState* state, std::string message) {
  if (!state->failed) {
    state->error = std::move(message);
  }
  state->failed = true;
}

void OnStructuredError(void* data, xmlErrorPtr error) {
  if (error == nullptr || error->level == XML_ERR_WARNING || error->domain == XML_FROM_NAMESPACE) {
    return;  // a prefix without a declaration is tolerated
  }
  // One line, starting in lower case like the program's other messages.
  std::string message;
  for (const char* c = error->message != nullptr ? error->message : "malformed document"; *c; ++c) {
    const bool space = *c == '\n' || *c == '\r' || *c == '\t' || *c == ' ';
    if (!space) {
      if (!message.empty() && (c[-1] == '\n' || c[-1] == '\r' || c[-1] == '\t' || c[-1] == ' ')) {
        message.push_back(' ');
      }
      message.push_back(message.empty() && *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c + 32)
                                                                  : *c);
    }
  }
  NoteError(static_cast<ParseState*>(data),
            fmt::format("XML syntax error on line {}: {}", error->line, message));
}

void IgnoreGenericError(void* /*data*/, const char* /*format*/, ...) {}

void OnEntityDecl(void* ctx, const xmlChar* /*name*/, int /*type*/, const xmlChar* /*publicId*/,
                  const xmlChar* /*systemId*/, xmlChar* /*content*/) {
  auto* context = static_cast<xmlParserCtxtPtr>(ctx);
  auto* state = static_cast<ParseState*>(context->_private);
  NoteError(state, fmt::format("XML syntax error on line {}: entity declarations are not supported",
                               xmlSAX2GetLineNumber(context)));
  xmlStopParser(context);
}

void OnUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar* publicId,
                          const xmlChar* systemId, const xmlChar* /*notationName*/) {
  OnEntityDecl(ctx, name, 0, publicId, systemId, nullptr);
}

// Routes libxml2's reports into `state` for the life of the guard, so that the
// library never prints.
class ErrorCapture {
 public:
  explicit ErrorCapture(ParseState* state)
      : structured_(xmlStructuredError),
        structured_context_(xmlStructuredErrorContext),
        generic_(xmlGenericError),
        generic_context_(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(state, OnStructuredError);
    xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
  }
  ~ErrorCapture() {
    xmlSetStructuredErrorFunc(structured_context_, structured_);
    xmlSetGenericErrorFunc(generic_context_, generic_);
  }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

 private:
  xmlStructuredErrorFunc structured_;
  void* structured_context_;
  xmlGenericErrorFunc generic_;
  void* generic_context_;
};

// --- encodings ------------------------------------------------------------

struct EncodingLabel {
  std::string_view label;
  const char* encoding;
};

// The labels of the encodings an invoice may declare, as web browsers read
// them (an ISO-8859-1 label means windows-1252 there too).
constexpr EncodingLabel kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"cp1250", "WINDOWS-1250"},
    {"windows-1250", "WINDOWS-1250"},
    {"x-cp1250", "WINDOWS-1250"},
    {"ansi_x3.4-1968", "WINDOWS-1252"},
    {"ascii", "WINDOWS-1252"},
    {"cp1252", "WINDOWS-1252"},
    {"cp819", "WINDOWS-1252"},
    {"csisolatin1", "WINDOWS-1252"},
    {"ibm819", "WINDOWS-1252"},
    {"iso-8859-1", "WINDOWS-1252"},
    {"iso-ir-100", "WINDOWS-1252"},
    {"iso8859-1", "WINDOWS-1252"},
    {"iso88591", "WINDOWS-1252"},
    {"iso_8859-1", "WINDOWS-1252"},
    {"iso_8859-1:1987", "WINDOWS-1252"},
    {"l1", "WINDOWS-1252"},
    {"latin1", "WINDOWS-1252"},
    {"us-ascii", "WINDOWS-1252"},
    {"windows-1252", "WINDOWS-1252"},
    {"x-cp1252", "WINDOWS-1252"},
};

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The encoding label of the XML declaration, read from the ASCII characters
// of the document's start (every byte, or every second one for UTF-16).
// Empty when the document declares none.
std::string DeclaredLabel(std::string_view document, size_t start, size_t step) {
  std::string head;
  for (size_t i = start; i < document.size() && head.size() < 512; i += step) {
    head.push_back(document[i]);
    if (document[i] == '>') {
      break;
    }
  }
  if (head.rfind("<?xml", 0) != 0 || head.size() < 6 || !IsXmlSpace(head[5])) {
    return "";
  }
  size_t pos = 5;
  while ((pos = head.find("encoding", pos)) != std::string::npos) {
    const bool word_start = IsXmlSpace(head[pos - 1]);
    pos += 8;
    if (!word_start) {
      continue;
    }
    while (pos < head.size() && IsXmlSpace(head[pos])) {
      ++pos;
    }
    if (pos >= head.size() || head[pos] != '=') {
      continue;
    }
    ++pos;
    while (pos < head.size() && IsXmlSpace(head[pos])) {
      ++pos;
    }
    if (pos >= head.size() || (head[pos] != '"' && head[pos] != '\'')) {
      return "";
    }
    const size_t end = head.find(head[pos], pos + 1);
    return end == std::string::npos ? "" : head.substr(pos + 1, end - pos - 1);
  }
  return "";
}

// The encoding to read the document in, or nullptr to let the parser detect
// UTF-8. A byte-order mark wins over the declaration; an unknown label fails.
Result<const char*> ChooseEncoding(std::string_view document) {
  const auto starts = [&](std::string_view prefix) { return document.rfind(prefix, 0) == 0; };
  const char* sniffed = nullptr;
  size_t start = 0;
  size_t step = 1;
  if (starts("\xEF\xBB\xBF")) {
    sniffed = "UTF-8";
    start = 3;
  } else if (starts("\xFF\xFE") || starts(std::string_view("<\0?\0", 4))) {
    sniffed = "UTF-16LE";
    start = starts("\xFF\xFE") ? 2 : 0;
    step = 2;
  } else if (starts("\xFE\xFF") || starts(std::string_view("\0<\0?", 4))) {
    sniffed = "UTF-16BE";
    start = starts("\xFE\xFF") ? 3 : 1;
    step = 2;
  }
  const std::string label = DeclaredLabel(document, start, step);
  if (label.empty()) {
    return sniffed;
  }
  std::string key;
  for (char c : label) {
    if (!IsXmlSpace(c) && c != '\f') {
      key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
  }
  for (const EncodingLabel& known : kLabels) {
    if (known.label == key) {
      if (sniffed != nullptr) {
        return sniffed;
      }
      // A UTF-16 label on a document that reads as bytes means UTF-8.
      return std::strncmp(known.encoding, "UTF-16", 6) == 0 ? "UTF-8" : known.encoding;
    }
  }
  return Fail(fmt::format("unsupported charset: \"{}\"", label));
}

struct ContextDeleter {
  void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};
using Context = std::unique_ptr<xmlParserCtxt, ContextDeleter>;

// Names a reused parser may have met before it is made anew, so that
// documents full of new names cannot make its dictionary grow without end.
constexpr int kReusedNames = 4096;

// The thread's parser, kept from one document to the next with its buffers
// and the names it has met (each parse starts from a reset): a parser of its
// own for each of thousands of invoices costs a tenth of the parse.
xmlParserCtxtPtr ThreadParser() {
  thread_local Context context;
  if (context != nullptr && xmlDictSize(context->dict) > kReusedNames) {
    context.reset();
  }
  if (context == nullptr) {
    context.reset(xmlNewParserCtxt());
  }
  return context.get();
}
struct DocDeleter {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};

}  // namespace

Result<std::string> numberFromXML(std::string_view document) {
  if (document.size() > static_cast<size_t>(INT32_MAX)) {
    return Fail("XML syntax error: document too large");
  }
  Result<const char*> encoding = ChooseEncoding(document);
  if (!encoding) {
    return encoding.error();
  }
  static const bool initialized = [] {
    xmlInitParser();
    return true;
  }();
  (void)initialized;

  ParseState state;
  ErrorCapture capture(&state);
  xmlParserCtxtPtr context = ThreadParser();
  if (context == nullptr) {
    return Fail("XML parser: out of memory");
  }
  state.context = context;
  context->_private = &state;
  context->sax->entityDecl = OnEntityDecl;
  context->sax->unparsedEntityDecl = OnUnparsedEntityDecl;
  context->sax->externalSubset = nullptr;
  // Only the number is wanted: the elements and text go to the collector
  // instead of a tree, comments and processing instructions nowhere. The
  // whole document is still parsed, so a malformed one fails as before.
  context->sax->startElementNs = OnStartElement;
  context->sax->endElementNs = OnEndElement;
  context->sax->characters = OnText;
  context->sax->ignorableWhitespace = OnText;
  context->sax->cdataBlock = OnText;
  context->sax->comment = nullptr;
  context->sax->processingInstruction = nullptr;

  // No network, no DTD loading, no entity substitution, no XInclude; errors
  // come through `capture`.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (*encoding != nullptr) {
    options |= XML_PARSE_IGNORE_ENC;
  }
  std::unique_ptr<xmlDoc, DocDeleter> doc(xmlCtxtReadMemory(
      context, document.data(), static_cast<int>(document.size()), nullptr, *encoding, options));
  if (state.failed) {
    return Fail(state.error);
  }
  if (doc == nullptr || !context->wellFormed) {
    return Fail("XML syntax error: malformed document");
  }
  if (!state.found) {
    return Fail("P_2 element not found in XML");
  }
  return std::move(state.number);
}

Result<std::string> getNumberFromXML(const std::string& path) {
  Result<std::string> document = readInputFile(path);
  if (!document) {
    return document.error();
  }
  return numberFromXML(*document);
}

}  // namespace quorvel::cli
