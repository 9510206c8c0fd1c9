// Reads mail files with the "Internet Mail (MIME)" reader and prints, per file, one JSON line
// for every message stored (its fields as stored, in UTF-8, and where its original starts in
// the file) and one closing line with the file's counts. The conformance check compares it
// with what an independent parser makes of the same files.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "import/reader_api.h"
#include "readers/internet/mime_mail_reader.h"
#include "readers/internet/mime_message.h"
#include "storage/dates.h"
#include "storage/text.h"

namespace qv {
namespace {

std::string json(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          // Eight bytes hold the six characters of the escape plus the terminating null.
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// FNV-1a, 64 bits, in hex: the check recomputes it over the bytes it expects.
std::string fnv(std::string_view s) {
  // FNV-1a starts from the standard 64-bit offset basis and, for each byte, XORs it in before
  // multiplying by the FNV prime; swapping those two steps would give FNV-1 and no longer match
  // the check.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[20];
  // Zero-padding to 16 digits gives every hash the same width, so the check can compare them as
  // plain strings; 20 bytes leaves room for the null.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Collects into memory what the reader would import: every target lookup succeeds and allows
// import, no message counts as already imported, and skips are only counted, so the dump shows the
// reader's own output and nothing an archive would filter out.
class DumpSink : public ReadSink {
 public:
  struct Message {
    NHR nhr;
    std::string text, envelope, original;
  };
  std::vector<Message> messages;
  int skipped = 0;
  uint32_t counter = 250000;
  ImportSettings importSettings;

  DumpSink() { importSettings.mail = true; }
  // Aborts, so any reader path that needs a real Session ends the dump instead of running without
  // one.
  Session& session() override { std::abort(); }
  const ImportSettings& settings() const override { return importSettings; }
  uint32_t& runCounter() override { return counter; }
  TargetResult lookupTarget(NHR& nhr, uint8_t) override {
    nhr.INTERNAL = 1;
    TargetResult r;
    r.found = r.allowImport = true;
    r.id = 1;
    r.forumType = 2;
    return r;
  }
  bool alreadyImported(uint32_t, uint32_t) override { return false; }
  // Each written message starts a new entry with an empty envelope and original; keepOriginal
  // fills in the newest entry, so it must follow writeMessage for the same message.
  bool writeMessage(const NHR& nhr, std::string_view text) override {
    messages.push_back({nhr, std::string(text), {}, {}});
    return true;
  }
  void keepOriginal(uint32_t, uint32_t, std::string_view envelope,
                    std::string_view bytes) override {
    messages.back().envelope = envelope;
    messages.back().original = bytes;
  }
  // TMPDIR when it is set, otherwise /tmp.
  std::string scratchDirectory() override {
    const char* t = std::getenv("TMPDIR");
    return t != nullptr ? t : "/tmp";
  }
  bool addReceiver(uint32_t, std::string_view, std::string_view, std::string_view) override {
    return true;
  }
  void countSkipped() override { ++skipped; }
  uint32_t sliceSize() const override { return 400; }
  void addIdString(std::string_view, uint32_t) override {}
  bool knowsDatabase(std::string_view) override { return false; }
  // Every mail counts as received, so that the sender stays as the mail gives it.
  uint8_t classifyMail(std::string&, std::string&) override { return 1; }
  std::string ownerName() override { return "Owner"; }
  std::string ownerAddress() override { return "owner@home.invalid"; }
  // The whole value becomes the address and the name is left empty, so addresses are printed
  // without being split.
  void splitCompuServeAddress(std::string_view value, std::string& address,
                              std::string& name) override {
    address = std::string(value);
    name.clear();
  }
};

void dumpFile(const std::string& path) {
  DumpSink sink;
  std::unique_ptr<Reader> reader = makeMimeMailReader(sink, path);
  uint8_t status = kReaderStart;
  double pos = 0;
  // The first call, with kReaderStart, sets the reader up; only if it returns 0 is it stepped
  // again with kReaderContinue, until a step returns non-zero.
  if (reader->step(status, pos) == 0) {
    status = kReaderContinue;
    while (reader->step(status, pos) == 0) {
    }
  }
  for (size_t i = 0; i < sink.messages.size(); ++i) {
    const DumpSink::Message& m = sink.messages[i];
    std::string date;
    if (m.nhr.DATE != 0) {
      int y, mo, d;
      ymdFromDate(m.nhr.DATE, y, mo, d);
      // TIME minus one, divided by 100, is printed as seconds of the day: 360001 gives 3600, shown
      // as 01:00. A TIME of zero or below prints 00:00.
      int t = m.nhr.TIME > 0 ? (m.nhr.TIME - 1) / 100 : 0;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", y, mo, d, t / 3600, t / 60 % 60);
      date = buf;
    }
    std::cout << "{\"file\": " << json(path) << ", \"index\": " << i
              << ", \"subject\": " << json(cp1252ToUtf8(trimmed(m.nhr.HEADING)))
              << ", \"address\": " << json(cp1252ToUtf8(trimmed(m.nhr.S_CISADRESS)))
              << ", \"name\": " << json(cp1252ToUtf8(trimmed(m.nhr.S_NAME)))
              << ", \"date\": " << json(date) << ", \"text\": " << json(cp1252ToUtf8(m.text))
              << ", \"envelope\": " << json(m.envelope)
              << ", \"original_size\": " << m.original.size()
              << ", \"original_hash\": \"" << fnv(m.original) << "\", \"attachments\": [";
    // Attachments are listed only when the kept original decodes again; each one becomes a pair of
    // its file name and the hash of its content, and a failed decode prints an empty list.
    DecodedMail d;
    if (decodeRawMessage(m.original, d)) {
      for (size_t a = 0; a < d.attachments.size(); ++a) {
        std::string content;
        attachmentContent(m.original, a, content);
        std::cout << (a ? ", " : "") << "[" << json(d.attachments[a].filename) << ", \""
                  << fnv(content) << "\"]";
      }
    }
    std::cout << "]}\n";
  }
  // The closing line counts every message written, plus the skips the reader reported.
  std::cout << "{\"file\": " << json(path) << ", \"converted\": " << sink.messages.size()
            << ", \"skipped\": " << sink.skipped << "}\n";
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  // Each argument is one mail file, dumped in order; the exit status is 0 whatever the files held.
  for (int i = 1; i < argc; ++i) qv::dumpFile(argv[i]);
  return 0;
}
