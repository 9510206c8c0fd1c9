// Decoding of today's Internet mail through GMime.
#include "readers/internet/mime_message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "readers/internet/html_to_text.h"
#include "storage/text.h"

namespace qv {

namespace {

// Parser options shared by every parse and every header decode in this file. ensureGMime sets them
// up; they stay null until it has run, so each entry point calls it first.
GMimeParserOptions* gOptions = nullptr;

// Messages nest; a hostile one nests without end.
constexpr int kMaxDepth = 64;

// Holds one GObject reference and drops it when the scope ends, including on early return. Copying
// is disabled so that the reference is dropped exactly once.
template <class T>
struct Unref {
  T* p;
  explicit Unref(T* ptr) : p(ptr) {}
  ~Unref() {
    if (p != nullptr) g_object_unref(p);
  }
  Unref(const Unref&) = delete;
  Unref& operator=(const Unref&) = delete;
};

// Each char is cast to unsigned char before tolower, so bytes above 0x7F never reach it as
// negative values.
std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips whitespace from both ends, for example "  a b \n" gives "a b". An empty or all-blank
// input gives an empty string.
std::string trimBlank(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool validUtf8(std::string_view s) { return g_utf8_validate(s.data(), s.size(), nullptr); }

// Bytes of `charset` to UTF-8. Bytes the charset does not define become U+FFFD; an unknown or
// missing charset is taken as UTF-8 when the bytes are valid UTF-8, else as code page 1252,
// which holds every byte that mail from Western systems sends undeclared.
std::string toUtf8(std::string_view bytes, const char* charset) {
  // The lowered copy is used only to compare against the undeclared names. The original spelling
  // still goes to GMime below.
  std::string cs = charset != nullptr ? lowerAscii(charset) : std::string();
  if (cs.empty() || cs == "us-ascii" || cs == "ascii" || cs == "unknown-8bit" ||
      cs == "x-unknown") {
    return validUtf8(bytes) ? std::string(bytes) : cp1252ToUtf8(bytes);
  }
  // A charset that iconv cannot open falls back the same way as an undeclared one.
  iconv_t cd = g_mime_iconv_open("UTF-8", g_mime_charset_iconv_name(charset));
  if (cd == reinterpret_cast<iconv_t>(-1))
    return validUtf8(bytes) ? std::string(bytes) : cp1252ToUtf8(bytes);
  std::string out;
  // This only reserves capacity: the bytes plus a quarter plus 16, as room for multibyte output.
  out.reserve(bytes.size() + bytes.size() / 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buf[4096];
  // Each pass fills a 4096-byte output chunk and appends it. E2BIG only means the chunk is full,
  // so the loop goes round again with the input pointer where iconv left it.
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An undefined or cut sequence: one replacement character, then on after the byte.
      out += "\xEF\xBF\xBD";
      ++in;
      --inLeft;
      // Resets the conversion state after skipping a byte, so a stateful charset starts clean at
      // the next byte instead of carrying a half-read shift.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // The final call with no input flushes any closing shift sequence that a stateful charset still
  // owes.
  char* o = buf;
  size_t oLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out.append(buf, static_cast<size_t>(o - buf));
  g_mime_iconv_close(cd);
  return out;
}

// Header values that arrive as raw 8-bit text are decoded by GMime with its fallback charsets;
// anything still invalid is read as code page 1252.
std::string headerText(const char* value) {
  // A null value gives an empty string.
  if (value == nullptr) return {};
  std::string_view v(value);
  return validUtf8(v) ? std::string(v) : cp1252ToUtf8(v);
}

// The header `name` of `obj` as it stands, unfolded, with every base64 encoded word rewritten
// as the same bytes in quoted-printable form. GMime joins the payloads of neighbouring encoded
// words of one charset before decoding them (for characters split across words); joined
// base64 payloads with padding in the middle do not decode, joined quoted-printable ones do.
std::string rawHeader(GMimeObject* obj, const char* name) {
  // A missing header list, header or raw value all give an empty string, which decodedHeader and
  // readReceivers treat as an absent header.
  GMimeHeaderList* list = g_mime_object_get_header_list(obj);
  GMimeHeader* h = list != nullptr ? g_mime_header_list_get_header(list, name) : nullptr;
  const char* raw = h != nullptr ? g_mime_header_get_raw_value(h) : nullptr;
  if (raw == nullptr) return {};
  char* unfolded = g_mime_utils_header_unfold(raw);
  std::string v = unfolded != nullptr ? unfolded : "";
  g_free(unfolded);
  std::string out;
  size_t i = 0;
  // Scans for "=?charset?B?payload?=". Any other "=?" (a Q word, or text that only looks like one)
  // is copied up to and including its "=?", and the scan goes on from there. The rest of a Q word
  // is then copied as plain text.
  while (i < v.size()) {
    size_t start = v.find("=?", i);
    if (start == std::string::npos) break;
    size_t q1 = v.find('?', start + 2);
    size_t end = q1 == std::string::npos || q1 + 3 >= v.size() ? std::string::npos
                                                                : v.find("?=", q1 + 3);
    if (end == std::string::npos || v[q1 + 2] != '?' || (v[q1 + 1] != 'B' && v[q1 + 1] != 'b')) {
      out.append(v, i, start + 2 - i);
      i = start + 2;
      continue;
    }
    out.append(v, i, start - i);
    std::string payload = v.substr(q1 + 3, end - q1 - 3);
    gsize n = 0;
    guchar* bytes = g_base64_decode(payload.c_str(), &n);
    // Example: "=?utf-8?B?w6k=?=" decodes to the bytes C3 A9 and becomes "=?utf-8?Q?=C3=A9?=".
    out += "=?" + v.substr(start + 2, q1 - start - 2) + "?Q?";
    for (gsize k = 0; k < n; ++k) {
      char buf[4];
      // Only letters and digits go through unescaped. Spaces, underscores and '=' are all written
      // as =XX, because a bare '_' means a space in Q encoding.
      if (std::isalnum(bytes[k])) {
        out += static_cast<char>(bytes[k]);
      } else {
        std::snprintf(buf, sizeof buf, "=%02X", bytes[k]);
        out += buf;
      }
    }
    g_free(bytes);
    out += "?=";
    i = end + 2;
  }
  out.append(v, std::min(i, v.size()), std::string::npos);
  return out;
}

// The header `name` of `obj` decoded (every encoded word, as loosely as GMime reads them).
std::string decodedHeader(GMimeObject* obj, const char* name) {
  // An absent header gives an empty string. GMime may leave undeclared 8-bit bytes in the decoded
  // text, so headerText repairs them before trimming.
  std::string raw = rawHeader(obj, name);
  if (raw.empty()) return {};
  char* text = g_mime_utils_header_decode_text(gOptions, raw.c_str());
  std::string out = trimBlank(headerText(text));
  g_free(text);
  return out;
}

// Turns both CR LF pairs and lone CRs into LF. For example, "a\r\nb\rc" gives "a\nb\nc".
std::string lineEndsToLf(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Writes the part's content, with its transfer encoding removed, into a memory stream. The bytes
// are copied into the string before Unref drops the stream that owns them.
std::string partBytes(GMimePart* part) {
  GMimeDataWrapper* w = g_mime_part_get_content(part);
  if (w == nullptr) return {};
  Unref<GMimeStream> mem(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(w, mem.p);
  GByteArray* ba = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
  return std::string(reinterpret_cast<const char*>(ba->data), ba->len);
}

// Indexed by month number 1 to 12. February allows 29 for every year, because the year is not
// checked.
const int kMonthDays[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Compares only the first three letters, ignoring case, so "June" gives 6. It gives 0 when the
// token is not a month.
int monthNumber(std::string_view token) {
  static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return 0;
  std::string t = lowerAscii(std::string(token.substr(0, 3)));
  for (int i = 0; i < 12; ++i)
    if (t == kMonths[i]) return i + 1;
  return 0;
}

// The asctime form "Tue Jun 22 15:00:04 2004" (also with a zone before the year, as the
// separator lines of some mailboxes have it) anywhere in `text`.
bool parseAsctime(std::string_view text, MimeDate& out) {
  // Splits the text on runs of whitespace into tokens.
  std::vector<std::string> tokens;
  std::string cur;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) tokens.push_back(cur);
  // A match needs at least four tokens from a month: the month, the day, the time and a year.
  for (size_t i = 0; i + 3 < tokens.size(); ++i) {
    int month = monthNumber(tokens[i]);
    if (month == 0 || tokens[i].size() != 3) continue;
    const std::string& dayTok = tokens[i + 1];
    if (dayTok.empty() || dayTok.size() > 2 ||
        !std::all_of(dayTok.begin(), dayTok.end(), ::isdigit))
      continue;
    int h = 0, m = 0, s = 0;
    // The hours and minutes are required and the seconds are optional, so "15:00" parses with
    // seconds 0.
    if (std::sscanf(tokens[i + 2].c_str(), "%d:%d:%d", &h, &m, &s) < 2) continue;
    // The year may be the token after the time, or the one after that when a zone sits between
    // them. Example: "Tue Jun 22 15:00:04 PDT 2004" skips "PDT" and takes "2004".
    for (size_t j = i + 3; j < tokens.size() && j <= i + 4; ++j) {
      const std::string& y = tokens[j];
      if (y.size() == 4 && std::all_of(y.begin(), y.end(), ::isdigit)) {
        int day = std::stoi(dayTok);
        // The first month/day/time/year match decides the result. If one of its fields is out of
        // range, the function gives false without trying later tokens. A leap second 60 is stored
        // as 59.
        if (day < 1 || day > kMonthDays[month] || h > 23 || m > 59 || s > 60) return false;
        out = MimeDate{std::stoi(y), month, day, h, m, std::min(s, 59)};
        return true;
      }
    }
  }
  return false;
}

bool fromGDateTime(GDateTime* d, MimeDate& out) {
  if (d == nullptr) return false;
  int y = g_date_time_get_year(d);
  // Years outside 1801 to 9999 count as unreadable, so decodeMessage falls back to the asctime
  // forms.
  if (y < 1801 || y > 9999) return false;
  out = MimeDate{y, g_date_time_get_month(d), g_date_time_get_day_of_month(d),
                 g_date_time_get_hour(d), g_date_time_get_minute(d), g_date_time_get_second(d)};
  return true;
}

// Searches depth first, descending into groups, and stops at the first mailbox. Groups nested more
// than four levels deep are ignored.
bool firstMailbox(InternetAddressList* list, MimeAddress& out, int depth = 0) {
  if (list == nullptr || depth > 4) return false;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
      out.name = trimBlank(headerText(internet_address_get_name(ia)));
      out.address = trimBlank(headerText(
          internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))));
      return true;
    }
    if (INTERNET_ADDRESS_IS_GROUP(ia) &&
        firstMailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out,
                     depth + 1))
      return true;
  }
  return false;
}

// Flattens every mailbox into `out` in header order, including members of groups nested up to four
// levels deep.
void allMailboxes(InternetAddressList* list, std::vector<MimeAddress>& out, int depth = 0) {
  if (list == nullptr || depth > 4) return;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
      MimeAddress a;
      a.name = trimBlank(headerText(internet_address_get_name(ia)));
      a.address = trimBlank(
          headerText(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))));
      out.push_back(std::move(a));
    } else if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      allMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out,
                   depth + 1);
    }
  }
}

