// Fuzz target: the Eudora mailbox reader with a table of contents built from the input. The
// first byte chooses whether a table is written and how many offsets (four bytes each) follow
// for it; the rest is the mailbox. Each input is read in small slices and in one call, which
// must give the same messages.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/reader_api.h"
#include "readers/internet/eudora_reader.h"
#include "storage/text.h"

namespace {

class FuzzSink : public qv::ReadSink {
 public:
  explicit FuzzSink(uint32_t slice) : slice_(slice) { settings_.mail = true; }
  std::vector<std::string> texts;
  int skipped = 0;

  qv::Session& session() override { std::abort(); }
  const qv::ImportSettings& settings() const override { return settings_; }
  uint32_t& runCounter() override { return counter_; }
  qv::TargetResult lookupTarget(qv::NHR& nhr, uint8_t kind) override {
    if (kind != 2 || qv::trimmed(nhr.FOR_DESCRIPTION).empty()) std::abort();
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
  void addIdString(std::string_view, uint32_t) override {}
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

// A directory of this process for the table of contents, removed after each input; the
// mailbox itself is read from memory.
std::filesystem::path workDirectory() {
  return std::filesystem::temp_directory_path() / ("eudora_fuzz_" + std::to_string(getpid()));
}

void readAll(const std::string& mailbox, FuzzSink& sink, const uint8_t* data, size_t size) {
  std::unique_ptr<qv::ReaderFrame> reader = qv::makeEudoraReader(sink, mailbox);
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
  const std::filesystem::path dir = workDirectory();
  std::filesystem::create_directories(dir);
  std::string mailbox = (dir / "IN.MBX").string();
  std::filesystem::path toc = dir / "in.toc";
  size_t count = data[0] & 0x7F;
  size_t used = 1;
  if (data[0] & 0x80) {
    count = std::min(count, (size - 1) / 4);
    std::string table(qv::kEudoraTocHeaderSize, '\0');
    for (size_t i = 0; i < count; ++i) {
      std::string entry(qv::kEudoraTocEntrySize, '\0');
      std::memcpy(entry.data(), data + 1 + 4 * i, 4);
      table += entry;
    }
    used += 4 * count;
    std::ofstream(toc, std::ios::binary).write(table.data(), std::streamsize(table.size()));
  }
  FuzzSink sliced(1);
  FuzzSink whole(1u << 30);
  readAll(mailbox, sliced, data + used, size - used);
  readAll(mailbox, whole, data + used, size - used);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (sliced.texts != whole.texts || sliced.skipped != whole.skipped) std::abort();
  // Every message takes a separator line of its own.
  if ((whole.texts.size() + static_cast<size_t>(whole.skipped)) * 12 > size) std::abort();
  return 0;
}
