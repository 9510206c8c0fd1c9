// Address export: the person set by filter and the entries of each address format.
#include "export/address_export.h"

#include <set>

#include "export/copy_msg.h"
#include "export/export_format.h"
#include "storage/dates.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

// Text entries collect in buffer_ until it holds at least this many bytes, and only then are they
// written.
constexpr size_t kBufferSize = 10000;
constexpr const char* kNoAddresses = "No addresses passed filter.";
constexpr const char* kWarningTitle = " Warning!";
constexpr const char* kExportTitle = " Address export";
constexpr const char* kAborted = "Address export aborted.";
constexpr const char* kAbortTitle = " Warning";

constexpr const char* kDateErrorTitle = "Date range filter error";
constexpr const char* kFromDateInvalid =
    "A valid From-date must be entered to apply a date range filter.";
constexpr const char* kToDateInvalid =
    "A valid To-date must be entered to apply a date range filter.";
constexpr const char* kNegativeRange = "A negative date range cannot be allowed.";

// Both bounds are strict, so 1965-01-01 and 2099-01-01 themselves are rejected.
bool validDate(int32_t d) {
  return d > dateFromYmd(1965, 1, 1) && d < dateFromYmd(2099, 1, 1);
}

AddressPerson personOf(const Person& p) {
  return {p.PERSONID, trimmed(p.FIRSTNAME), trimmed(p.LASTNAME), trimmed(p.ADDRESS)};
}

// Keyed read by PERSONID; returns false and leaves `out` unchanged when the person is missing.
bool readPerson(Session& s, uint32_t id, AddressPerson& out) {
  StoreFile& f = *s.file(kPerson);
  f.clear();
  f.rec<Person>().PERSONID = id;
  if (f.get(Person::PersonKey) != kStoreOk) return false;
  out = personOf(f.rec<Person>());
  return true;
}

// The sender and receiver of message `number`, when it exists.
void addPersonsOf(Session& s, uint32_t number, std::set<uint32_t>& out) {
  // Mail databases keep the sender and receiver in the mail file keyed by MAILID, other types in
  // the message number file. A zero id is skipped, and the set drops duplicates.
  if (s.dbType == kDbMail) {
    StoreFile& f = *s.file(kMail);
    f.clear();
    f.rec<Mail>().MAILID = number;
    if (f.get(Mail::IdKey) != kStoreOk) return;
    for (uint32_t id : {f.rec<Mail>().FROMID, f.rec<Mail>().TOID})
      if (id) out.insert(id);
  } else {
    StoreFile& f = *s.file(kMsgNmbr);
    f.clear();
    f.rec<MsgNmbr>().MSGNUMBER = number;
    if (f.get(MsgNmbr::IdKey) != kStoreOk) return;
    for (uint32_t id : {f.rec<MsgNmbr>().FROMID, f.rec<MsgNmbr>().TOID})
      if (id) out.insert(id);
  }
}

}  // namespace

// The checks run in order, so only the first problem is reported: a valid from-date with a to-date
// of 2100-01-01 gives 2.
int checkDateRange(Session& s, int32_t fromDate, int32_t toDate) {
  int failure = 0;
  if (!validDate(fromDate))
    failure = 1;
  else if (!validDate(toDate))
    failure = 2;
  else if (toDate < fromDate)
    failure = 3;
  if (failure) {
    // Index 0 is never shown, since the message appears only for a nonzero failure.
    const char* texts[] = {"", kFromDateInvalid, kToDateInvalid, kNegativeRange};
    s.message(texts[failure], kDateErrorTitle);
  }
  return failure;
}

std::vector<AddressFormatChoice> addressFormatsFor(uint8_t dbType) {
  switch (dbType) {
    case kDbForum:
      return {{"OzWin II", kAddrOzWin}, {"TAPCIS", kAddrTapcis}};
    case kDbMail:
      return {{"Eudora", kAddrEudora},
              {"OzWin II", kAddrOzWin},
              {"TAPCIS", kAddrTapcis},
              {"Generic Mail", kAddrGeneric},
              {"dBase III", kAddrDbase}};
    case kDbNewsgroup:
      // Newsgroups use the generic format under another label.
      return {{"Unix News", kAddrGeneric}};
    default:
      return {};
  }
}

uint8_t defaultAddressFormat(uint8_t dbType) {
  return dbType == kDbNewsgroup ? kAddrGeneric : kAddrTapcis;
}

std::string defaultAddressFileName(uint8_t format) {
  // kAddrOzWin gives ".Ab", kAddrDbase gives ".Dbf", and every other format gives ".Txt".
  return format == kAddrOzWin ? "Address.Ab" : format == kAddrDbase ? "Address.Dbf" : "Address.Txt";
}

