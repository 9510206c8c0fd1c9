// Fuzz target: the Outlook Express 5 store reader (mail and news) on arbitrary bytes. Each input is
// read twice, in small slices and in one call, which must give the same messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "import/reader_api.h"
#include "readers/internet/dbx_reader.h"
#include "storage/text.h"

namespace {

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
    if ((kind != 2 && kind != 3) || qv::trimmed(nhr.FOR_DESCRIPTION).empty()) std::abort();
    return {true, 1, true, kind};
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
    if (n > 0) std::memcpy(buffer, data_ + offset_, n);
    offset_ += n;
    return static_cast<long>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// The same bytes for the chains' reads at any offset.
class MemoryRandomSource : public qv::RandomAccessSource {
 public:
  MemoryRandomSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool open() override { return true; }
  uint64_t size() const override { return size_; }
  bool readAt(uint64_t offset, char* buffer, size_t count) override {
    if (offset > size_ || count > size_ - offset) std::abort();  // the reader checks first
    if (count > 0) std::memcpy(buffer, data_ + offset, count);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

void readAll(int format, FuzzSink& sink, const uint8_t* data, size_t size) {
  std::unique_ptr<qv::ReaderFrame> reader =
      qv::makeDbxReader(sink, "", format, std::make_unique<MemoryRandomSource>(data, size));
  reader->useSource(std::make_unique<MemorySource>(data, size));
  uint8_t status = qv::kReaderStart;
  double position = 0;
  if (reader->step(status, position) != 0) return;
  size_t calls = 0;
  while (reader->step(status, position) == 0) {
    if (++calls > size + 2) std::abort();
    if (position > static_cast<double>(size)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int format = data[0] & 1 ? 34 : 32;
  FuzzSink sliced(8);
  FuzzSink whole(1u << 30);
  readAll(format, sliced, data + 1, size - 1);
  readAll(format, whole, data + 1, size - 1);
  if (sliced.texts != whole.texts || sliced.skipped != whole.skipped) std::abort();
  // Every message starts at a first block of its own.
  if (whole.texts.size() + static_cast<size_t>(whole.skipped) > size) std::abort();
  return 0;
}
