/*
 * Renders requests and answers as HTTP/1.1 text for reading: a first line, the headers in list
 * order, a blank line, then the body.
 */
#include "client/http_dump.h"

#include "client/http_transport.h"

namespace quorvel {
namespace {

void AppendHeader(std::string* text, std::string_view name, std::string_view value) {
  text->append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

std::string Dump(const HttpRequest& request) {
  std::string text = request.method;
  text.append(" ").append(request.url).append(" HTTP/1.1\r\n");
  for (const auto& [name, value] : request.headers) {
    // Header names match in any letter case, so "authorization" is masked too.
    bool secret = EqualsIgnoringCase(name, "Authorization") ||
                  EqualsIgnoringCase(name, "Proxy-Authorization");
    AppendHeader(&text, name, secret ? "[masked]" : value);
  }
  // These credentials sit outside the header list, so the loop above does not show them; a masked
  // line records their presence.
  if (request.basic_auth) {
    AppendHeader(&text, "Authorization", "Basic [masked]");
  }
  return text.append("\r\n").append(request.body);
}

std::string Dump(const HttpResponse& response) {
  std::string text = "HTTP/1.1 ";
  text.append(response.status).append("\r\n");
  for (const auto& [name, value] : response.headers) {
    AppendHeader(&text, name, value);
  }
  text.append("\r\n");
  return text.append(response.body_in_sink ? "[body kept in a file]" : response.body);
}

}  // namespace quorvel
