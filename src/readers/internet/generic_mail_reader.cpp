// The reader of mailboxes cut at header blocks: Generic Mail Type 1, Becky Mail and Agent Mail.
#include "readers/internet/generic_mail_reader.h"

#include "readers/internet/header_block_reader.h"

namespace qv {
namespace {

constexpr int kGenericMail1 = 26;
constexpr int kBecky = 27;
constexpr int kAgentMail = 30;

// A forwarded or quoted header block inside a body starts a message only when it is complete.
bool hasFromDateTo(const HeaderSet& headers) {
  return headers.has(kFromHeader) && headers.has(kDateHeader) && headers.has(kToHeader);
}

std::unique_ptr<Reader> makeReader(ReadSink& sink, const std::string& path, int format) {
  return makeGenericMailReader(sink, path, format);
}

const ReaderRegistration kGeneric26(kGenericMail1, [](ReadSink& s, const std::string& p) {
  return makeReader(s, p, kGenericMail1);
});
const ReaderRegistration kBecky27(kBecky, [](ReadSink& s, const std::string& p) {
  return makeReader(s, p, kBecky);
});
const ReaderRegistration kAgent30(kAgentMail, [](ReadSink& s, const std::string& p) {
  return makeReader(s, p, kAgentMail);
});

}  // namespace

std::unique_ptr<ReaderFrame> makeGenericMailReader(ReadSink& sink, const std::string& path,
                                                   int format) {
  HeaderBlockRules rules;
  rules.detectLineStyle = true;
  rules.splitEntriesStart = true;
  // Becky blocks run to the empty line; the others also end at a line that is no header.
  rules.endsAtNonHeaderLine = format != kBecky;
  rules.complete = hasFromDateTo;
  return std::make_unique<HeaderBlockReader>(sink, path, format, false, rules);
}

}  // namespace qv
