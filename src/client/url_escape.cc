#include "client/url_escape.h"

#include "client/quote_text.h"

namespace quorvel {
namespace {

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

bool ShouldEscape(unsigned char c, UrlPart part) {
  if (IsAsciiAlnum(c)) {
    return false;
  }
  if (part == UrlPart::kHost || part == UrlPart::kZone) {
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
      switch (part) {
        case UrlPart::kPath:
          return c == '?';
        case UrlPart::kPathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case UrlPart::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case UrlPart::kQueryComponent:
          return true;
        case UrlPart::kFragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (part == UrlPart::kFragment) {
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

}  // namespace

std::string Escape(std::string_view s, UrlPart part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (unsigned char c : s) {
    if (!ShouldEscape(c, part)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && part == UrlPart::kQueryComponent) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Result<std::string> Unescape(std::string_view s, UrlPart part) {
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
      if (part == UrlPart::kHost && Unhex(s[i + 1]) < 8 && escape != "%25") {
        return Fail("invalid URL escape " + QuoteText(escape));
      }
      if (part == UrlPart::kZone && escape != "%25" && value != ' ' &&
          ShouldEscape(static_cast<unsigned char>(value), UrlPart::kHost)) {
        return Fail("invalid URL escape " + QuoteText(escape));
      }
      out.push_back(static_cast<char>(value));
      i += 3;
      continue;
    }
    if ((part == UrlPart::kHost || part == UrlPart::kZone) && c < 0x80 && ShouldEscape(c, part)) {
      return Fail("invalid character " + QuoteText(s.substr(i, 1)) + " in host name");
    }
    out.push_back(c == '+' && part == UrlPart::kQueryComponent ? ' ' : static_cast<char>(c));
    ++i;
  }
  return out;
}

std::string PathEscape(std::string_view segment) { return Escape(segment, UrlPart::kPathSegment); }

std::string QueryEscape(std::string_view text) { return Escape(text, UrlPart::kQueryComponent); }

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
    auto name = Unescape(pair.substr(0, equals), UrlPart::kQueryComponent);
    auto value =
        Unescape(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1),
                 UrlPart::kQueryComponent);
    if (name && value) {
      (*values)[std::move(*name)].push_back(std::move(*value));
    }
  }
}

}  // namespace quorvel
