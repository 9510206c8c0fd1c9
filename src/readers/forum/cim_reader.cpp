// The reader of the WinCIM, DOSCIM and CSNav filing cabinet files (.THD, .MSG, .PLX): one
// mail, one forum message or one forum thread per file, read whole in one call.
#include "readers/forum/cim_reader.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "databases/persons.h"
#include "import/reader_api.h"
#include "readers/forum/forum_text.h"
#include "storage/text.h"

namespace qv::forum {
namespace {


// Files that do not start with these seven bytes write nothing and are not counted.
constexpr std::string_view kSignature{"VIS000\x1A", 7};
constexpr size_t kStringKeep = 50;
constexpr uint32_t kHighestMessageNumber = 9000000;

using Receiver = MailReceiver;

class CimReader : public Reader {
 public:
  CimReader(ReadSink& sink, std::string path) : sink_(sink), path_(std::move(path)) {}

  // Converts the whole file in this one call and returns 1; a file that cannot be opened gives
  // position 0 and writes nothing.
  uint8_t step(uint8_t& status, double& position) override {
    status = kReaderContinue;
    std::ifstream in(path_, std::ios::binary);
    if (in) {
      bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      readFile();
    }
    position = static_cast<double>(bytes_.size());
    bytes_.clear();
    return 1;
  }

 private:
  void readFile() {
    ByteCursor c(bytes_);
    if (c.take(kSignature.size()) != kSignature) return;
    // The forum readers skip headerLength - 1 bytes after the type byte, so this length includes
    // that byte.
    uint16_t headerLength = c.u16();
    uint8_t type = c.byte();
    if (c.failed()) return;
    switch (type) {
      case 1:
        readMail(c);
        break;
      case 2:
        readForumMessage(c, headerLength);
        break;
      case 3:
        readThread(c, headerLength);
        break;
      default:
        break;
    }
  }

  // Each receiver is a name and an address cut to kStringKeep and four skipped bytes; one cut
  // short by the end of the bytes is not added.
  static void receivers(ByteCursor& c, size_t n, const char* kind, std::vector<Receiver>& out) {
    for (size_t i = 0; i < n && !c.failed(); ++i) {
      Receiver r{c.string(kStringKeep), c.string(kStringKeep), kind};
      c.skip(4);
      if (!c.failed()) out.push_back(std::move(r));
    }
  }

  void readMail(ByteCursor& c) {
    const ImportSettings& s = sink_.settings();
    if (!s.mail) return sink_.countSkipped();
    NHR nhr{};
    setField(nhr.FOR_DESCRIPTION, sink_.ownerName().substr(0, 40));
    if (!sink_.lookupTarget(nhr, 2).takes(s)) return sink_.countSkipped();

    c.skip(16);
    for (int i = 0; i < 4; ++i) c.string(kStringKeep);
    c.u16();
    // Six single bytes give seconds, minutes, hours, day, month and the year counted from 1970.
    int sec = c.byte(), min = c.byte(), hour = c.byte();
    int day = c.byte(), month = c.byte(), year = c.byte();
    nhr.TIME = checkedTime(hour, min, sec);
    nhr.DATE = checkedDate(1970 + year, month, day);
    c.skip(6);
    std::string subject = c.string(kStringKeep);
    std::string senderName = c.string(kStringKeep);
    std::string senderAddress = c.string(kStringKeep);
    std::vector<Receiver> list;
    // Receivers come in two TO lists, the first counted by a byte, the second by a 16-bit number.
    receivers(c, c.byte(), "TO", list);
    c.skip(2);
    receivers(c, c.u16(), "TO", list);
    c.u16();
    // A byte of 4 here makes the whole mail counted as skipped.
    if (c.byte() == 4 || c.failed()) return sink_.countSkipped();
    receivers(c, c.byte(), "CC", list);
    receivers(c, c.byte(), "BC", list);
    c.string(kStringKeep);
    c.skip(17);
    c.string(kStringKeep);
    size_t items = c.byte();
    for (size_t i = 0; i < items && !c.failed(); ++i) {
      c.skip(1);
      c.u32();
      c.string(kStringKeep);
      c.string(kStringKeep);
      c.skip(5);
      c.string(kStringKeep);
    }
    c.skip(1);
    receivers(c, c.u16(), "CC", list);
    receivers(c, c.u16(), "BC", list);
    if (c.failed()) return sink_.countSkipped();

    if (subject.compare(0, 8, "Copy of:") == 0) subject.erase(0, 9);
    setField(nhr.HEADING, subject);
    cleanMailPerson(senderName, senderAddress);
    std::string receiverAddress;
    // For a mail classed as sent (MAILTYPE 2) the owner's name, cut to 40 characters, replaces the
    // sender's.
    nhr.MAILTYPE = sink_.classifyMail(senderAddress, receiverAddress);
    bool sent = nhr.MAILTYPE == 2;
    if (sent) senderName = sink_.ownerName().substr(0, 40);
    setField(nhr.S_NAME, senderName);
    setField(nhr.S_CISADRESS, senderAddress);
    nhr.MSGNUMBER = nhr.REFNUMBER = sink_.runCounter()++;
    // The text is every byte after the last receiver list.
    std::string text = ConvertCimText(2, c.rest());

    // False keeps each receiver's own TO, CC or BC kind when a received mail has several.
    if (!postByReceivers(sink_, nhr, list, text, false)) failed_ = true;
  }

