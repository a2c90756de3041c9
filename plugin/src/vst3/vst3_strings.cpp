// UTF-8 and UTF-16 copies into VST3's fixed-size text fields.
#include "vst3_strings.h"

#include <cstdint>

namespace tarvoku::vst3 {
namespace {

// Converts text between UTF-8 and the fixed-size character arrays of VST3 records. Towards UTF-16,
// next_code_point decodes one code point at a time and copy_cut_utf16 encodes it again; the way
// back pairs surrogates and writes bytes through append_utf8. The 8-bit copy moves bytes without
// decoding them. Input that cannot be decoded turns into this replacement character, so a
// conversion goes on instead of failing.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i], advancing i past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<std::uint8_t>(s[i]);
  std::size_t extra = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + extra >= s.size()) {  // the sequence runs past the end
    i = s.size();
    return kReplacement;
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<std::uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      // Stops at the offending byte without consuming it, since it may begin a character of its
      // own: E2 41 42 gives U+FFFD, then A and B.
      i += k;
      return kReplacement;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += extra + 1;
  // Rejects values written in more bytes than they need, such as C0 80 for zero, along with
  // surrogates and anything above U+10FFFF.
  const bool overlong = (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

// Expects a valid code point; the caller has already replaced lone surrogates. U+20AC becomes E2
// 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void copy_cut(char* dst, std::size_t size, std::string_view utf8) {
  if (dst == nullptr || size == 0) return;
  // One byte is reserved for the terminator. With size 5, "ab" followed by the three bytes of
  // U+20AC first gives n = 4, which lies inside the sequence, so n backs off to 2 and only "ab" is
  // copied.
  std::size_t n = utf8.size() < size - 1 ? utf8.size() : size - 1;
  if (n < utf8.size()) {
    // Back off to the start of the sequence the cut would split.
    while (n > 0 && (static_cast<std::uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  for (std::size_t i = 0; i < n; ++i) dst[i] = utf8[i];
  for (std::size_t i = n; i < size; ++i) dst[i] = '\0';
}

void copy_cut_utf16(char16_t* dst, std::size_t size, std::string_view utf8) {
  if (dst == nullptr || size == 0) return;
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = next_code_point(utf8, i);
    const std::size_t units = cp >= 0x10000 ? 2 : 1;
    // A pair that does not fit whole ends the copy: with size 4 and two units written, 2 + 2
    // exceeds 3.
    if (out + units > size - 1) break;
    if (units == 2) {
      // U+1F600 leaves v = 0xF600, which splits into D83D and DE00.
      const char32_t v = cp - 0x10000;
      dst[out++] = static_cast<char16_t>(0xD800 + (v >> 10));
      dst[out++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      dst[out++] = static_cast<char16_t>(cp);
    }
  }
  for (std::size_t k = out; k < size; ++k) dst[k] = u'\0';
}

std::string utf16_to_utf8(const char16_t* src, std::size_t max_units) {
  std::string out;
  if (src == nullptr) return out;
  for (std::size_t i = 0; i < max_units && src[i] != u'\0'; ++i) {
    const char16_t u = src[i];
    // The bound on i + 1 is tested before the next unit is read, so a high surrogate in the last
    // permitted unit counts as unpaired.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < max_units && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (src[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace tarvoku::vst3
