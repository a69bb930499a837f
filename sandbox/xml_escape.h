#ifndef QUORVEL_SANDBOX_XML_ESCAPE_H_
#define QUORVEL_SANDBOX_XML_ESCAPE_H_

#include <string>
#include <string_view>

namespace quorvel::sandbox {

/// Text made safe for XML and HTML element content and quoted attributes.
std::string EscapeXml(std::string_view text);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_XML_ESCAPE_H_