// The sender from the From value: the munged forms of list archives first, then GMime's
// address parser; a value no parser makes sense of is kept whole as the address, so that the
// same sender keeps giving the same person.
MimeAddress readSender(GMimeObject* obj) {
  MimeAddress a;
  std::string v = decodedHeader(obj, "From");
  if (v.empty()) return a;
  // The munged test runs on the decoded text. GMime's address parser gets the raw value instead,
  // because it decodes encoded words itself.
  if (readMungedAddress(v, a)) return a;
  std::string raw = rawHeader(obj, "From");
  InternetAddressList* list = internet_address_list_parse(gOptions, raw.c_str());
  if (list != nullptr) {
    bool found = firstMailbox(list, a);
    g_object_unref(list);
    if (found && !a.address.empty()) return a;
  }
  // If no parse gives an address (for example a bare "John Smith"), the whole decoded value
  // becomes the address and the name is left empty.
  a = MimeAddress{};
  a.address = v;
  return a;
}

// A munged value yields exactly one receiver. Otherwise every mailbox is returned, with groups
// flattened. An absent header gives an empty list.
std::vector<MimeAddress> readReceivers(GMimeObject* obj, const char* name) {
  std::vector<MimeAddress> out;
  std::string raw = rawHeader(obj, name);
  if (raw.empty()) return out;
  MimeAddress munged;
  if (readMungedAddress(decodedHeader(obj, name), munged)) {
    out.push_back(munged);
    return out;
  }
  InternetAddressList* list = internet_address_list_parse(gOptions, raw.c_str());
  if (list != nullptr) {
    allMailboxes(list, out);
    g_object_unref(list);
  }
  return out;
}

