// Transfer decoding of code page 1252 text.
#include "storage/encoded_word.h"

#include "storage/text.h"

namespace qv {

const std::array<uint8_t, 96> Latin2Map = {
    160, 65,  63,  76,  164, 76,  83,  167, 168, 138, 83,  84,  90,  173, 90,  90,   //
    176, 97,  63,  108, 180, 108, 115, 63,  184, 154, 115, 116, 122, 63,  122, 122,  //
    82,  193, 194, 65,  196, 76,  67,  199, 67,  201, 69,  203, 69,  205, 206, 68,   //
    68,  78,  78,  211, 212, 79,  214, 215, 82,  85,  218, 85,  220, 221, 84,  223,  //
    114, 225, 226, 97,  228, 108, 99,  231, 99,  233, 101, 235, 101, 237, 238, 100,  //
    100, 110, 110, 243, 244, 111, 246, 247, 114, 117, 250, 117, 252, 253, 116, 63,
};

namespace {

char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Only upper-case hex digits count; lower case gives -1, so pairs such as "e9" are left as text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters outside the alphabet, '=' included, give 0, so padding only adds zero bits.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

// Base64 text to bytes; a group yields one byte fewer for each "=" in it.
std::string decodeBase64(std::string_view text, size_t limit) {
  // The text is padded to whole groups of four, so a trailing partial group is decoded as if it
  // had been padded; `limit` caps the output in bytes.
  std::string padded(text);
  while (padded.size() % 4 != 0) padded += '=';
  std::string out;
  for (size_t i = 0; i + 4 <= padded.size() && out.size() < limit; i += 4) {
    std::string_view group(padded.data() + i, 4);
    std::array<uint8_t, 3> bytes = Base64Group(group);
    size_t pads = 0;
    for (char c : group)
      if (c == '=') ++pads;
    // Three or four '=' give no bytes; e.g. "QQ==" yields one byte.
    size_t n = pads >= 3 ? 0 : 3 - pads;
    for (size_t k = 0; k < n && out.size() < limit; ++k) out += static_cast<char>(bytes[k]);
  }
  return out;
}

// Decodes the Q form: '_' is a blank, and '=' followed by a pair that QpPair accepts becomes that
// byte; any other '=' is kept as text.
std::string decodeQ(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out += ' ';
      continue;
    }
    if (c == '=' && i + 2 < text.size()) {
      uint8_t decoded = QpPair(text[i + 1], text[i + 2]);
      if (decoded != 0) {
        out += static_cast<char>(decoded);
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

uint8_t QpPair(char c1, char c2) {
  char u1 = upperAscii(c1);
  char u2 = upperAscii(c2);
  if (u1 == '3' && u2 == 'D') return '=';
  if (u1 == '2' && u2 == '0') return ' ';
  if (u1 == '0' && u2 == '9') return ' ';
  if (u1 == '2' && u2 == 'C') return ',';
  // Low codes other than the four above stay encoded: they would be control characters.
  std::string_view high = "89ABCDEF";
  // The first digit must be 8-F, so only codes 128-255 pass; e.g. "E9" gives 14*16+9=233.
  if (high.find(c1) == std::string_view::npos) return 0;
  int low = hexValue(c2);
  if (low < 0) return 0;
  return static_cast<uint8_t>(hexValue(c1) * 16 + low);
}

std::array<uint8_t, 3> Base64Group(std::string_view four) {
  uint32_t bits = 0;
  // Missing characters of a short group count as zero bits; the 24 bits are split into three bytes
  // from the top.
  for (size_t i = 0; i < 4; ++i) bits = (bits << 6) | (i < four.size() ? base64Value(four[i]) : 0);
  return {static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
          static_cast<uint8_t>(bits)};
}

void DecodeWord(std::string& value) {
  size_t start = value.find("=?");
  if (start == std::string::npos || value.find("?=", start + 2) == std::string::npos) return;
  // The eight characters after "=?" decide the charset: "ISO-8859" then needs its part digit at
  // offset 11 (as in "=?ISO-8859-1?"), while "US-ASCII" needs none.
  std::string charset = upper1252(std::string_view(value).substr(start + 2, 8));
  char mode;
  if (charset == "ISO-8859") {
    if (start + 11 >= value.size()) return;
    mode = value[start + 11];
    if (mode != '1' && mode != '2') return;
  } else if (charset == "US-ASCII") {
    mode = 'U';
  } else {
    return;
  }
  // Searching from start+10 finds the '?' that closes the charset: at start+10 for US-ASCII and at
  // start+12 for ISO-8859-n.
  size_t q1 = value.find('?', start + 10);
  if (q1 == std::string::npos || q1 + 1 >= value.size()) return;
  char encoding = upperAscii(value[q1 + 1]);
  size_t q2 = value.find('?', q1 + 2);
  if (q2 == std::string::npos) return;
  // The end is looked for after the encoded text begins: a Q text may itself start with "=".
  size_t end = value.find("?=", q2 + 1);
  if (end == std::string::npos) return;
  std::string_view encoded = std::string_view(value).substr(q2 + 1, end - q2 - 1);
  std::string decoded;
  if (encoding == 'B') {
    decoded = decodeBase64(encoded, 100);
  } else if (encoding == 'Q') {
    decoded = decodeQ(encoded);
  } else {
    return;
  }
  // Only ISO-8859-2 is remapped; ISO-8859-1 and US-ASCII bytes are taken as they stand. E.g. byte
  // 200 is replaced by Latin2Map entry 40.
  if (mode == '2') {
    for (char& c : decoded) {
      uint8_t code = static_cast<uint8_t>(c);
      if (code >= 160) c = static_cast<char>(Latin2Map[code - 160]);
    }
  }
  // The text before the word keeps its blanks: "Re: =?...?=" must not become "Re:...".
  std::string result = value.substr(0, start);
  // Trailing blanks of the decoded word are dropped before the rest of the value is appended, and
  // the whole value is trimmed again afterwards.
  result += trimRight(decoded);
  result += std::string_view(value).substr(end + 2);
  value.assign(trimRight(result));
}

}  // namespace qv
