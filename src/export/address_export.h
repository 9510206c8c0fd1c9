// Address export: the persons of the current database written as an address book for another
// program (CopyAddress), with the optional topic and date filters.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "storage/dbase_table.h"

namespace qv {

class Session;

// The Internet mail domain of the CompuServe service.
inline constexpr const char* kServiceMailDomain = "compuserve.com";

enum AddressFormat : uint8_t {
  kAddrTapcis = 1,
  kAddrEudora = 2,
  kAddrGeneric = 3,  // "Generic Mail", and "Unix News" for newsgroups
  kAddrOzWin = 4,
  kAddrDbase = 5,
};

struct AddressFormatChoice {
  const char* name;
  uint8_t number;
};
// The formats offered in a database of `dbType`, in list order, and the default.
std::vector<AddressFormatChoice> addressFormatsFor(uint8_t dbType);
uint8_t defaultAddressFormat(uint8_t dbType);
// "Address.Txt", "Address.Ab" or "Address.Dbf".
std::string defaultAddressFileName(uint8_t format);

struct AddressPerson {
  uint32_t id = 0;
  std::string first, last, address;
};

// A CompuServe identifier in Internet form: the first "," becomes "." and the service's mail
// domain follows "@". An address with "@" stays as it is.
std::string internetAddress(const std::string& address);
// The bytes of one person's entry in `format` 1-4 (with its line end where the format has one);
// empty when the format skips the person (a blank address in formats 1 and 4).
std::string addressEntry(const AddressPerson& p, uint8_t format);

struct AddressExportOptions {
  uint8_t format = kAddrTapcis;
  bool topicFilter = false;
  uint32_t topicId = 0;
  bool dateFilter = false;
  int32_t fromDate = 0, toDate = 0;
  std::string fileName;  // without directory; empty: the format's default
  std::string dir;       // empty: the session's temporary directory
};

// The date range check of the export windows: 0 when valid, else 1 from-date invalid, 2
// to-date invalid, 3 negative range; the message (title "Date range filter error") is shown.
int checkDateRange(Session& s, int32_t fromDate, int32_t toDate);

// CopyAddress as a job of one person per tick, for its progress window.
class CopyAddress {
 public:
  enum Result { kMore, kEnd, kFailed };

  explicit CopyAddress(Session& s);
  ~CopyAddress();
  CopyAddress(const CopyAddress&) = delete;
  CopyAddress& operator=(const CopyAddress&) = delete;

  // Collects the persons and creates the output. kEnd without output when the database has no
  // persons; kFailed when the file cannot be made, or after "No addresses passed filter."
  Result start(const AddressExportOptions& options);
  // Writes one person; kEnd after the last, then the count message is shown and the file is
  // complete.
  Result next();
  // "Abort": the entries written so far stay complete in the file; the abort message is shown.
  void abort();

  int total() const { return static_cast<int>(ids_.size()); }
  int done() const { return static_cast<int>(at_); }
  const std::string& path() const { return path_; }

 private:
  bool finish();
  bool writeBuffer();

  Session& s_;
  AddressExportOptions o_;
  std::vector<uint32_t> ids_;
  size_t at_ = 0;
  std::string path_;
  std::FILE* f_ = nullptr;
  std::string buffer_;
  std::unique_ptr<DbaseWriter> dbf_;
  bool open_ = false;
};

// Runs the whole export at once (the command-line tool). Returns the number of persons in the
// set, or -1 when it failed.
int runCopyAddress(Session& s, const AddressExportOptions& options);

}  // namespace qv