// Returns a lower-case "type/subtype". A missing type or subtype defaults to
// application/octet-stream, and a missing Content-Type object defaults to text/plain.
std::string contentTypeOf(GMimeObject* obj) {
  // A type without its subtype ("Content-Type: text") is read as mail software has always
  // read it: text is plain text.
  if (const char* raw = g_mime_object_get_header(obj, "Content-Type")) {
    std::string v = lowerAscii(trimBlank(raw));
    v = v.substr(0, v.find(';'));
    if (trimBlank(v) == "text") return "text/plain";
  }
  GMimeContentType* ct = g_mime_object_get_content_type(obj);
  if (ct == nullptr) return "text/plain";
  const char* t = g_mime_content_type_get_media_type(ct);
  const char* s = g_mime_content_type_get_media_subtype(ct);
  return lowerAscii(std::string(t != nullptr ? t : "application") + "/" +
                    (s != nullptr ? s : "octet-stream"));
}

// Only an explicit "attachment" disposition counts. A part with no disposition is treated as
// inline.
bool isAttachment(GMimeObject* obj) {
  GMimeContentDisposition* d = g_mime_object_get_content_disposition(obj);
  if (d == nullptr) return false;
  return g_mime_content_disposition_is_attachment(d);
}

// Collects the message text, and the attachments with their parts at the same indices. The parts
// are pointers into the parsed message and are only valid while that message lives.
struct Walk {
  std::string text;
  std::vector<MimeAttachment> attachments;
  std::vector<GMimePart*> attachmentParts;
};

