// The reading phase of an import run.
#include "import/read_phase.h"

#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/originals.h"
#include "storage/text.h"

namespace qv {
namespace {

// The row that `sliceSize()` passes to `SpeedVal`.
constexpr int kImportSpeedRow = 30;

}  // namespace

ReadPhase::ReadPhase(Session& s, const ImportSettings& settings)
    : s_(s), settings_(settings), counter_(s), catalogue_(s), temp_(s), log_(s) {}

// `cancel()` does nothing once reading has finished. The temporary file and the log are closed
// either way.
ReadPhase::~ReadPhase() {
  cancel();
  temp_.close();
  log_.close();
}

// The run counter is taken first so the catalogue can draw identifiers from it. When the temporary
// file cannot be recreated, the counter is released again and reading does not start.
bool ReadPhase::begin() {
  if (!counter_.take()) return false;
  // New databases met while reading take their identifiers from the run counter too: the
  // stored counter is behind it until the end of reading, so NextNr would hand out numbers
  // that readers hand out as well.
  catalogue_.setIdSource([this] { return counter_.draw(); });
  catalogue_.load();
  if (!temp_.recreate()) {
    counter_.release();
    return false;
  }
  log_.open();
  owner_.load(s_, settings_.mailDatabase);
  converted_ = skipped_ = 0;
  reading_ = true;
  return true;
}

// The counter is written back before the keys are built. A key failure returns false even when the
// write-back succeeded, and a failed write-back still lets the keys be built.
bool ReadPhase::finishReading() {
  reading_ = false;
  if (originals_) originals_->close();
  const bool counterOk = counter_.writeBack();
  catalogue_.setIdSource({});
  if (!temp_.buildKeys()) return false;
  return counterOk;
}

bool ReadPhase::keepReceiving() {
  return catalogue_.dropUnreceived();
}

// Works only while reading. It flushes the temporary file without building keys, and releases the
// counter without writing it back.
void ReadPhase::cancel() {
  if (!reading_) return;
  reading_ = false;
  if (originals_) originals_->close();
  temp_.flush();
  catalogue_.setIdSource({});
  counter_.release();
}

TargetResult ReadPhase::lookupTarget(NHR& nhr, uint8_t kind) {
  return catalogue_.lookup(nhr, kind);
}

bool ReadPhase::alreadyImported(uint32_t database, uint32_t msgNumber) {
  return log_.contains(database, msgNumber);
}

bool ReadPhase::writeMessage(const NHR& nhr, std::string_view text) {
  if (!temp_.appendMessage(nhr, text)) return false;
  ++converted_;
  return true;
}

bool ReadPhase::addReceiver(uint32_t mailId, std::string_view name, std::string_view address,
                            std::string_view recipType) {
  return temp_.appendReceiver(mailId, name, address, recipType);
}

void ReadPhase::keepOriginal(uint32_t database, uint32_t mailId, std::string_view envelope,
                             std::string_view bytes) {
  // The store is reopened whenever the database changes. When no catalogue entry has the
  // identifier, the store stays closed and `put` is skipped.
  if (!originals_ || originalsDb_ != database) {
    originals_ = std::make_unique<OriginalsStore>();
    originalsDb_ = database;
    for (const CatalogueEntry& e : catalogue_.entries()) {
      if (e.id != database) continue;
      // For example, `dirNumber` 7 gives the directory `dbTopDir` + "/F7".
      std::string dir = s_.dbTopDir + "/F" + std::to_string(e.dirNumber);
      originals_->open(OriginalsStore::pathIn(dir), true);
      break;
    }
  }
  // An original that cannot be kept leaves the message as every reader has always stored it.
  if (originals_->isOpen()) originals_->put(mailId, envelope, bytes);
}

uint32_t ReadPhase::sliceSize() const {
  const int32_t n = SpeedVal(s_, 3, kImportSpeedRow);
  // A speed value of zero or below still yields slices of one record.
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

void ReadPhase::addIdString(std::string_view idString, uint32_t number) {
  temp_.appendIdString(idString, number);
}

bool ReadPhase::knowsDatabase(std::string_view name) {
  return catalogue_.find(name);
}

uint8_t ReadPhase::classifyMail(std::string& senderAddress, std::string& receiverAddress) {
  return static_cast<uint8_t>(owner_.classify(senderAddress, receiverAddress));
}

std::string ReadPhase::ownerName() {
  return owner_.dbName();
}

std::string ReadPhase::ownerAddress() {
  return owner_.DEFADDRESS();
}

void ReadPhase::splitCompuServeAddress(std::string_view value, std::string& address,
                                       std::string& name) {
  // "Name <address>" is how Internet correspondents reach these formats most often.
  const std::string v(trimRight(value));
  // The last '<' is used. `"Name" <addr>` gives the address `CleanMailAddress("addr")` and the
  // name `Name`, with spaces trimmed and quotes stripped. Empty brackets such as "<>" fail the
  // `close > open + 1` test and fall through to `SplitInternetForm`.
  const size_t open = v.rfind('<');
  const size_t close = open == std::string::npos ? open : v.find('>', open);
  if (close != std::string::npos && close > open + 1) {
    address = CleanMailAddress(v.substr(open + 1, close - open - 1));
    std::string n(trimRight(v.substr(0, open)));
    n.erase(0, std::min(n.find_first_not_of(' '), n.size()));
    if (n.size() >= 2 && n.front() == '"' && n.back() == '"') n = n.substr(1, n.size() - 2);
    name = n;
    return;
  }
  const NameAddress r = SplitInternetForm(v, kCisMail);
  address = CleanMailAddress(r.address);
  name = r.name;
}

}  // namespace qv
