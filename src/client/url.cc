#include "client/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "client/quote_text.h"
#include "client/url_escape.h"

namespace quorvel {
namespace {

bool ContainsControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) == 0x7f;
  });
}

// The scheme before the first ":", when the text starts with one.
Result<std::string_view> SplitScheme(std::string_view raw, std::string_view* rest) {
  *rest = raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) {
        return std::string_view();
      }
      continue;
    }
    if (c == ':') {
      if (i == 0) {
        return Fail("missing protocol scheme");
      }
      *rest = raw.substr(i + 1);
      return raw.substr(0, i);
    }
    return std::string_view();
  }
  return std::string_view();
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) {
    return true;
  }
  if (port[0] != ':') {
    return false;
  }
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) {
      return Fail("missing ']' in host");
    }
    std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) {
      return Fail("invalid port " + QuoteText(colon_port) + " after host");
    }
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto address = Unescape(host.substr(0, zone), UrlPart::kHost);
      if (!address) {
        return address.error();
      }
      auto zone_text = Unescape(host.substr(zone, close - zone), UrlPart::kZone);
      if (!zone_text) {
        return zone_text.error();
      }
      auto tail = Unescape(host.substr(close), UrlPart::kHost);
      if (!tail) {
        return tail.error();
      }
      return *address + *zone_text + *tail;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) {
      return Fail("invalid port " + QuoteText(colon_port) + " after host");
    }
  }
  return Unescape(host, UrlPart::kHost);
}

bool ValidUserinfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return IsAsciiAlnum(c) ||
           std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
  });
}

Status ParseAuthority(std::string_view authority, ParsedURL* url) {
  size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) {
    return host.error();
  }
  url->Host = std::move(*host);
  if (at == std::string_view::npos) {
    return Ok();
  }
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) {
    return Fail("net/url: invalid userinfo");
  }
  size_t colon = userinfo.find(':');
  auto user = Unescape(userinfo.substr(0, colon), UrlPart::kUserPassword);
  if (!user) {
    return user.error();
  }
  url->HasUser = true;
  url->Username = std::move(*user);
  if (colon != std::string_view::npos) {
    auto password = Unescape(userinfo.substr(colon + 1), UrlPart::kUserPassword);
    if (!password) {
      return password.error();
    }
    url->HasPassword = true;
    url->Password = std::move(*password);
  }
  return Ok();
}

Status ParseWithoutFragment(std::string_view raw, ParsedURL* url) {
  if (ContainsControlByte(raw)) {
    return Fail("net/url: invalid control character in URL");
  }
  if (raw == "*") {
    // Filled by count: g++ 12 with the release flags warns (-Wrestrict, a
    // false positive) when a literal is assigned to the member here.
    url->Path.assign(1, '*');
    url->RawPath.assign(1, '*');
    return Ok();
  }
  std::string_view rest;
  auto scheme = SplitScheme(raw, &rest);
  if (!scheme) {
    return scheme.error();
  }
  url->Scheme.assign(scheme->begin(), scheme->end());
  std::transform(url->Scheme.begin(), url->Scheme.end(), url->Scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    url->ForceQuery = true;
    rest.remove_suffix(1);
  } else if (size_t question = rest.find('?'); question != std::string_view::npos) {
    url->RawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!url->Scheme.empty()) {
      url->Opaque = std::string(rest);  // a rootless path
      return Ok();
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Fail("first path segment in URL cannot contain colon");
    }
  }

  if ((!url->Scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (Status parsed = ParseAuthority(authority, url); !parsed) {
      return parsed;
    }
  } else if (!url->Scheme.empty() && !rest.empty() && rest[0] == '/') {
    url->OmitHost = true;
  }
  auto path = Unescape(rest, UrlPart::kPath);
  if (!path) {
    return path.error();
  }
  url->Path = std::move(*path);
  url->RawPath = std::string(rest);
  return Ok();
}

}  // namespace

std::string ParsedURL::String() const {
  std::string out;
  if (!Scheme.empty()) {
    out += Scheme;
    out += ':';
  }
  if (!Opaque.empty()) {
    out += Opaque;
  } else {
    bool omit_host = OmitHost && Host.empty() && !HasUser;
    if ((!Scheme.empty() || !Host.empty() || HasUser) && !omit_host) {
      if (!Host.empty() || !Path.empty() || HasUser) {
        out += "//";
      }
      if (HasUser) {
        out += Escape(Username, UrlPart::kUserPassword);
        if (HasPassword) {
          out += ':';
          out += Escape(Password, UrlPart::kUserPassword);
        }
        out += '@';
      }
      out += Escape(Host, UrlPart::kHost);
    }
    std::string path = RawPath.empty() ? Escape(Path, UrlPart::kPath) : RawPath;
    if (!path.empty() && path[0] != '/' && !Host.empty()) {
      out += '/';
    }
    out += path;
  }
  if (ForceQuery || !RawQuery.empty()) {
    out += '?';
    out += RawQuery;
  }
  if (!Fragment.empty()) {
    out += '#';
    out += Escape(Fragment, UrlPart::kFragment);
  }
  return out;
}

Result<ParsedURL> ParseURL(std::string_view raw) {
  size_t hash = raw.find('#');
  std::string_view without_fragment = raw.substr(0, hash);
  ParsedURL url;
  if (Status parsed = ParseWithoutFragment(without_fragment, &url); !parsed) {
    return Fail(fmt::format("parse {}: {}", QuoteText(RedactPassword(without_fragment)),
                            parsed.error().message));
  }
  if (hash != std::string_view::npos && hash + 1 < raw.size()) {
    auto fragment = Unescape(raw.substr(hash + 1), UrlPart::kFragment);
    if (!fragment) {
      return Fail(
          fmt::format("parse {}: {}", QuoteText(RedactPassword(raw)), fragment.error().message));
    }
    url.Fragment = std::move(*fragment);
  }
  return url;
}

std::string RedactPassword(std::string_view raw) {
  size_t start = raw.find("//");
  if (start == std::string_view::npos) {
    return std::string(raw);
  }
  start += 2;
  size_t at = raw.rfind('@');
  if (at == std::string_view::npos || at < start) {
    return std::string(raw);
  }
  size_t colon = raw.find(':', start);
  if (colon == std::string_view::npos || colon > at) {
    return std::string(raw);
  }
  return std::string(raw.substr(0, colon + 1)) + "xxxxx" + std::string(raw.substr(at));
}

}  // namespace quorvel