// Separates blocks by exactly one empty line. Example: "a" then "b" gives "a\n\nb", and "a\n" then
// "b" gives the same.
void appendText(Walk& w, const std::string& text) {
  if (text.empty()) return;
  if (!w.text.empty() && w.text.back() != '\n') w.text += '\n';
  if (!w.text.empty()) w.text += '\n';
  w.text += text;
}

// The HTML is transliterated into code page 1252 for HtmlToText, then turned back into UTF-8 with
// LF line ends. Characters outside 1252 are therefore lost as "?".
std::string htmlAsText(const std::string& utf8Html) {
  std::string archive = toArchiveText(utf8Html);
  HtmlToText(archive);
  return lineEndsToLf(cp1252ToUtf8(archive));
}

// Declared ahead because walk and walkForwarded recurse into each other.
void walk(GMimeObject* obj, Walk& w, int depth);

// Example: name "Ann" with address "a@x" gives "Ann <a@x>". If either part is empty, only the
// other is returned.
std::string formatAddress(const MimeAddress& a) {
  if (a.name.empty()) return a.address;
  if (a.address.empty()) return a.name;
  return a.name + " <" + a.address + ">";
}

// Walks the embedded message into its own Walk, so its text can be quoted as a block under its
// From and Subject. Its attachments are appended after those already found, which keeps the walk
// order that attachmentContent relies on.
void walkForwarded(GMimeMessage* inner, Walk& w, int depth) {
  DecodedMail d;
  Walk sub;
  GMimeObject* body = g_mime_message_get_mime_part(inner);
  if (body != nullptr) walk(body, sub, depth + 1);
  std::string block = "---------- Forwarded message ----------\n";
  MimeAddress from = readSender(GMIME_OBJECT(inner));
  block += "> From: " + formatAddress(from) + "\n";
  block += "> Subject: " + decodedHeader(GMIME_OBJECT(inner), "Subject") + "\n>\n";
  size_t start = 0;
  std::string_view t = sub.text;
  // Prefixes each line with "> ", so empty lines become "> ". A final newline does not add an
  // extra quoted line.
  while (start < t.size()) {
    size_t end = t.find('\n', start);
    if (end == std::string_view::npos) end = t.size();
    block += "> ";
    block += t.substr(start, end - start);
    block += '\n';
    start = end + 1;
  }
  appendText(w, block);
  for (size_t i = 0; i < sub.attachments.size(); ++i) {
    w.attachments.push_back(sub.attachments[i]);
    w.attachmentParts.push_back(sub.attachmentParts[i]);
  }
}