// Only the first comma changes: "12345,678" becomes "12345.678@" followed by the domain.
std::string internetAddress(const std::string& address) {
  if (address.find('@') != std::string::npos) return address;
  std::string out = address;
  const size_t comma = out.find(',');
  if (comma != std::string::npos) out[comma] = '.';
  return out + "@" + kServiceMailDomain;
}

std::string addressEntry(const AddressPerson& p, uint8_t format) {
  // Both parts joined by a space, otherwise whichever one is not empty.
  const std::string name = !p.first.empty() && !p.last.empty() ? p.first + " " + p.last
                           : p.first.empty()                   ? p.last
                                                               : p.first;
  // An address that contains '@' gets the "INTERNET:" prefix in the formats that use
  // tapcisAddress.
  const bool internet = p.address.find('@') != std::string::npos;
  const std::string tapcisAddress = internet ? "INTERNET:" + p.address : p.address;
  switch (format) {
    case kAddrTapcis:
      if (p.address.empty()) return {};
      // Only this format is converted with ansiToOem. For example "Ann Lee 12345,67|" followed by
      // CRLF.
      return ansiToOem(name + " " + tapcisAddress + "|") + "\r\n";
    case kAddrEudora:
    case kAddrGeneric: {
      const std::string a = internetAddress(p.address);
      std::string part;
      // The quoted full name is used only when both parts are present; a first name alone is
      // dropped and only the address remains.
      if (!p.first.empty() && !p.last.empty())
        part = "\"" + p.first + " " + p.last + "\" " + a;
      else if (!p.last.empty())
        part = p.last + " " + a;
      else
        part = a;
      return (format == kAddrEudora ? "alias " : "") + part + "\r\n";
    }
    case kAddrOzWin: {
      if (p.address.empty()) return {};
      // Each string is cut to 255 bytes so its length fits the single leading byte; the entry is
      // length, name, length, address, then two zero bytes.
      const std::string n = name.substr(0, 255), a = tapcisAddress.substr(0, 255);
      std::string out;
      out += static_cast<char>(n.size());
      out += n;
      out += static_cast<char>(a.size());
      out += a;
      out += std::string(2, '\0');
      return out;
    }
    default:
      return {};
  }
}

CopyAddress::CopyAddress(Session& s) : s_(s) {}

// Covers an export left before finish: the text file is closed if still open, and the three store
// files are closed only if start opened them.
CopyAddress::~CopyAddress() {
  if (f_) std::fclose(f_);
  if (open_) OP_CLOSE(s_, kOpClose, {kPerson, kSIndex, s_.dbType == kDbMail ? kMail : kMsgNmbr});
}

