// Fuzz target: every mailbox and news reader built on the reader frame, on arbitrary bytes.
// Each input is read twice, in small slices and in one call, which must give the same messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "import/reader_api.h"
#include "readers/internet/generic_mail_reader.h"
#include "readers/internet/gravity_reader.h"
#include "readers/internet/mbx_mail_reader.h"
#include "readers/internet/mime.h"
#include "readers/internet/netscape_news_reader.h"
#include "readers/internet/reader_frame.h"
#include "readers/internet/winvn_reader.h"
#include "storage/text.h"

namespace {

constexpr uint8_t kFormats[] = {8, 21, 22, 23, 26, 27, 29, 30, 35, 37, 39};

class FuzzSink : public qv::ReadSink {
 public:
  explicit FuzzSink(uint32_t slice) : slice_(slice) {
    settings_.mail = true;
    settings_.news = true;
  }
  std::vector<std::string> texts;
  int skipped = 0;

  qv::Session& session() override { std::abort(); }
  const qv::ImportSettings& settings() const override { return settings_; }
  uint32_t& runCounter() override { return counter_; }
  qv::TargetResult lookupTarget(qv::NHR& nhr, uint8_t kind) override {
    if (kind != 2 && kind != 3) std::abort();
    if (qv::trimmed(nhr.FOR_DESCRIPTION).empty()) std::abort();
    qv::TargetResult r;
    r.found = true;
    r.id = 1;
    r.allowImport = true;
    r.forumType = kind;
    return r;
  }
  bool alreadyImported(uint32_t, uint32_t) override { return false; }
  bool writeMessage(const qv::NHR&, std::string_view text) override {
    if (text.size() > qv::kMaxTextLength) std::abort();
    texts.emplace_back(text);
    return true;
  }
  bool addReceiver(uint32_t, std::string_view, std::string_view, std::string_view) override {
    return true;
  }
  void countSkipped() override { ++skipped; }
  uint32_t sliceSize() const override { return slice_; }
  void addIdString(std::string_view id, uint32_t) override {
    if (id.size() > 60) std::abort();
  }
  bool knowsDatabase(std::string_view) override { return false; }
  uint8_t classifyMail(std::string&, std::string&) override { return 1; }
  std::string ownerName() override { return "Owner"; }
  std::string ownerAddress() override { return "owner@example.org"; }
  void splitCompuServeAddress(std::string_view, std::string&, std::string&) override {}

 private:
  qv::ImportSettings settings_;
  uint32_t counter_ = 1;
  uint32_t slice_;
};

class MemorySource : public qv::BlockSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool open() override {
    offset_ = 0;
    return true;
  }
  uint64_t size() const override { return size_; }
  long read(char* buffer, size_t count) override {
    size_t n = std::min(count, size_ - offset_);
    std::memcpy(buffer, data_ + offset_, n);
    offset_ += n;
    return static_cast<long>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

std::unique_ptr<qv::ReaderFrame> readerOf(uint8_t format, qv::ReadSink& sink) {
  switch (format) {
    case 21:
      return qv::makeNetscapeNewsReader(sink, "");
    case 29:
      return qv::makeGravityReader(sink, "");
    case 26:
    case 27:
    case 30:
      return qv::makeGenericMailReader(sink, "", format);
    case 35:
    case 37:
    case 39:
      return qv::makeWinvnReader(sink, "", format);
    default:
      return qv::makeMbxMailReader(sink, "", format);
  }
}

// Reads the bytes with the reader of `format`; aborts when the reader does not end in time.
void readAll(uint8_t format, FuzzSink& sink, const uint8_t* data, size_t size) {
  std::unique_ptr<qv::ReaderFrame> reader = readerOf(format, sink);
  reader->useSource(std::make_unique<MemorySource>(data, size));
  uint8_t status = qv::kReaderStart;
  double position = 0;
  if (reader->step(status, position) != 0) std::abort();
  size_t calls = 0;
  while (reader->step(status, position) == 0) {
    if (++calls > size + 2) std::abort();
    if (position > static_cast<double>(size)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t format = kFormats[data[0] % sizeof(kFormats)];
  FuzzSink sliced(8);
  FuzzSink whole(1u << 30);
  readAll(format, sliced, data + 1, size - 1);
  readAll(format, whole, data + 1, size - 1);
  if (sliced.texts != whole.texts || sliced.skipped != whole.skipped) std::abort();
  if (whole.texts.size() + static_cast<size_t>(whole.skipped) > size) std::abort();
  return 0;
}