// Measuring the size decodes and copies the whole content once.
void addAttachment(GMimePart* part, const std::string& type, Walk& w) {
  MimeAttachment a;
  a.filename = trimBlank(headerText(g_mime_part_get_filename(part)));
  a.contentType = type;
  a.size = partBytes(part).size();
  w.attachments.push_back(std::move(a));
  w.attachmentParts.push_back(part);
}

// Anything nested deeper than kMaxDepth is dropped without trace, both text and attachments.
void walk(GMimeObject* obj, Walk& w, int depth) {
  if (obj == nullptr || depth > kMaxDepth) return;
  if (GMIME_IS_MESSAGE_PART(obj)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
    if (inner != nullptr) walkForwarded(inner, w, depth);
    return;
  }
  if (GMIME_IS_MULTIPART(obj)) {
    GMimeMultipart* mp = GMIME_MULTIPART(obj);
    const std::string type = contentTypeOf(obj);
    const int n = g_mime_multipart_get_count(mp);
    if (type == "multipart/alternative" && n > 0) {
      // The plain version, else a nested multipart (which holds the plain one, or the HTML
      // with its pictures), else the HTML one, else the last.
      GMimeObject* chosen = nullptr;
      // The wanted types are tried in order across all children. A text/plain child therefore wins
      // even when a multipart or HTML child comes before it. "multipart/" is matched as a prefix.
      for (const char* want : {"text/plain", "multipart/", "text/html"}) {
        for (int i = 0; i < n && chosen == nullptr; ++i) {
          GMimeObject* child = g_mime_multipart_get_part(mp, i);
          if (contentTypeOf(child).rfind(want, 0) == 0 && !isAttachment(child)) chosen = child;
        }
        if (chosen != nullptr) break;
      }
      // If no child qualifies, for example because all are attachments or images, the last child
      // is walked.
      if (chosen == nullptr) chosen = g_mime_multipart_get_part(mp, n - 1);
      walk(chosen, w, depth + 1);
      return;
    }
    // Only the first child, the signed content, is walked. The signature part is neither text nor
    // attachment.
    if (type == "multipart/signed" && n > 0) {
      walk(g_mime_multipart_get_part(mp, 0), w, depth + 1);
      return;
    }
    // Other multiparts, such as mixed or related, contribute every child in order.
    for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), w, depth + 1);
    return;
  }
  // Objects that are neither message parts, multiparts nor leaf parts are skipped.
  if (!GMIME_IS_PART(obj)) return;
  GMimePart* part = GMIME_PART(obj);
  const std::string type = contentTypeOf(obj);
  // Text parts marked as attachments, and leaf parts of any other type, are listed as attachments
  // instead. text/enriched is kept with its markup.
  const bool textType = type == "text/plain" || type == "text/html" || type == "text/enriched";
  if (textType && !isAttachment(obj)) {
    // The charset parameter may be absent. toUtf8 then decides between UTF-8 and 1252 by whether
    // the bytes validate.
    std::string utf8 = toUtf8(partBytes(part), g_mime_object_get_content_type_parameter(obj, "charset"));
    if (type == "text/html")
      appendText(w, htmlAsText(utf8));
    else
      appendText(w, lineEndsToLf(utf8));
    return;
  }
  addAttachment(part, type, w);
}

// Reads one sequence starting at `i` and moves `i` past it. A bad lead byte, a sequence cut off by
// the end, or a bad continuation gives U+FFFD and moves on by one byte only. Example: C3 A9 gives
// lead bits 3, then (3<<6)|0x29 = 0xE9, and `i` moves by 2.
uint32_t decodeUtf8(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
    ++i;
    return 0xFFFD;
  }
  // `0x3F >> extra` masks the lead byte to 5, 4 or 3 payload bits for sequences of 2, 3 or 4
  // bytes.
  uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Code page 1252 byte of a code point; 0 when the code page lacks it.
unsigned char cp1252Byte(uint32_t cp) {
  // The index of a matching entry in kHigh, plus 0x80, is the byte. Zero entries are bytes the
  // code page leaves undefined. Code points from 0x80 to 0x9F match nothing and give 0.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
  static const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
                                     0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,
                                     0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D,
                                     0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
                                     0x0153, 0,      0x017E, 0x0178};
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp && cp != 0) return static_cast<unsigned char>(0x80 + i);
  return 0;
}

