// The reader of the CompuServe 3 and 4 filing cabinet (format 3, FCABINET.DAT): a first pass
// lists the records of the file by their markers, a second one converts the forum messages
// and mails among them.
#include "readers/forum/cabinet_reader.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "import/reader_api.h"
#include "readers/forum/forum_text.h"
#include "storage/text.h"

namespace qv::forum {
namespace {

// Each record starts where this marker starts and runs to the next marker or to the end of the
// file; the first pass finds records by this string alone.
constexpr std::string_view kMarker = "~CS~FCR~";
// Shorter stretches between markers are not listed; parse needs 131 bytes besides, so a record of
// 121 to 130 bytes is listed and then dropped unread.
constexpr size_t kShortestRecord = 121;
// Caps the bytes one first-pass call scans; a smaller file scans a tenth of its size plus one per
// call, so a 200,000-byte file takes 20,001 bytes a call and ten calls.
constexpr size_t kFirstPassLimit = 50000;
constexpr size_t kRecordsPerCall = 10;
// A record is read at most this long; a longer one keeps its head, and its text is not taken.
constexpr size_t kLongestRecord = 16u << 20;
constexpr size_t kStringKeep = 75;
constexpr uint32_t kHighestMessageNumber = 9000000;

class CabinetReader : public Reader {
 public:
  CabinetReader(ReadSink& sink, std::string path) : sink_(sink), path_(std::move(path)) {}

  // Reports 0 before open() has run and for a file that cannot be opened or lacks "FCAB" in its
  // first four bytes.
  uint8_t fileKind() override { return cabinet_ ? kKindNotApplicable : 0; }

  // A start status opens the file and returns 0, leaving the passes to later calls; a file that
  // cannot be opened or is not a cabinet returns 1 at once. A reader first called with another
  // status opens its file in that call.
  uint8_t step(uint8_t& status, double& position) override {
    if (!opened_ || status == kReaderStart) {
      if (!open()) return 1;
      if (status == kReaderStart) return 0;
    }
    if (status == kReaderFirstPass) return firstPass(position);
    return secondPass(position);
  }

 private:
  bool open() {
    opened_ = true;
    records_.clear();
    next_ = 0;
    scan_ = 0;
    recordStart_ = kNone;
    in_.open(path_, std::ios::binary);
    if (!in_) return cabinet_ = false;
    in_.seekg(0, std::ios::end);
    size_ = static_cast<uint64_t>(in_.tellg());
    cabinet_ = bytesAt(0, 4) == "FCAB";
    return cabinet_;
  }

  std::string bytesAt(uint64_t at, size_t n) {
    std::string out;
    if (at >= size_) return out;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - at));
    out.resize(n);
    // clear() drops an end-of-file flag left by an earlier read, without which the seek and the
    // read would fail.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    in_.read(out.data(), static_cast<std::streamsize>(n));
    out.resize(static_cast<size_t>(std::max<std::streamsize>(0, in_.gcount())));
    return out;
  }

  void closeRecord(uint64_t end) {
    if (recordStart_ != kNone && end - recordStart_ >= kShortestRecord)
      records_.push_back({recordStart_, end});
  }

  uint8_t firstPass(double& position) {
    size_t budget = static_cast<size_t>(std::min<uint64_t>(size_ / 10 + 1, kFirstPassLimit));
    // Reads kMarker.size() - 1 bytes past the budget so a marker that starts before the budget but
    // crosses it is found whole here; markers starting at or after the budget are left to the next
    // call, which starts there.
    std::string chunk = bytesAt(scan_, budget + kMarker.size() - 1);
    for (size_t at = chunk.find(kMarker); at != std::string::npos && at < budget;
         at = chunk.find(kMarker, at + 1)) {
      closeRecord(scan_ + at);
      recordStart_ = scan_ + at;
    }
    scan_ += std::min<uint64_t>(budget, chunk.size());
    position = static_cast<double>(scan_);
    // A chunk no longer than the budget means the read reached the file end; with fewer than ten
    // bytes left, no record there could reach kShortestRecord. Example: a 1,000-byte file has a
    // budget of 101, reads 108 bytes a call and ends at offset 909, where only 91 bytes remain.
    if (chunk.size() <= budget || scan_ + 10 >= size_) {
      closeRecord(size_);
      return 1;
    }
    return 0;
  }

