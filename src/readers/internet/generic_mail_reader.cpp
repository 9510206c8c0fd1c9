// The reader of mailboxes cut at header blocks: Generic Mail Type 1, Becky Mail and Agent Mail.
#include "readers/internet/generic_mail_reader.h"

#include "readers/internet/header_block_reader.h"

namespace qv {
namespace {

// A forwarded or quoted header block inside a body starts a message only when it is complete.
bool hasFromDateTo(const HeaderSet& headers) {
  return headers.has(kFromHeader) && headers.has(kDateHeader) && headers.has(kToHeader);
}

}  // namespace

std::unique_ptr<ReaderFrame> makeGenericMailReader(ReadSink& sink, const std::string& path,
                                                   int format) {
  HeaderBlockRules rules;
  rules.detectLineStyle = true;
  rules.splitEntriesStart = true;
  // Becky blocks run to the empty line; the others also end at a line that is no header.
  rules.endsAtNonHeaderLine = format != source_format::kBecky;
  rules.complete = hasFromDateTo;
  return std::make_unique<HeaderBlockReader>(sink, path, format, false, rules);
}

}  // namespace qv