// Plain forms of the typographic characters; nullptr when the character has none.
const char* plainForm(uint32_t cp) {
  // toArchiveText asks this before cp1252Byte, so characters that code page 1252 does hold still
  // come out as ASCII when they have a plain form here. An empty string drops the character
  // entirely, while nullptr means no plain form exists.
  switch (cp) {
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x2035:
      return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x2036:
      return "\"";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015:
    case 0x2212:
      return "-";
    case 0x2026:
      return "...";
    case 0x00A0: case 0x2002: case 0x2003: case 0x2004: case 0x2005: case 0x2006:
    case 0x2007: case 0x2008: case 0x2009: case 0x200A: case 0x202F: case 0x205F:
    case 0x3000:
      return " ";
    case 0x00AD: case 0x200B: case 0x200C: case 0x200D: case 0x2060: case 0xFEFF:
      return "";
    default:
      return nullptr;
  }
}

}  // namespace

// call_once runs the setup exactly once, even when several threads arrive first at the same time.
// Raw 8-bit header text is then tried as UTF-8 before windows-1252.
void ensureGMime() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_mime_init();
    gOptions = g_mime_parser_options_new();
    g_mime_parser_options_set_rfc2047_compliance_mode(gOptions, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(gOptions, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(gOptions, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_allow_addresses_without_domain(gOptions, TRUE);
    const char* fallback[] = {"utf-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(gOptions, fallback);
  });
}

// Hands other readers the same options, initialising GMime on the first call.
GMimeParserOptions* mimeParserOptions() {
  ensureGMime();
  return gOptions;
}

bool readMungedAddress(std::string_view value, MimeAddress& out) {
  std::string v = trimBlank(value);
  std::string name;
  // A trailing "(Full Name)", also nested: "( (Full Name))".
  if (!v.empty() && v.back() == ')') {
    size_t open = v.find('(');
    if (open == std::string::npos) return false;
    name = trimBlank(std::string_view(v).substr(open + 1, v.size() - open - 2));
    while (name.size() >= 2 && name.front() == '(' && name.back() == ')')
      name = trimBlank(std::string_view(name).substr(1, name.size() - 2));
    v = trimBlank(std::string_view(v).substr(0, open));
  }
  // Separators are tried in order. The first one found decides the result, so an invalid " at "
  // form gives false without trying the others.
  for (std::string_view sep : {std::string_view(" at "), std::string_view(" @end|ng |rom "),
                               std::string_view(" @ending from ")}) {
    size_t at = v.find(sep);
    if (at == std::string::npos) continue;
    std::string user = trimBlank(std::string_view(v).substr(0, at));
    std::string host = trimBlank(std::string_view(v).substr(at + sep.size()));
    // A user with a space or '<' means a display-name form, which is left to GMime's parser.
    if (user.empty() || host.empty() || user.find(' ') != std::string::npos ||
        host.find(' ') != std::string::npos || user.find('<') != std::string::npos)
      return false;
    out.address = user + "@" + host;
    out.name = name;
    if (out.name.size() >= 2 && out.name.front() == '"' && out.name.back() == '"')
      out.name = out.name.substr(1, out.name.size() - 2);
    return true;
  }
  return false;
}

// Fills the fields in a fixed order. For the date, GMime's reading of Date comes first, then an
// asctime form in the raw Date header, then the envelope line. If all three fail, the year stays 0
// and valid() is false.
DecodedMail decodeMessage(GMimeMessage* message, std::string_view envelope) {
  ensureGMime();
  DecodedMail d;
  GMimeObject* obj = GMIME_OBJECT(message);
  d.subject = decodedHeader(obj, "Subject");
  d.from = readSender(obj);
  d.to = readReceivers(obj, "To");
  d.cc = readReceivers(obj, "Cc");
  const char* id = g_mime_message_get_message_id(message);
  if (id != nullptr) d.messageId = id;
  if (!fromGDateTime(g_mime_message_get_date(message), d.date)) {
    const char* raw = g_mime_object_get_header(obj, "Date");
    if (raw == nullptr || !parseAsctime(raw, d.date)) parseAsctime(envelope, d.date);
  }
  GMimeHeaderList* headers = g_mime_object_get_header_list(obj);
  const int count = headers != nullptr ? g_mime_header_list_get_count(headers) : 0;
  // Only the top-level header is listed, in order, with names and values repaired to UTF-8 and
  // values trimmed.
  for (int i = 0; i < count; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
    d.headers.push_back({headerText(g_mime_header_get_name(h)),
                         trimBlank(headerText(g_mime_header_get_value(h)))});
  }
  Walk w;
  walk(g_mime_message_get_mime_part(message), w, 0);
  // The attachment parts are not kept, because they point into the message, which belongs to the
  // caller.
  d.text = std::move(w.text);
  d.attachments = std::move(w.attachments);
  return d;
}

namespace {

// Returns a new message, or null when the bytes hold none. The caller owns the result and must
// unref it. The stream and parser references are dropped on return.
GMimeMessage* parseRaw(std::string_view raw) {
  ensureGMime();
  Unref<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(raw.data()), raw.size()));
  Unref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
  g_mime_parser_set_format(parser.p, GMIME_FORMAT_MESSAGE);
  return g_mime_parser_construct_message(parser.p, gOptions);
}

}  // namespace

