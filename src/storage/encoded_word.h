// Transfer decoding of code page 1252 text: quoted-printable pairs, Base64 groups and the
// RFC 2047 encoded words of header values. Shared by the readers' body decoding and the
// posting of imported messages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The replacement code of every ISO-8859-2 character 160-255 in code page 1252; index code-160.
extern const std::array<uint8_t, 96> Latin2Map;

// The character that a quoted-printable "=" escape with the characters c1 c2 stands for, or 0
// when the pair is not decoded (the caller then keeps the "=" and the pair as text). Only blank,
// tab, "=" and "," among the low codes and 128-255 in upper-case hex are decoded.
uint8_t QpPair(char c1, char c2);

// Three bytes from four Base64 characters, high bits first; "=" and characters outside the
// alphabet count as 0.
std::array<uint8_t, 3> Base64Group(std::string_view four);

// Decodes the first RFC 2047 encoded word of a header value in place, when its charset is
// ISO-8859-1, ISO-8859-2 (through Latin2Map) or US-ASCII; any other value stays as it is.
// Text before and after the word is kept; trailing blanks of the whole value are removed.
void DecodeWord(std::string& value);

}  // namespace qv
