// Fuzz target: header parse, multipart filtering, body building and the header-value decoders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "readers/internet/headers.h"
#include "readers/internet/line_list.h"
#include "readers/internet/mime.h"
#include "storage/records.h"

namespace {

// An import side that accepts everything and checks what the parse hands it.
class Side : public qv::ImportSide {
 public:
  // Aborts on any ID string longer than 60 characters, so a parse that passes a longer one fails
  // the run.
  void addIdString(std::string_view idString, uint32_t) override {
    if (idString.size() > 60) std::abort();
  }
  // Answers by the parity of the name's length, so across inputs the parse sees both answers
  // without any real database.
  bool knowsDatabase(std::string_view name) override { return name.size() % 2 == 0; }
  // Aborts when either address exceeds 60 characters. Returns 2 for an empty sender and 1
  // otherwise, so the parse follows two classes.
  uint8_t classifyMail(std::string& sender, std::string& receiver) override {
    if (sender.size() > 60 || receiver.size() > 60) std::abort();
    return sender.empty() ? 2 : 1;
  }
  std::string ownerName() override { return "Owner"; }
  std::string ownerAddress() override { return "owner@example.org"; }
  // Keeps at most the first 60 characters of the value as the address and always leaves the name
  // empty.
  void splitCompuServeAddress(std::string_view value, std::string& address,
                              std::string& name) override {
    address = std::string(value.substr(0, 60));
    name.clear();
  }
};

// The first input byte picks an entry by its remainder over these eight. For example, a first byte
// of 10 gives index 2.
constexpr int kFormats[] = {0,
                            qv::source_format::kPegasus,
                            qv::source_format::kOutlookExpress5Mail,
                            qv::source_format::kAol,
                            qv::source_format::kWinvn,
                            qv::source_format::kNetscapeNews,
                            16,
                            qv::source_format::kCompuServe2000};

// Any built body longer than kMaxTextLength ends the run as a failure.
void checkBody(const std::string& text) {
  if (text.size() > qv::kMaxTextLength) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no format byte, so there is nothing to test.
  if (size == 0) return 0;
  int format = kFormats[data[0] % (sizeof(kFormats) / sizeof(kFormats[0]))];
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  qv::LineList lines;
  lines.addText(input);
  qv::NHR nhr{};
  qv::MimeBody body(format);
  Side side;
  qv::MessageContext msg{lines, nhr, body, side};

  // The copy lets the news parse and the per-line decoders start from the lines as first read,
  // whatever the mail parse did to them.
  qv::LineList original = lines;
  qv::MailHeaderResult mail = qv::ParseMailHeader(msg, 1);
  if (mail.ok) {
    if (mail.firstBodyLine < 1 || mail.firstBodyLine > lines.size() + 1) std::abort();
    // Part lines are filtered only for this one format and only when the header gave a boundary.
    if (!body.boundary().empty() && format == qv::source_format::kOutlookExpress5Mail) {
      for (size_t i = mail.firstBodyLine; i <= lines.size(); ++i)
        body.FilterPartLine(lines.line(i));
    }
    checkBody(body.BuildBody(lines, mail.contentClass, mail.firstBodyLine, lines.size()));
  }

  lines = original;
  nhr = qv::NHR{};
  uint32_t counter = 1;
  qv::NewsOverview overview;
  // Seeded with the first 20 and 40 input characters, or fewer when the input is shorter.
  overview.messageId = std::string(input.substr(0, 20));
  overview.references = std::string(input.substr(0, 40));
  // The format uses only the low three bits (remainder by eight), so this high bit varies
  // independently of it.
  bool withOverview = data[0] & 0x80;
  qv::NewsHeaderResult news =
      qv::ParseNewsHeader(msg, 1, withOverview ? &overview : nullptr, counter);
  if (news.kind < 1 || news.kind > 3) std::abort();
  // The counter starts at 1, and the news parse may raise it by at most two per line plus two. For
  // example, 5 lines allow up to 13.
  if (counter > 1 + 2 * lines.size() + 2) std::abort();
  checkBody(body.BuildBody(lines, news.contentClass, news.firstBodyLine, lines.size()));

  // The decoders run on at most the first 50 original lines, counted from 1.
  for (size_t i = 1; i <= original.size() && i <= 50; ++i) {
    const std::string& line = original.line(i);
    qv::ClassifyHeader(line);
    qv::IsHeaderLike(line);
    qv::IsHeaderOfInterest(line);
    std::string value = line;
    qv::DecodeWord(value);
    std::string boundary;
    qv::FindBoundary(line, 1 + i % 30, boundary);
    if (boundary.size() > qv::kMaxBoundaryLength) std::abort();
    int32_t date, time;
    qv::ParseMsgDate(line, i % 2 == 0, date, time);
    if (date < 0 || time < 0) std::abort();
    std::string address, name;
    qv::SplitAddress(line, address, name);
    qv::StripRe(line);
  }
  // The whole input, format byte excluded, is decoded in place as one text.
  std::string enriched(input);
  qv::EnrichedToText(enriched);
  checkBody(enriched);
  return 0;
}