  uint8_t secondPass(double& position) {
    // failed_ is set when the sink refuses a write, and ends the pass with the remaining records
    // unread.
    for (size_t n = 0; n < kRecordsPerCall && next_ < records_.size() && !failed_; ++n) {
      const Record& r = records_[next_++];
      std::string bytes = bytesAt(r.start, static_cast<size_t>(
                                               std::min<uint64_t>(r.end - r.start, kLongestRecord)));
      position = static_cast<double>(r.start);
      parse(bytes);
    }
    if (next_ >= records_.size() || failed_) {
      position = static_cast<double>(size_);
      return 1;
    }
    return 0;
  }

  void parse(std::string_view r) {
    // A record without a zero byte at offset 18 is dropped without being counted.
    if (r.size() < 19 + 112 || r[18] != 0) return;
    ByteCursor c(r, 113);
    uint8_t type = c.byte();
    c.skip(4);
    uint16_t time = c.u16();
    uint16_t date = c.u16();
    if (type != 2 && type != 9) return;
    if (c.remaining() < 50) return;
    NHR nhr{};
    // The time packs hours in the top five bits, minutes in the next six and halved seconds in the
    // low five: 0x6A2F gives 13:17:30; checkedTime turns an impossible value into 0.
    nhr.TIME = checkedTime(time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    // The date counts years from 1970 in the top seven bits, then four bits of month and five of
    // day: 0x3A6F gives 1999-03-15.
    nhr.DATE = checkedDate(1970 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
    // The seven strings start at offset 126, each a length byte and its bytes cut to kStringKeep;
    // the last two are read only to move past them.
    c = ByteCursor(r, 126);
    std::string subject = c.string(kStringKeep);
    std::string senderName = c.string(kStringKeep);
    std::string senderAddress = c.string(kStringKeep);
    std::string sectionName = c.string(kStringKeep);
    std::string forumName = c.string(kStringKeep);
    c.string(kStringKeep);
    c.string(kStringKeep);
    if (type == 2) {
      forumMessage(c, nhr, subject, senderName, senderAddress, sectionName, forumName);
    } else {
      mail(c, nhr, subject, senderName, senderAddress);
    }
  }

  void forumMessage(ByteCursor& c, NHR& nhr, const std::string& subject,
                    const std::string& senderName, const std::string& senderAddress,
                    const std::string& sectionName, const std::string& forumName) {
    const ImportSettings& s = sink_.settings();
    if (!s.forum) return sink_.countSkipped();
    setField(nhr.HEADING, subject);
    setField(nhr.S_NAME, senderName);
    setField(nhr.S_CISADRESS, senderAddress);
    setField(nhr.SEC_DESCRIPTION, sectionName);
    setField(nhr.FOR_DESCRIPTION, withoutCisPrefix(forumName));
    if (trimmed(nhr.FOR_DESCRIPTION).empty()) return sink_.countSkipped();
    if (!sink_.lookupTarget(nhr, 1).takes(s)) return sink_.countSkipped();
    c.skip(2);
    c.string(kStringKeep);
    nhr.SECTIONNUMBER = c.byte();
    c.skip(4);
    setField(nhr.R_NAME, c.string(kStringKeep));
    setField(nhr.R_CISADRESS, c.string(kStringKeep));
    c.skip(4);
    nhr.MSGNUMBER = c.u32();
    nhr.REFNUMBER = c.u32();
    c.skip(10);
    if (c.failed() || nhr.MSGNUMBER == 0 || nhr.MSGNUMBER >= kHighestMessageNumber ||
        (!s.reimport && sink_.alreadyImported(nhr.INTERNAL, nhr.MSGNUMBER)))
      return sink_.countSkipped();
    uint32_t length = c.u32();
    std::string text;
    // A length beyond the record's bytes, as in a record cut at kLongestRecord, leaves the text
    // empty while the message is still written.
    if (!c.failed() && length <= c.remaining()) text = ConvertCimText(1, c.take(length));
    if (!sink_.writeMessage(nhr, text)) failed_ = true;
  }

  void mail(ByteCursor& c, NHR& nhr, std::string subject, std::string senderName,
            std::string senderAddress) {
    const ImportSettings& s = sink_.settings();
    if (!s.mail) return sink_.countSkipped();
    setField(nhr.FOR_DESCRIPTION, sink_.ownerName().substr(0, 40));
    if (!sink_.lookupTarget(nhr, 2).takes(s)) return sink_.countSkipped();
    // Drops "Copy of:" with the character after it, nine in all.
    if (subject.compare(0, 8, "Copy of:") == 0) subject.erase(0, 9);
    setField(nhr.HEADING, subject);

    if (trimmed(senderAddress.c_str(), senderAddress.size()).empty()) {
      nhr.MAILTYPE = 2;
      senderName = sink_.ownerName().substr(0, 40);
      senderAddress = sink_.ownerAddress();
    } else {
      // A leading "INTERNET:" in any case is dropped; classifyMail works on a copy, whose result
      // replaces the address only for a mail classed as sent.
      if (upper1252(senderAddress.substr(0, 9)) == "INTERNET:") senderAddress.erase(0, 9);
      std::string receiver;
      std::string classified = senderAddress;
      nhr.MAILTYPE = sink_.classifyMail(classified, receiver);
      if (nhr.MAILTYPE == 2) {
        senderName = sink_.ownerName().substr(0, 40);
        senderAddress = classified;
      } else {
        cleanMailPerson(senderName, senderAddress);
      }
    }
    setField(nhr.S_NAME, senderName);
    setField(nhr.S_CISADRESS, senderAddress);

    c.skip(2);
    c.string(kStringKeep);
    size_t items = c.byte();
    c.skip(1);
    if (c.failed() || c.remaining() < 50) return;
    std::string lastItem;
    // Only the last item's second string, up to 60 characters, is kept, as the text to fall back
    // on.
    for (size_t i = 0; i < items && !c.failed(); ++i) {
      c.byte();
      c.u32();
      c.string(kStringKeep);
      lastItem = c.string(60);
      c.byte();
    }
    c.string(kStringKeep);
    c.skip(12);
    c.string(kStringKeep);
    c.string(kStringKeep);
    c.skip(3);
    if (c.failed() || c.remaining() < 20) return;
    size_t count = c.byte();
    c.skip(1);
    std::vector<MailReceiver> list;
    for (size_t i = 0; i < count && c.remaining() >= 20; ++i) {
      MailReceiver m{c.string(40), c.string(kStringKeep), "TO"};
      c.skip(3);
      if (!c.failed()) list.push_back(std::move(m));
    }
    if (c.failed()) return;
    nhr.MSGNUMBER = nhr.REFNUMBER = sink_.runCounter()++;
    uint32_t length = c.u32();
    std::string text = lastItem;
    // When the text length does not fit, the mail carries the last item's string, empty if there
    // were no items.
    if (!c.failed() && length <= c.remaining()) text = ConvertCimText(2, c.take(length));
    if (!postByReceivers(sink_, nhr, list, text, true)) failed_ = true;
  }

  struct Record {
    uint64_t start, end;
  };
  // recordStart_ holds this until the first marker is found, so bytes before it form no record.
  static constexpr uint64_t kNone = UINT64_MAX;

  ReadSink& sink_;
  std::string path_;
  std::ifstream in_;
  uint64_t size_ = 0;
  bool opened_ = false;
  bool cabinet_ = false;
  bool failed_ = false;
  std::vector<Record> records_;
  size_t next_ = 0;
  uint64_t scan_ = 0;
  uint64_t recordStart_ = kNone;
};

}  // namespace

std::unique_ptr<Reader> makeCabinetReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<CabinetReader>(sink, path);
}
}  // namespace qv::forum