CopyAddress::Result CopyAddress::start(const AddressExportOptions& options) {
  o_ = options;
  const int msgFile = s_.dbType == kDbMail ? kMail : kMsgNmbr;
  OP_CLOSE(s_, kOpOpenShared, {kPerson, kSIndex, msgFile});
  open_ = true;
  StoreFile& per = *s_.file(kPerson);
  // With no persons, start returns kEnd without creating an output file, and total() is 0.
  if (per.records() == 0) return kEnd;

  // Without a filter, every person is taken in NameKey order.
  if (!o_.topicFilter && !o_.dateFilter) {
    per.clear();
    if (per.set(Person::NameKey) == kStoreOk)
      while (per.next() == kStoreOk) ids_.push_back(+per.rec<Person>().PERSONID);
  } else {
    std::set<uint32_t> topicSet, dateSet;
    if (o_.topicFilter) {
      StoreFile& sin = *s_.file(kSIndex);
      std::vector<uint32_t> numbers;
      sin.clear();
      // ID is set to the topic and MSGNUMBER to UINT32_MAX before positioning; the loop then keeps
      // reading while ID still equals the topic.
      sin.rec<SIndex>().ID = o_.topicId;
      sin.rec<SIndex>().MSGNUMBER = UINT32_MAX;
      if (sin.setFromBuffer(SIndex::IdKey) == kStoreOk)
        while (sin.next() == kStoreOk && sin.rec<SIndex>().ID == o_.topicId)
          numbers.push_back(+sin.rec<SIndex>().MSGNUMBER);
      // The numbers are collected first, and the persons are looked up only after the scan ends.
      for (uint32_t n : numbers) addPersonsOf(s_, n, topicSet);
    }
    if (o_.dateFilter) {
      StoreFile& m = *s_.file(msgFile);
      std::vector<uint32_t> numbers;
      m.clear();
      // The whole message file is scanned first, because addPersonsOf reads the same file by key
      // and would move its position if called inside this loop.
      if (m.set(-1) == kStoreOk)
        while (m.next() == kStoreOk) {
          const bool mail = s_.dbType == kDbMail;
          const int32_t d = mail ? m.rec<Mail>().DATE : m.rec<MsgNmbr>().DATE;
          // The range is inclusive at both ends.
          if (d >= o_.fromDate && d <= o_.toDate)
            numbers.push_back(mail ? +m.rec<Mail>().MAILID : +m.rec<MsgNmbr>().MSGNUMBER);
        }
      for (uint32_t n : numbers) addPersonsOf(s_, n, dateSet);
    }
    std::set<uint32_t> chosen;
    // With both filters a person must appear in both sets.
    if (o_.topicFilter && o_.dateFilter) {
      for (uint32_t id : topicSet)
        if (dateSet.count(id)) chosen.insert(id);
    } else {
      chosen = o_.topicFilter ? topicSet : dateSet;
    }
    // Persons that no longer exist are left out.
    AddressPerson p;
    // std::set gives id order, so a filtered export comes out in id order while an unfiltered one
    // comes out in name order.
    for (uint32_t id : chosen)
      if (readPerson(s_, id, p)) ids_.push_back(id);
    // No output file has been created yet when this message is shown.
    if (ids_.empty()) {
      s_.message(kNoAddresses, kWarningTitle);
      return kFailed;
    }
  }

  const std::string name = o_.fileName.empty() ? defaultAddressFileName(o_.format) : o_.fileName;
  // For example, with an empty directory and file name in text format the path is tempDir +
  // "/Address.Txt".
  path_ = (o_.dir.empty() ? s_.tempDir : o_.dir) + "/" + name;
  if (o_.format == kAddrDbase) {
    int y, m, d;
    // The date goes into the dBase header; 2000-01-01 is used when the session has no today
    // function.
    ymdFromDate(s_.today ? s_.today() : dateFromYmd(2000, 1, 1), y, m, d);
    dbf_ = std::make_unique<DbaseWriter>();
    if (!dbf_->create(path_, exportTableColumns(kDBA), false, y, m, d)) {
      dbf_.reset();
      return kFailed;
    }
  } else {
    f_ = std::fopen(path_.c_str(), "wb");
    if (!f_) return kFailed;
  }
  // ids_ can be empty here only in the unfiltered case; finish then completes an empty file and
  // start returns kEnd.
  return ids_.empty() ? (finish() ? kEnd : kFailed) : kMore;
}

bool CopyAddress::writeBuffer() {
  if (buffer_.empty()) return true;
  // The buffer is cleared even when the write fails, so those entries are not written again later.
  const bool ok = std::fwrite(buffer_.data(), 1, buffer_.size(), f_) == buffer_.size();
  buffer_.clear();
  return ok;
}

CopyAddress::Result CopyAddress::next() {
  if (at_ >= ids_.size()) return kEnd;
  AddressPerson p;
  const uint32_t id = ids_[at_++];
  bool ok = true;
  // A person deleted since start is skipped without error but still counts in total().
  if (readPerson(s_, id, p)) {
    if (dbf_) {
      dbf_->setNumber(0, p.id);
      dbf_->set(1, p.last);
      dbf_->set(2, p.first);
      dbf_->set(3,
                p.address.find('@') != std::string::npos ? p.address : internetAddress(p.address));
      ok = dbf_->append();
    } else {
      buffer_ += addressEntry(p, o_.format);
      // The flush happens only between whole entries, so every write holds complete entries.
      if (buffer_.size() >= kBufferSize) ok = writeBuffer();
    }
  }
  // On failure the message is shown and finish closes the file, keeping the entries written
  // before.
  if (!ok) {
    s_.message(dbf_ ? dbf_->errorText() : "The address file " + path_ + " cannot be written.",
               kExportTitle);
    finish();
    return kFailed;
  }
  if (at_ < ids_.size()) return kMore;
  if (!finish()) return kFailed;
  // The count is ids_.size(), which includes persons that were skipped in next.
  s_.message(std::to_string(ids_.size()) + " addresses written to file.", kExportTitle,
             Icon::kInformation);
  return kEnd;
}

bool CopyAddress::finish() {
  bool ok = true;
  if (f_) {
    ok = writeBuffer();
    // The file is closed even when the last write failed; ok is false if either step failed.
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
  }
  if (dbf_) {
    ok = dbf_->finish() && ok;
    dbf_.reset();
  }
  return ok;
}

void CopyAddress::abort() {
  // The entries made so far are written whole: a file cut inside an entry would be useless
  // to the program that reads it.
  finish();
  s_.message(kAborted, kAbortTitle);
}

int runCopyAddress(Session& s, const AddressExportOptions& options) {
  CopyAddress job(s);
  CopyAddress::Result r = job.start(options);
  while (r == CopyAddress::kMore) r = job.next();
  // Returns the size of the person set, not the number of entries actually written.
  return r == CopyAddress::kFailed ? -1 : job.total();
}

}  // namespace qv
