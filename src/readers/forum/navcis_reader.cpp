// The reader of NavCIS 1.6x and 1.7x tables (formats 10 and 11, RECV.DBF and HRECV.DBF):
// forum messages filed under their forum, and mails.
#include "readers/forum/navcis_reader.h"

#include <memory>
#include <string>

#include "import/format_numbers.h"
#include "readers/forum/forum_text.h"
#include "readers/forum/table_step.h"
#include "readers/internet/headers.h"
#include "storage/text.h"

namespace qv::forum {
namespace {

constexpr uint8_t kNavCis16 = source_format::kNavCis16;
// Forum message numbers from this value up, and 0, make the record skipped.
constexpr uint32_t kHighestMessageNumber = 9000000;

// Each `from` in `text` becomes CR LF; one at the very start is dropped.
std::string separatorsToCrLf(const std::string& text, char from) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  // Example: with from '\0', "\0ab\0c" gives "ab\r\nc"; the leading separator is dropped because i
  // is still 0.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != from) {
      out += text[i];
    } else if (i > 0) {
      out += "\r\n";
    }
  }
  return out;
}

// "HH:MM" or "HH:MM:SS" ("H:MM" too); any other form gives no time.
int32_t navTime(std::string t) {
  // Only one trailing CR LF goes; then at most ten characters are looked at, with trailing blanks
  // removed.
  t = withoutCrLf(std::move(t)).substr(0, 10);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // A one-digit hour gets a leading zero, so "9:05" becomes "09:05" and takes the five-character
  // branch, giving checkedTime(9, 5, 0).
  if (t.size() > 1 && t[1] == ':') t = std::string(1, '0') + t;
  auto two = [&t](size_t at) { return static_cast<int>(columnNumber(t.substr(at, 2))); };
  if (t.size() == 5 && t[2] == ':') return checkedTime(two(0), two(3), 0);
  if (t.size() == 8 && t[2] == ':' && t[5] == ':') return checkedTime(two(0), two(3), two(6));
  return 0;
}

// Converts one record per convert call; mails and forum messages share one record layout and are
// told apart by the INTERNAL column.
class NavCisReader : public TableStep {
 public:
  NavCisReader(ReadSink& sink, const std::string& path, uint8_t format)
      : TableStep(sink, path, "NavCIS"), format_(format) {}

 private:
  // Only these columns are required; others read by convert, such as MSG_TIME or SEC_NAME, give
  // empty values when the table lacks them.
  bool hasLayout() override {
    for (const char* c : {"FORUM_NAME", "INTERNAL", "SUBJECT", "SEND_ID", "RECV_ID",
                          "MSG_NUMBER", "MSG_DATE", "MSG_TEXT"})
      if (table().column(c) < 0) return false;
    return true;
  }

  std::string field(const char* column) { return withoutCrLf(value(column)); }

  void convert() override {
    ReadSink& s = sink();
    const ImportSettings& set = s.settings();
    // An INTERNAL value of 0, or one with no leading digits, marks a mail; any other number marks
    // a forum message.
    const bool mail = columnNumber(value("INTERNAL")) == 0;
    if (!(mail ? set.mail : set.forum)) return s.countSkipped();
    NHR nhr{};
    // A forum message is filed under its upper-cased FORUM_NAME, a mail under the owner's name cut
    // to 40 characters.
    setField(nhr.FOR_DESCRIPTION,
             mail ? s.ownerName().substr(0, 40) : upper1252(value("FORUM_NAME")));
    TargetResult target = s.lookupTarget(nhr, mail ? 2 : 1);
    if (!target.found) return;
    if (!target.takes(set)) return s.countSkipped();
    if (mail) {
      // Mails are numbered from the run counter, which advances once per mail and gives both the
      // message and the reference number.
      nhr.MSGNUMBER = nhr.REFNUMBER = s.runCounter()++;
      nhr.TIME = navTime(value("MSG_TIME"));
      setField(nhr.RECIPTYPE, "TO");
    } else {
      nhr.MSGNUMBER = columnNumber(value("MSG_NUMBER"));
      nhr.REFNUMBER = columnNumber(value("MSG_PARENT"));
      if (nhr.MSGNUMBER == 0 || nhr.MSGNUMBER >= kHighestMessageNumber ||
          (!set.reimport && s.alreadyImported(nhr.INTERNAL, nhr.MSGNUMBER)))
        return s.countSkipped();
    }
    nhr.SECTIONNUMBER = columnNumber(value("SEC_NUMBER"));
    setField(nhr.SEC_DESCRIPTION, field("SEC_NAME"));
    setField(nhr.HEADING, field("SUBJECT"));
    std::string sender = tableAddress(field("SEND_ID"), false);
    std::string receiver = tableAddress(field("RECV_ID"), false);
    std::string senderName = field("SEND_NAME");
    std::string receiverName = field("RECV_NAME");
    // KEEP "T" gives 1; otherwise IS_DELETE "T" gives 2; otherwise 0.
    nhr.DUMMY = value("KEEP") == "T" ? 1 : value("IS_DELETE") == "T" ? 2 : 0;
    std::string date = value("MSG_DATE");
    // MSG_DATE is read by position, as in "05-Mar-96": day from characters 0-1, month name from
    // 3-5, two-digit year from 7-8; a shorter value leaves DATE unset.
    if (date.size() >= 9)
      nhr.DATE = MonthNameDate(date.substr(3, 3), static_cast<int>(columnNumber(date.substr(0, 2))),
                               static_cast<int>(columnNumber(date.substr(7, 2))));
    if (mail) {
      // classifyMail's result picks whose name becomes the owner's: with 2 the sender's, otherwise
      // the receiver's.
      nhr.MAILTYPE = s.classifyMail(sender, receiver);
      (nhr.MAILTYPE == 2 ? senderName : receiverName) = s.ownerName().substr(0, 40);
    }
    setField(nhr.S_CISADRESS, sender);
    setField(nhr.S_NAME, senderName);
    setField(nhr.R_CISADRESS, receiver);
    setField(nhr.R_NAME, receiverName);
    std::string text = value("MSG_TEXT");
    // Format 10's texts separate lines with NUL bytes; in the other format, a mail whose text has
    // no CR LF at all gets its LF line ends made CR LF, while forum texts stay as they are.
    if (format_ == kNavCis16) {
      text = separatorsToCrLf(text, '\0');
    } else if (mail && text.find("\r\n") == std::string::npos) {
      text = separatorsToCrLf(text, '\n');
    }
    // StripChar gets kind 2 for mails, so a mail opening with an Internet header line loses that
    // block; forum texts are only trimmed at both ends.
    write(nhr, StripChar(mail ? 2 : 1, std::move(text)));
  }

  uint8_t format_;
};

}  // namespace

std::unique_ptr<Reader> makeNavCisReader(ReadSink& sink, const std::string& path, uint8_t format) {
  return std::make_unique<NavCisReader>(sink, path, format);
}
}  // namespace qv::forum
