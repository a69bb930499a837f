#include "client/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace quorvel {
namespace {

enum class Encoding {
  kPath,
  kPathSegment,
  kHost,
  kZone,
  kUserPassword,
  kQueryComponent,
  kFragment
};

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int Unhex(unsigned char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return c - 'A' + 10;
}

bool ShouldEscape(unsigned char c, Encoding mode) {
  if (IsAlnum(c)) {
    return false;
  }
  if (mode == Encoding::kHost || mode == Encoding::kZone) {
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '[':
      case ']':
      case '<':
      case '>':
      case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (mode) {
        case Encoding::kPath:
          return c == '?';
        case Encoding::kPathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Encoding::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Encoding::kQueryComponent:
          return true;
        case Encoding::kFragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Encoding::kFragment) {
    switch (c) {
      case '!':
      case '(':
      case ')':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Encoding mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (unsigned char c : s) {
    if (!ShouldEscape(c, mode)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && mode == Encoding::kQueryComponent) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Result<std::string> Unescape(std::string_view s, Encoding mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return Fail("invalid URL escape " + QuoteText(s.substr(i, 3)));
      }
      std::string_view escape = s.substr(i, 3);
      int value = Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]);
      if (mode == Encoding::kHost && Unhex(s[i + 1]) < 8 && escape != "%25") {
        return Fail("invalid URL escape " + QuoteText(escape));
      }
      if (mode == Encoding::kZone && escape != "%25" && value != ' ' &&
          ShouldEscape(static_cast<unsigned char>(value), Encoding::kHost)) {
        return Fail("invalid URL escape " + QuoteText(escape));
      }
      out.push_back(static_cast<char>(value));
      i += 3;
      continue;
    }
    if ((mode == Encoding::kHost || mode == Encoding::kZone) && c < 0x80 && ShouldEscape(c, mode)) {
      return Fail("invalid character " + QuoteText(s.substr(i, 1)) + " in host name");
    }
    out.push_back(c == '+' && mode == Encoding::kQueryComponent ? ' ' : static_cast<char>(c));
    ++i;
  }
  return out;
}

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
      auto address = Unescape(host.substr(0, zone), Encoding::kHost);
      if (!address) {
        return address.error();
      }
      auto zone_text = Unescape(host.substr(zone, close - zone), Encoding::kZone);
      if (!zone_text) {
        return zone_text.error();
      }
      auto tail = Unescape(host.substr(close), Encoding::kHost);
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
  return Unescape(host, Encoding::kHost);
}

bool ValidUserinfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return IsAlnum(c) || std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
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
  auto user = Unescape(userinfo.substr(0, colon), Encoding::kUserPassword);
  if (!user) {
    return user.error();
  }
  url->HasUser = true;
  url->Username = std::move(*user);
  if (colon != std::string_view::npos) {
    auto password = Unescape(userinfo.substr(colon + 1), Encoding::kUserPassword);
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
    url->Path = url->RawPath = "*";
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
  auto path = Unescape(rest, Encoding::kPath);
  if (!path) {
    return path.error();
  }
  url->Path = std::move(*path);
  url->RawPath = std::string(rest);
  return Ok();
}

// Decodes one UTF-8 sequence at `s[i]`; gives -1 for a byte that starts none.
int32_t DecodeRune(std::string_view s, size_t i, size_t* length) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  *length = 1;
  if (c < 0x80) {
    return c;
  }
  size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
  if (n == 0 || c > 0xf4 || i + n > s.size()) {
    return -1;
  }
  int32_t rune = c & (0x7f >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) {
      return -1;
    }
    rune = rune << 6 | (byte(i + k) & 0x3f);
  }
  static constexpr int32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (rune < kMinimum[n] || rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) {
    return -1;
  }
  *length = n;
  return rune;
}

bool IsPrintableRune(int32_t r) {
  if (r < 0x20 || r == 0x7f || (r >= 0x80 && r < 0xa0) || r == 0xad) {
    return false;
  }
  return !(r == 0x2028 || r == 0x2029 || (r >= 0x200b && r <= 0x200f) ||
           (r >= 0x202a && r <= 0x202e) || (r >= 0x2060 && r <= 0x2064) || r == 0xfeff ||
           (r >= 0xfff9 && r <= 0xfffb));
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
        out += Escape(Username, Encoding::kUserPassword);
        if (HasPassword) {
          out += ':';
          out += Escape(Password, Encoding::kUserPassword);
        }
        out += '@';
      }
      out += Escape(Host, Encoding::kHost);
    }
    std::string path = RawPath.empty() ? Escape(Path, Encoding::kPath) : RawPath;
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
    out += Escape(Fragment, Encoding::kFragment);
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
    auto fragment = Unescape(raw.substr(hash + 1), Encoding::kFragment);
    if (!fragment) {
      return Fail(
          fmt::format("parse {}: {}", QuoteText(RedactPassword(raw)), fragment.error().message));
    }
    url.Fragment = std::move(*fragment);
  }
  return url;
}

std::string PathEscape(std::string_view segment) { return Escape(segment, Encoding::kPathSegment); }

std::string QueryEscape(std::string_view text) { return Escape(text, Encoding::kQueryComponent); }

std::string EncodeQuery(const QueryValues& values) {
  std::string out;
  for (const auto& [name, list] : values) {
    std::string escaped_name = QueryEscape(name);
    for (const std::string& value : list) {
      if (!out.empty()) {
        out += '&';
      }
      out += escaped_name;
      out += '=';
      out += QueryEscape(value);
    }
  }
  return out;
}

void ParseQueryInto(std::string_view rawQuery, QueryValues* values) {
  while (!rawQuery.empty()) {
    size_t amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) {
      continue;
    }
    size_t equals = pair.find('=');
    auto name = Unescape(pair.substr(0, equals), Encoding::kQueryComponent);
    auto value =
        Unescape(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1),
                 Encoding::kQueryComponent);
    if (name && value) {
      (*values)[std::move(*name)].push_back(std::move(*value));
    }
  }
}

std::string QuoteText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    int32_t rune = DecodeRune(text, i, &length);
    if (rune == '"' || rune == '\\') {
      out += '\\';
      out += static_cast<char>(rune);
    } else if (rune >= 0 && IsPrintableRune(rune)) {
      out.append(text.substr(i, length));
    } else if (rune == '\a' || rune == '\b' || rune == '\f' || rune == '\n' || rune == '\r' ||
               rune == '\t' || rune == '\v') {
      static constexpr std::string_view kLetters = "abtnvfr";
      out += '\\';
      out += kLetters[rune - '\a'];
    } else if (rune < 0x80) {  // a control byte, or a byte that starts no UTF-8 sequence
      unsigned char byte = text[i];
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += rune < 0x10000 ? fmt::format("\\u{:04x}", rune) : fmt::format("\\U{:08x}", rune);
    }
    i += length;
  }
  out += '"';
  return out;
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
