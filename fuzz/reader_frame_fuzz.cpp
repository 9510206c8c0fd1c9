// Fuzz target: the reader frame's window and line assembly on arbitrary bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "import/reader_api.h"
#include "reader_fuzz_support.h"
#include "readers/internet/reader_frame.h"
#include "storage/text.h"

namespace {

// A sink that no message reaches: the probe only assembles lines.
class NoSink : public qv::ReadSink {
 public:
  // The probe never hands over a message, so any call to session, lookupTarget or writeMessage
  // means the frame reached the message side and fails the run.
  qv::Session& session() override { std::abort(); }
  const qv::ImportSettings& settings() const override { return settings_; }
  uint32_t& runCounter() override { return counter_; }
  qv::TargetResult lookupTarget(qv::NHR&, uint8_t) override { std::abort(); }
  bool alreadyImported(uint32_t, uint32_t) override { return false; }
  bool writeMessage(const qv::NHR&, std::string_view) override { std::abort(); }
  bool addReceiver(uint32_t, std::string_view, std::string_view, std::string_view) override {
    return true;
  }
  void countSkipped() override {}
  uint32_t sliceSize() const override { return 1; }
  void addIdString(std::string_view, uint32_t) override {}
  bool knowsDatabase(std::string_view) override { return false; }
  uint8_t classifyMail(std::string&, std::string&) override { return 1; }
  std::string ownerName() override { return "Owner"; }
  std::string ownerAddress() override { return "owner@example.org"; }
  void splitCompuServeAddress(std::string_view, std::string&, std::string&) override {}

 private:
  qv::ImportSettings settings_;
  uint32_t counter_ = 1;
};

// Each message step reads exactly one line with fixed rules into the public list, which the checks
// below rebuild.
class LineProbe : public qv::ReaderFrame {
 public:
  LineProbe(qv::ReadSink& sink, qv::LineRules rules)
      : ReaderFrame(sink, "", 0, false), rules_(rules) {}
  qv::LineList lines;

 private:
  // Returns false once the window is at its end; otherwise it reads one line.
  bool readMessage() override {
    if (window().atEnd()) return false;
    // The position before the read lets the check below prove that the read consumed bytes.
    uint64_t before = window().filePosition();
    qv::LineRead r = readLine(lines, rules_);
    // Every line read moves on, or the file is at its end.
    if (window().filePosition() == before && r.end != qv::LineEnd::kEndOfFile) std::abort();
    return true;
  }
  qv::LineRules rules_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  qv::LineRules rules;
  // The low three bits of the first byte set the rules. For example, 5 gives LF style and encoded
  // blank ends without quoted-printable.
  rules.lfStyle = data[0] & 1;
  rules.quotedPrintable = data[0] & 2;
  rules.encodedBlankEnds = data[0] & 4;
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  size_t length = size - 1;

  NoSink sink;
  LineProbe probe(sink, rules);
  // The source holds the input without its format byte.
  probe.useSource(
      std::make_unique<qv::fuzz::MemorySource>(reinterpret_cast<const uint8_t*>(bytes), length));
  uint8_t status = qv::kReaderStart;
  double position = 0;
  // The starting step must return 0.
  if (probe.step(status, position) != 0) std::abort();
  size_t calls = 0;
  // Only successful steps are counted, and more than length + 2 of them means some read consumed
  // nothing.
  while (probe.step(status, position) == 0)
    if (++calls > length + 2) std::abort();
  // The reported position may never pass the length of the source.
  if (position > static_cast<double>(length)) std::abort();

  std::string rebuilt;
  const std::string_view lineEnd = rules.lfStyle ? "\n" : "\r\n";
  for (size_t i = 1; i <= probe.lines.size(); ++i) {
    const qv::TQ& entry = probe.lines.entry(i);
    // Entries are at most kLineWidth wide, and split pieces are exactly that wide. With width w, a
    // line of 2w + 3 characters gives pieces of w, w and 3, and only the last has SPLITLINE false.
    if (entry.LINE.size() > qv::kLineWidth) std::abort();
    if (entry.SPLITLINE && entry.LINE.size() != qv::kLineWidth) std::abort();
    rebuilt += entry.LINE;
    // Split pieces of one line join without a line end between them.
    if (!entry.SPLITLINE) rebuilt += lineEnd;
  }
  // Without quoted-printable decoding the lines give back the file byte for byte.
  if (!rules.quotedPrintable && probe.lines.size() < qv::ReaderFrame::kMaxEntries) {
    // The exact comparison holds only when nothing was decoded and the list stayed below
    // kMaxEntries, so no line can have been dropped.
    std::string_view original(bytes, length);
    // The rebuild ends every line. If the file's last line had no end, that added end is removed.
    // In LF style, "ab\ncd" rebuilds as "ab\ncd\n" and is trimmed back.
    if (!original.ends_with(lineEnd) && !rebuilt.empty())
      rebuilt.resize(rebuilt.size() - lineEnd.size());
    if (rebuilt != original) std::abort();
  } else if (rebuilt.size() > length + probe.lines.size() * 2) {
    std::abort();
  }
  return 0;
}
