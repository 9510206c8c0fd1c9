// The reader of OUI tables (format 31, MESSAGE.DBF): Internet mails and newsgroup articles
// whose header block is kept in a memo column beside the body.
#include "readers/forum/oui_reader.h"

#include <memory>
#include <string>

#include "readers/forum/table_step.h"
#include "readers/internet/headers.h"
#include "readers/internet/html_to_text.h"
#include "readers/internet/line_list.h"
#include "readers/internet/mime.h"
#include "storage/text.h"

namespace qv::forum {
namespace {


class OuiReader : public TableStep {
 public:
  OuiReader(ReadSink& sink, const std::string& path) : TableStep(sink, path, "OUI") {}

 private:
  bool hasLayout() override {
    return table().column("MSG_EXTRA") >= 0 && table().column("MSG_BODY") >= 0;
  }

  void convert() override {
    ReadSink& s = sink();
    const ImportSettings& set = s.settings();
    std::string header = value("MSG_EXTRA");
    // Lines end in CR LF, or in LF alone when no CR comes before the first line end.
    size_t firstEnd = header.find('\n');
    bool crlf = firstEnd != std::string::npos && firstEnd > 0 && header[firstEnd - 1] == '\r';
    LineList lines;
    size_t start = 0;
    while (start < header.size()) {
      size_t end = header.find(crlf ? "\r\n" : "\n", start);
      if (end == std::string::npos) end = header.size();
      lines.addLine(std::string_view(header).substr(start, end - start));
      start = end + (crlf ? 2 : 1);
    }
    if (lines.empty()) return s.countSkipped();
    lines.addLine("");  // the end of the header block
    NHR nhr{};
    MimeBody body;
    MessageContext msg{lines, nhr, body, s};
    NewsHeaderResult parsed = ParseNewsHeader(msg, 1, nullptr, s.runCounter());
    uint8_t kind = parsed.kind;
    if (kind == 2) {
      if (!set.mail) return s.countSkipped();
      setField(nhr.FOR_DESCRIPTION, s.ownerName().substr(0, 40));
    } else if (kind == 3) {
      if (!set.news || trimmed(nhr.FOR_DESCRIPTION).empty()) return s.countSkipped();
    } else {
      return;
    }
    TargetResult target = s.lookupTarget(nhr, kind);
    if (!target.found) return;
    if (!target.takes(set)) return s.countSkipped();
    if (kind == 2) {
      nhr.MSGNUMBER = nhr.REFNUMBER = s.runCounter()++;
      setField(nhr.RECIPTYPE, "TO");
    }
    std::string text = value("MSG_BODY");
    if (parsed.contentClass == kHtmlText) HtmlToText(text);
    write(nhr, text);
  }
};

}  // namespace

std::unique_ptr<Reader> makeOuiReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<OuiReader>(sink, path);
}
}  // namespace qv::forum