  // The forum check box, the forum name and its target lookup. False when nothing of the file
  // is taken.
  bool forumTarget(NHR& nhr, const std::string& forumName) {
    if (!sink_.settings().forum) return false;
    setField(nhr.FOR_DESCRIPTION, withoutCisPrefix(forumName));
    target_ = sink_.lookupTarget(nhr, 1);
    // Returns whether a database was found, not whether it takes the message; takesMessage checks
    // that for each message against target_, so each message of a file whose database refuses it
    // is counted skipped.
    return target_.found;
  }

  // Whether the message may be written: the database takes it, its number is one and it was
  // not imported before. Counts it as skipped when not.
  bool takesMessage(const NHR& nhr) {
    const ImportSettings& s = sink_.settings();
    if (!target_.takes(s) || nhr.MSGNUMBER == 0 || nhr.MSGNUMBER >= kHighestMessageNumber ||
        (!s.reimport && sink_.alreadyImported(nhr.INTERNAL, nhr.MSGNUMBER))) {
      sink_.countSkipped();
      return false;
    }
    return true;
  }

  void readForumMessage(ByteCursor& c, uint16_t headerLength) {
    if (!sink_.settings().forum) return;
    NHR nhr{};
    // Skips the rest of the header; a zero length skips nothing.
    c.skip(headerLength > 0 ? headerLength - 1u : 0u);
    uint16_t blockLength = c.u16();
    // The date, subject, sender and receiver are read through a cursor of their own; take fails c
    // when fewer than blockLength bytes remain. Forum messages get a date but no time, so TIME
    // stays 0.
    ByteCursor block(c.take(blockLength));
    block.skip(3);
    int day = block.byte(), month = block.byte(), year = block.byte();
    nhr.DATE = checkedDate(1970 + year, month, day);
    block.skip(6);
    setField(nhr.HEADING, block.string(kStringKeep));
    setField(nhr.S_NAME, block.string(kStringKeep));
    setField(nhr.S_CISADRESS, block.string(kStringKeep));
    block.skip(1);
    setField(nhr.R_NAME, block.string(kStringKeep));
    setField(nhr.R_CISADRESS, block.string(kStringKeep));
    c.skip(2);
    nhr.MSGNUMBER = c.u32();
    nhr.REFNUMBER = c.u32();
    c.skip(9);
    nhr.SECTIONNUMBER = c.byte();
    setField(nhr.SEC_DESCRIPTION, c.string(kStringKeep));
    std::string forumName = c.string(kStringKeep);
    c.skip(1);
    c.u32();
    c.u32();
    c.skip(c.byte());
    if (c.failed() || block.failed()) return sink_.countSkipped();
    if (!forumTarget(nhr, forumName) || !takesMessage(nhr)) return;
    write(nhr, ConvertCimText(1, c.rest()));
  }

  void readThread(ByteCursor& c, uint16_t headerLength) {
    if (!sink_.settings().forum) return;
    // The section, forum, section name and subject read here are copied into every message of the
    // thread.
    NHR file{};
    c.skip(headerLength > 0 ? headerLength - 1u : 0u);
    c.skip(2);
    file.SECTIONNUMBER = c.byte();
    std::string forumName = c.string(kStringKeep);
    c.u32();
    setField(file.SEC_DESCRIPTION, c.string(kStringKeep));
    c.skip(c.byte());
    c.u16();
    setField(file.HEADING, c.string(kStringKeep));
    c.skip(4);
    // A forum without a database ends the thread with nothing counted.
    if (c.failed() || !forumTarget(file, forumName)) return;
    // Each message is its numbers, date, sender, receiver and a text with a 16-bit length; the
    // loop runs until the bytes are used up or a write fails.
    while (c.remaining() > 0 && !failed_) {
      NHR nhr = file;
      c.skip(2);
      nhr.MSGNUMBER = c.u32();
      nhr.REFNUMBER = c.u32();
      c.skip(9);
      c.skip(3);
      int day = c.byte(), month = c.byte(), year = c.byte();
      nhr.DATE = checkedDate(1970 + year, month, day);
      c.skip(6);
      setField(nhr.S_NAME, c.string(kStringKeep));
      setField(nhr.S_CISADRESS, c.string(kStringKeep));
      setField(nhr.R_NAME, c.string(kStringKeep));
      setField(nhr.R_CISADRESS, c.string(kStringKeep));
      c.skip(1);
      uint16_t textLength = c.u16();
      std::string_view text = c.take(textLength);
      // A message cut off by the end of the file is not taken; those before it stay.
      if (c.failed()) return sink_.countSkipped();
      if (!takesMessage(nhr)) continue;
      write(nhr, ConvertCimText(1, text));
    }
  }

  void write(const NHR& nhr, const std::string& text) {
    // After one failed write, later messages of the same file are not written.
    if (!failed_ && !sink_.writeMessage(nhr, text)) failed_ = true;
  }

  ReadSink& sink_;
  std::string path_;
  std::string bytes_;
  TargetResult target_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Reader> makeCimReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<CimReader>(sink, path);
}
}  // namespace qv::forum
