// Decoding of today's Internet mail through GMime: headers, senders, dates, the readable text
// of a message of any MIME structure and the list of its attachments, in Unicode, and the
// transliteration of that Unicode into the archive's code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GMimeMessage GMimeMessage;
typedef struct _GMimeParserOptions GMimeParserOptions;

namespace qv {

struct MimeAddress {
  std::string name;     // UTF-8, without quotes; empty when the header gives none
  std::string address;  // as written (not lower-cased); empty when the header gives none
};

struct MimeAttachment {
  std::string filename;     // UTF-8 (RFC 2231 and encoded words decoded); empty when unnamed
  std::string contentType;  // "type/subtype", lower case
  uint64_t size = 0;        // decoded bytes
};

struct MimeDate {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool valid() const { return year != 0; }
};

struct MimeHeader {
  std::string name;
  std::string value;  // unfolded and decoded, UTF-8
};

struct DecodedMail {
  std::string subject;  // UTF-8, unfolded, every encoded word decoded
  MimeAddress from;
  std::vector<MimeAddress> to, cc;
  MimeDate date;
  std::string messageId;
  std::string text;  // UTF-8 with LF line ends: plain text preferred, else HTML as text
  std::vector<MimeAttachment> attachments;
  std::vector<MimeHeader> headers;  // the top-level header, in order
};

// Decodes a message parsed by GMime. `envelope` is the mbox separator line the message came
// under (empty for other sources): its date is the fallback when the Date header cannot be read.
DecodedMail decodeMessage(GMimeMessage* message, std::string_view envelope = {});

// Parses and decodes the raw bytes of one message. False when the bytes hold no message.
bool decodeRawMessage(std::string_view raw, DecodedMail& out);

// The decoded content of attachment `index` (in the order of DecodedMail::attachments) of the
// message in `raw`. False when there is no such attachment.
bool attachmentContent(std::string_view raw, size_t index, std::string& out);

// Reads a sender value that mailing-list archives munge ("user at host (Full Name)",
// "user @end|ng |rom host (Full Name)"): true with the address and the name when `value` has
// that form.
bool readMungedAddress(std::string_view value, MimeAddress& out);

// UTF-8 into the archive's code page 1252: characters it holds stay; typographic quotes, dashes
// and the like become their plain forms; other characters lose their accents where a letter
// of the code page remains; anything else (CJK, symbols) becomes "?". Malformed bytes become
// "?" too.
std::string toArchiveText(std::string_view utf8);

// The attachment line stored at the end of a text: "[attached: report.pdf, application/pdf,
// 240 KB]" (UTF-8).
std::string attachmentLine(const MimeAttachment& a);

// GMime is initialised once per process, before the first use.
void ensureGMime();
// The tolerant parser options every message is read with (encoded words, parameters and
// addresses read as loosely as GMime can; undeclared 8-bit headers as UTF-8, else 1252).
GMimeParserOptions* mimeParserOptions();

}  // namespace qv
