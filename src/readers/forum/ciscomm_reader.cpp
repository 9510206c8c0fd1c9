// The reader of CISCOM tables (format 2): its forum table into a forum database, its mail
// table into a mail database, both filed under the database chosen for the run.
#include "readers/forum/ciscomm_reader.h"

#include <memory>
#include <string>

#include "readers/capture/capture_reader.h"
#include "readers/forum/forum_text.h"
#include "readers/forum/table_step.h"
#include "storage/text.h"

namespace qv::forum {
namespace {

constexpr uint32_t kHighestMessageNumber = 9000000;

// YYYYMMDD of a date column.
int32_t tableDate(std::string_view v) {
  // Only exactly eight digits are taken as YYYYMMDD: "19990315" gives checkedDate(1999, 3, 15),
  // while "1999-3-15" gives 0.
  if (v.size() != 8) return 0;
  for (char c : v)
    if (c < '0' || c > '9') return 0;
  return checkedDate(std::stoi(std::string(v.substr(0, 4))), std::stoi(std::string(v.substr(4, 2))),
                     std::stoi(std::string(v.substr(6, 2))));
}

class CisCommReader : public TableStep {
 public:
  CisCommReader(ReadSink& sink, const std::string& path) : TableStep(sink, path, "") {
    // The mail switch of the settings picks the table for the whole run: the mail table when it is
    // on, else the forum table.
    mail_ = sink.settings().mail;
  }

 private:
  bool hasLayout() override {
    // A table missing any of these columns is not read; MSG_TIME is needed only for mail.
    for (const char* c : {"MSG_NUMBER", "MSG_DATE", "MSG_SUBJEC", "MSG_SENDER", "MSG_SENDID",
                          "MSG_RECVR", "MSG_RECVID", "MSG_TEXT"})
      if (table().column(c) < 0) return false;
    return !mail_ || table().column("MSG_TIME") >= 0;
  }

  std::string text(const char* column) { return capture::cp850To1252(value(column)); }

  void convert() override {
    ReadSink& s = sink();
    const ImportSettings& set = s.settings();
    NHR nhr{};
    setField(nhr.FOR_DESCRIPTION,
             s.databaseName(mail_ ? set.mailDatabase : set.forumDatabase));
    TargetResult target = s.lookupTarget(nhr, mail_ ? 2 : 1);
    // A database that is not found returns without counting, while one that does not take the
    // message counts it skipped.
    if (!target.found) return;
    if (!target.takes(set)) return s.countSkipped();
    if (!mail_) {
      nhr.MSGNUMBER = columnNumber(value("MSG_NUMBER"));
      nhr.REFNUMBER = columnNumber(value("MSG_PARENT"));
      if (nhr.MSGNUMBER == 0 || nhr.MSGNUMBER >= kHighestMessageNumber ||
          (!set.reimport && s.alreadyImported(nhr.INTERNAL, nhr.MSGNUMBER)))
        return s.countSkipped();
      nhr.SECTIONNUMBER = columnNumber(value("MSG_SECTNO"));
      setField(nhr.SEC_DESCRIPTION, text("MSG_SECT"));
    } else {
      nhr.MSGNUMBER = nhr.REFNUMBER = s.runCounter()++;
      std::string t = value("MSG_TIME");
      // A value such as "14:05" gives 14:05:00; one shorter than five characters or without the
      // colon as its third character leaves TIME 0.
      if (t.size() >= 5 && t[2] == ':')
        nhr.TIME = checkedTime(static_cast<int>(columnNumber(t.substr(0, 2))),
                               static_cast<int>(columnNumber(t.substr(3, 2))), 0);
      setField(nhr.RECIPTYPE, "TO");
    }
    setField(nhr.HEADING, text("MSG_SUBJEC"));
    std::string sender = tableAddress(value("MSG_SENDID"), !mail_);
    std::string receiver = tableAddress(value("MSG_RECVID"), !mail_);
    std::string senderName = text("MSG_SENDER");
    std::string receiverName = text("MSG_RECVR");
    nhr.DATE = tableDate(value("MSG_DATE"));
    if (mail_) {
      // For a mail classed as sent (MAILTYPE 2) the owner's name, cut to 40 characters, becomes
      // the sender's, otherwise the receiver's.
      nhr.MAILTYPE = s.classifyMail(sender, receiver);
      (nhr.MAILTYPE == 2 ? senderName : receiverName) = s.ownerName().substr(0, 40);
    }
    setField(nhr.S_CISADRESS, sender);
    setField(nhr.S_NAME, senderName);
    setField(nhr.R_CISADRESS, receiver);
    setField(nhr.R_NAME, receiverName);
    // Kind 1 for forum rows keeps any header block in the text; mail text with a leading Internet
    // header block loses it.
    write(nhr, StripChar(mail_ ? 2 : 1, text("MSG_TEXT")));
  }

  bool mail_;
};

}  // namespace

std::unique_ptr<Reader> makeCisCommReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<CisCommReader>(sink, path);
}
}  // namespace qv::forum