// On failure `out` is left as it was.
bool decodeRawMessage(std::string_view raw, DecodedMail& out) {
  GMimeMessage* m = parseRaw(raw);
  if (m == nullptr) return false;
  out = decodeMessage(m);
  g_object_unref(m);
  return true;
}

// Parses and walks the message exactly as decodeMessage does, so `index` matches
// DecodedMail::attachments. The bytes are copied out before the message, which owns the parts, is
// released.
bool attachmentContent(std::string_view raw, size_t index, std::string& out) {
  GMimeMessage* m = parseRaw(raw);
  if (m == nullptr) return false;
  Walk w;
  walk(g_mime_message_get_mime_part(m), w, 0);
  bool ok = index < w.attachmentParts.size();
  if (ok) out = partBytes(w.attachmentParts[index]);
  g_object_unref(m);
  return ok;
}

// Each character takes the first path that fits: ASCII (dropping control characters), plainForm, a
// 1252 byte, a full decomposition with combining marks removed, or "?". Example: "ř" decomposes to
// "r" plus a caron; the caron has a nonzero combining class and is skipped, leaving "r".
std::string toArchiveText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      // Control characters other than tab and line ends have no place in a stored text.
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
      ++i;
      continue;
    }
    uint32_t cp = decodeUtf8(utf8, i);
    if (const char* plain = plainForm(cp)) {
      out += plain;
      continue;
    }
    if (unsigned char b = cp1252Byte(cp)) {
      out += static_cast<char>(b);
      continue;
    }
    gunichar parts[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
    gsize n = g_unichar_fully_decompose(cp, TRUE, parts, G_UNICHAR_MAX_DECOMPOSITION_LENGTH);
    std::string kept;
    // A character with no decomposition, which decomposes only to itself, goes straight to "?".
    bool whole = n > 0 && !(n == 1 && parts[0] == cp);
    for (gsize k = 0; k < n && whole; ++k) {
      if (g_unichar_combining_class(parts[k]) != 0) continue;
      const char* plain = plainForm(parts[k]);
      unsigned char b = cp1252Byte(parts[k]);
      if (plain != nullptr)
        kept += plain;
      else if (b != 0 && (b >= 0x20 || b == '\t'))
        kept += static_cast<char>(b);
      else
        whole = false;
    }
    // A decomposition made only of combining marks leaves nothing, and so also gives "?".
    out += whole && !kept.empty() ? kept : "?";
  }
  return out;
}

// Sizes under 1024 are shown in bytes. Larger sizes are rounded to the nearest KB: 1535 gives
// (1535+512)/1024 = 1 KB, and 1536 gives 2 KB.
std::string attachmentLine(const MimeAttachment& a) {
  std::string size;
  if (a.size < 1024)
    size = std::to_string(a.size) + " bytes";
  else
    size = std::to_string((a.size + 512) / 1024) + " KB";
  std::string name = a.filename.empty() ? "(no name)" : a.filename;
  return "[attached: " + name + ", " + a.contentType + ", " + size + "]";
}

}  // namespace qv
