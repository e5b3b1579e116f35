/*
 * Builds the texts that failures carry: context prefixes, joined lists, quoted and formatted
 * values. Format calls Quote for each %q it replaces. Quote walks its input one UTF-8 sequence at
 * a time with DecodeUtf8, copies what IsPrintable accepts and writes the rest as escapes, using
 * AppendHex for those without a short form.
 */
#include "common/failure.h"

#include <array>
#include <cstdint>

namespace tervane {

Failure Wrap(std::string_view context, const Failure& inner) {
  std::string text(context);
  text += ": ";
  text += inner.text();
  return Failure(std::move(text));
}

Fault Wrap(std::string_view context, const Fault& inner) {
  // An empty fault stays empty, so callers can wrap a result without testing it first.
  if (!inner) return std::nullopt;
  return Wrap(context, *inner);
}

Fault Join(const std::vector<Fault>& faults) {
  std::string text;
  // Tracked apart from `text`, because a failure with an empty text must still make the result a
  // failure.
  bool any = false;
  for (const auto& fault : faults) {
    if (!fault) continue;
    if (any) text += '\n';
    text += fault->text();
    any = true;
  }
  if (!any) return std::nullopt;
  return Failure(std::move(text));
}

namespace {

// Decodes one UTF-8 sequence at `at`; returns its length, or 0 when the bytes are not valid UTF-8.
std::size_t DecodeUtf8(std::string_view s, std::size_t at, char32_t& out) {
  const auto b0 = static_cast<std::uint8_t>(s[at]);
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
  // is not read past it.
  if (at + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(s[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` is the smallest code point that needs this length, which rules out overlong forms: C0 80
  // decodes to 0, below 0x80. Surrogates and values past the Unicode range fail too, such as F4 90
  // 80 80, which gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

// Characters shown as they are inside a quoted value: everything but controls, separators other
// than the plain space, and the few invisible format characters.
bool IsPrintable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  if (cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
  if (cp >= 0x200B && cp <= 0x200F) return false;
  if (cp >= 0x202A && cp <= 0x202E) return false;
  if (cp >= 0x2060 && cp <= 0x2064) return false;
  if (cp == 0x3000 || cp == 0x00A0 || (cp >= 0x2000 && cp <= 0x200A)) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
  // Matches the last two code points of every plane: 0x1FFFE and 0x1FFFF both mask to 0xFFFE.
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  return true;
}

void AppendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  // Goes from the highest digit down and keeps leading zeros: 0x0A with two digits gives "0a".
  for (int i = digits - 1; i >= 0; --i) out += kHex[(value >> (i * 4)) & 0xF];
}

}  // namespace

std::string Quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  std::size_t at = 0;
  while (at < value.size()) {
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(value, at, cp);
    // Moves on by a single byte, so decoding can pick up again at the next one: the bytes C3 28
    // become "\xc3(".
    if (len == 0) {
      out += "\\x";
      AppendHex(out, static_cast<std::uint8_t>(value[at]), 2);
      ++at;
      continue;
    }
    switch (cp) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (IsPrintable(cp)) {
          out.append(value.substr(at, len));
        } else if (cp < 0x80) {
          out += "\\x";
          AppendHex(out, cp, 2);
        } else if (cp < 0x10000) {
          out += "\\u";
          AppendHex(out, cp, 4);
        } else {
          out += "\\U";
          AppendHex(out, cp, 8);
        }
    }
    at += len;
  }
  out += '"';
  return out;
}

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Without an argument left, a placeholder is copied as it stands: "%s %s" with the one
    // argument "a" gives "a %s". Surplus arguments are ignored, and inserted text is not searched
    // for placeholders.
    if (pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == 's' || pattern[i + 1] == 'q') && next != args.end()) {
      out += pattern[i + 1] == 'q' ? Quote(*next) : std::string(*next);
      ++next;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace tervane
