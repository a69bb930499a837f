/*
 * Parses XML with libxml2 and offers helpers that walk the tree and tolerate null. ParseXml
 * returns the owning document; node pointers from Child, Path and Descendant point into it and are
 * valid only while it lives. Lookups can be nested without checks, as a missing element surfaces
 * as null or an empty string at the end. Content and Text return copies that outlive the document.
 */
#include "xml_tree.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>

namespace quorvel::sandbox {
namespace {

struct ParserFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Stops the parse at a document type declaration: internal subsets are where
// entity bombs and external entities live, and invoices have none.
void RejectDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  ctxt->_private = ctxt;  // marks the rejection for ParseXml
  xmlStopParser(ctxt);
}

}  // namespace

Result<XmlDocPtr> ParseXml(std::string_view bytes) {
  // xmlCtxtReadMemory takes the size as an int, so a larger one would not survive the cast below.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    return Fail("document too large");
  }
  std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) {
    return Fail("out of memory");
  }
  // The hooks must be in place before the read, since the parser calls them during it.
  ctxt->sax->internalSubset = RejectDoctype;
  ctxt->sax->externalSubset = RejectDoctype;
  ctxt->_private = nullptr;
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  XmlDocPtr doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                  nullptr, options));
  // Tested before well-formedness, so that a stopped parse gets this specific message.
  if (ctxt->_private == ctxt.get()) {
    return Fail("document type declarations are not allowed");
  }
  if (!doc || !ctxt->wellFormed) {
    // The error belongs to ctxt, so its message is copied into a string that can leave the
    // function.
    const xmlError* error = xmlCtxtGetLastError(ctxt.get());
    std::string message = error && error->message ? error->message : "not well-formed";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    if (error && error->line > 0) {
      message = "line " + std::to_string(error->line) + ": " + message;
    }
    return Fail(message);
  }
  if (!xmlDocGetRootElement(doc.get())) {
    return Fail("no root element");
  }
  return doc;
}

bool IsElement(const xmlNode* node, std::string_view local_name) {
  // The name holds no bound prefix, so x:Dokument matches Dokument.
  return node && node->type == XML_ELEMENT_NODE &&
         local_name == reinterpret_cast<const char*>(node->name);
}

const xmlNode* Child(const xmlNode* parent, std::string_view local_name) {
  if (!parent) {
    return nullptr;
  }
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (IsElement(c, local_name)) {
      return c;
    }
  }
  return nullptr;
}

const xmlNode* Path(const xmlNode* node, std::initializer_list<std::string_view> local_names) {
  // After a missing step node is null and the remaining Child calls pass the null on; an empty
  // list returns node itself.
  for (std::string_view name : local_names) {
    node = Child(node, name);
  }
  return node;
}

const xmlNode* Descendant(const xmlNode* node, std::string_view local_name) {
  if (!node) {
    return nullptr;
  }
  // Iterative pre-order walk: deeply nested hostile input cannot exhaust the stack.
  const xmlNode* current = node->children;
  while (current) {
    if (IsElement(current, local_name)) {
      return current;
    }
    if (current->children && current->type == XML_ELEMENT_NODE) {
      current = current->children;
      continue;
    }
    // Climbs until an ancestor has a next sibling. Reaching node means its subtree is done, and
    // stopping there keeps the walk from leaving it.
    while (current && !current->next) {
      current = current->parent;
      if (current == node) {
        return nullptr;
      }
    }
    if (current) {
      current = current->next;
    }
  }
  return nullptr;
}

std::string Content(const xmlNode* node) {
  if (!node) {
    return "";
  }
  xmlChar* raw = xmlNodeGetContent(node);
  if (!raw) {
    return "";
  }
  std::string text(reinterpret_cast<const char*>(raw));
  xmlFree(raw);
  return text;
}

std::string Text(const xmlNode* node) {
  std::string out;
  bool pending_space = false;
  for (char c : Content(node)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // The space is noted, not written, so trailing white space vanishes; the test on out drops
      // leading white space. A tab, a, two newlines and b give "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out += ' ';
      pending_space = false;
    }
    out += c;
  }
  return out;
}

}  // namespace quorvel::sandbox
