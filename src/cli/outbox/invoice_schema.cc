/*
 * Loads an XML Schema with libxml2 and validates documents held in memory against it. Load parses
 * the schema file while SchemaLoading has the library's loader and error handlers replaced, and
 * keeps the result in Parts; Validate parses a document into a tree and runs a new validation
 * context over it. In both, CollectError gathers the library's reports in a local Collected: Load
 * takes the first as its failure reason, Validate returns them. A context that cannot be allocated
 * throws std::bad_alloc instead of giving an error.
 */
#include "cli/outbox/invoice_schema.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <climits>
#include <new>
#include <utility>

#include "cli/outbox/libxml_support.h"

namespace quorvel::cli {
namespace {

struct SchemaDeleter {
  void operator()(xmlSchemaPtr schema) const { xmlSchemaFree(schema); }
};
struct ParserDeleter {
  void operator()(xmlSchemaParserCtxtPtr context) const { xmlSchemaFreeParserCtxt(context); }
};
struct ValidDeleter {
  void operator()(xmlSchemaValidCtxtPtr context) const { xmlSchemaFreeValidCtxt(context); }
};
// The path of local names from the root down to `node`.
std::string PathOf(const xmlNode* node) {
  // Collected from the node upwards, so written out in reverse: P_2, Fa, Faktura becomes
  // /Faktura/Fa/P_2. The views point into the tree, which must stay alive during the call. The
  // climb ends at the document node, which is no element; a null node gives "/".
  std::vector<std::string_view> names;
  for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
    names.emplace_back(reinterpret_cast<const char*>(node->name));
  }
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    path += '/';
    path += *name;
  }
  return path.empty() ? "/" : path;
}

struct Collected {
  std::vector<SchemaError> errors;
  // An error of the document as a whole.
  void Whole(std::string message) {
    SchemaError error;
    error.message = std::move(message);
    errors.push_back(std::move(error));
  }
};

void CollectError(void* data, xmlErrorPtr error) {
  if (error == nullptr) {
    return;
  }
  auto* collected = static_cast<Collected*>(data);
  // Later reports are dropped while libxml2 carries on, so the first kMaxErrors are the ones kept.
  if (collected->errors.size() >= InvoiceSchema::kMaxErrors) {
    return;
  }
  SchemaError found;
  found.place.line = error->line > 0 ? error->line : 1;
  found.place.path = PathOf(static_cast<const xmlNode*>(error->node));
  found.message = OneLine(error->message);
  collected->errors.push_back(std::move(found));
}

// A real function is needed here: given null, libxml2 goes back to its default handler, which
// prints.
void IgnoreGenericError(void* /*data*/, const char* /*format*/, ...) {}

// While a schema and what it imports load: libxml2 stays off the network (a
// local file is read, anything else refused), and what it would print on
// standard error (a file it cannot read) goes to `collected` instead.
class SchemaLoading {
 public:
  // The initialisers save the settings in force before the body replaces them. They belong to the
  // library, not to one context, so the destructor has to put them back on each way out of Load.
  explicit SchemaLoading(Collected* collected)
      : loader_(xmlGetExternalEntityLoader()),
        structured_(xmlStructuredError),
        structuredContext_(xmlStructuredErrorContext),
        generic_(xmlGenericError),
        genericContext_(xmlGenericErrorContext) {
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    xmlSetStructuredErrorFunc(collected, CollectError);
    xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
  }
  ~SchemaLoading() {
    xmlSetExternalEntityLoader(loader_);
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
    xmlSetGenericErrorFunc(genericContext_, generic_);
  }
  SchemaLoading(const SchemaLoading&) = delete;
  SchemaLoading& operator=(const SchemaLoading&) = delete;

 private:
  xmlExternalEntityLoader loader_;
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
  xmlGenericErrorFunc generic_;
  void* genericContext_;
};

}  // namespace

// Keeps the libxml2 types out of the header; the destructor is defined below, where Parts is
// complete, because unique_ptr needs that to delete it.
struct InvoiceSchema::Parts {
  std::unique_ptr<xmlSchema, SchemaDeleter> schema;
};

InvoiceSchema::InvoiceSchema(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
InvoiceSchema::~InvoiceSchema() = default;

Result<std::unique_ptr<InvoiceSchema>> InvoiceSchema::LoadIfGiven(const std::string& path) {
  // No path is a success that holds a null pointer, so a caller must test the pointer as well as
  // the result.
  if (path.empty()) {
    return std::unique_ptr<InvoiceSchema>();
  }
  return Load(path);
}

Result<std::unique_ptr<InvoiceSchema>> InvoiceSchema::Load(const std::string& path) {
  // Declared first and so destroyed last: the handlers set below hold its address.
  Collected collected;
  SchemaLoading loading(&collected);
  std::unique_ptr<xmlSchemaParserCtxt, ParserDeleter> parser(xmlSchemaNewParserCtxt(path.c_str()));
  if (parser == nullptr) {
    throw std::bad_alloc();
  }
  // Both handlers append to the same Collected, so front() below is the earliest report, whichever
  // of them received it.
  xmlSchemaSetParserStructuredErrors(parser.get(), CollectError, &collected);
  auto parts = std::make_unique<Parts>();
  parts->schema.reset(xmlSchemaParse(parser.get()));
  if (parts->schema == nullptr) {
    std::string reason =
        collected.errors.empty() ? "not an XML schema" : collected.errors.front().message;
    return Fail("schema " + path + ": " + reason);
  }
  return std::unique_ptr<InvoiceSchema>(new InvoiceSchema(std::move(parts)));
}

std::vector<SchemaError> InvoiceSchema::Validate(std::string_view document) const {
  Collected collected;
  // xmlCtxtReadMemory takes the length as an int, so a larger size would not survive the cast
  // below.
  if (document.size() > static_cast<size_t>(INT_MAX)) {
    collected.Whole("document too large");
    return collected.errors;
  }
  std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
  if (context == nullptr) {
    throw std::bad_alloc();
  }
  // No network, no DTD, no entity substitution; the line of each element is
  // kept for the errors.
  const int options =
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
  // The bytes are read as UTF-8 whatever encoding the XML declaration names. Parse errors are
  // silenced by the options, so a malformed document shows only as a null result.
  std::unique_ptr<xmlDoc, DocDeleter> doc(xmlCtxtReadMemory(context.get(), document.data(),
                                                            static_cast<int>(document.size()),
                                                            nullptr, "UTF-8", options));
  if (doc == nullptr) {
    collected.Whole("document cannot be read");
    return collected.errors;
  }
  std::unique_ptr<xmlSchemaValidCtxt, ValidDeleter> valid(
      xmlSchemaNewValidCtxt(parts_->schema.get()));
  if (valid == nullptr) {
    throw std::bad_alloc();
  }
  xmlSchemaSetValidStructuredErrors(valid.get(), CollectError, &collected);
  const int outcome = xmlSchemaValidateDoc(valid.get(), doc.get());
  // The outcome is 0 for a valid document, positive for an invalid one and negative for an
  // internal failure. An empty list means valid to the caller, so a failure without a report must
  // still add an error.
  if (outcome != 0 && collected.errors.empty()) {
    collected.Whole("the document does not match the schema");
  }
  return collected.errors;
}

}  // namespace quorvel::cli
