// The reader of Gravity news files: articles cut where a complete article header begins.
#include "readers/internet/gravity_reader.h"

#include "readers/internet/header_block_reader.h"

namespace qv {
namespace {

// Quoted headers inside an article rarely carry all five, so they stay in the article.
bool isArticleHeader(const HeaderSet& headers) {
  return headers.has(kFromHeader) && headers.has(kDateHeader) && headers.has(kSubjectHeader) &&
         headers.has(kNewsgroupsHeader) && headers.has(kMessageIdHeader);
}

}  // namespace

std::unique_ptr<ReaderFrame> makeGravityReader(ReadSink& sink, const std::string& path) {
  HeaderBlockRules rules;
  rules.lines.quotedPrintable = false;
  rules.news = true;
  rules.complete = isArticleHeader;
  return std::make_unique<HeaderBlockReader>(sink, path, source_format::kGravity, false, rules);
}

}  // namespace qv
