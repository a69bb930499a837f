#ifndef QUORVEL_SANDBOX_XML_TREE_H_
#define QUORVEL_SANDBOX_XML_TREE_H_

#include <libxml/tree.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::sandbox {

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

/// Parses an XML document that came from a client. Strict well-formedness, the
/// encoding of the XML declaration honoured; nothing is fetched from the
/// network, no document type declaration is accepted (so no entity of the
/// sender's is ever expanded) and no parser message reaches the terminal.
Result<XmlDocPtr> ParseXml(std::string_view bytes);

/// The first element child of `parent` with this local name, whatever its
/// namespace; null when there is none (or `parent` is null).
const xmlNode* Child(const xmlNode* parent, std::string_view local_name);

/// Follows element children by local names from `node`; null when a step is missing.
const xmlNode* Path(const xmlNode* node, std::initializer_list<std::string_view> local_names);

/// The first element at any depth below `node`, in document order, with this local name.
const xmlNode* Descendant(const xmlNode* node, std::string_view local_name);

/// The text and CDATA content of `node` at any depth; empty for null.
std::string Content(const xmlNode* node);

/// Content with runs of white space made one space and the ends trimmed.
std::string Text(const xmlNode* node);

/// Whether `node` is an element with this local name.
bool IsElement(const xmlNode* node, std::string_view local_name);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_XML_TREE_H_
