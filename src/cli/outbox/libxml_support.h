#ifndef QUORVEL_CLI_OUTBOX_LIBXML_SUPPORT_H_
#define QUORVEL_CLI_OUTBOX_LIBXML_SUPPORT_H_

// What the invoice scan and the schema check share of libxml2: owners of its
// parser and document, and its messages on one line.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

namespace quorvel::cli {

struct ContextDeleter {
  void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};
struct DocDeleter {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};

/// A libxml2 message on one line: each run of blanks and line ends one space,
/// none at either end. Null reads as "".
std::string OneLine(const char* text);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTBOX_LIBXML_SUPPORT_H_
