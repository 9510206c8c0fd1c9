// What the readers' fuzz targets share: a run that takes every message and checks what a reader
// hands it, a source that reads the input bytes, and the reading loop with its bounds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "import/reader_api.h"
#include "readers/internet/dbx_reader.h"
#include "readers/internet/reader_frame.h"
#include "storage/text.h"

namespace qv::fuzz {

// Takes every mail (and every news article when `news`); aborts on what no reader may hand
// over: another kind, a record without its database name, an overlong text or ID string.
class FuzzSink : public ReadSink {
 public:
  FuzzSink(uint32_t slice, bool news, bool forum = false) : slice_(slice) {
    settings_.mail = true;
    settings_.news = news;
    settings_.forum = forum;
  }
  std::vector<std::string> texts;
  int skipped = 0;

  Session& session() override { std::abort(); }
  const ImportSettings& settings() const override { return settings_; }
  uint32_t& runCounter() override { return counter_; }
  TargetResult lookupTarget(NHR& nhr, uint8_t kind) override {
    if (kind != 2 && !(kind == 3 && settings_.news) && !(kind == 1 && settings_.forum))
      std::abort();
    if (trimmed(nhr.FOR_DESCRIPTION).empty()) std::abort();
    return {true, 1, true, kind};
  }
  bool alreadyImported(uint32_t, uint32_t) override { return false; }
  bool writeMessage(const NHR&, std::string_view text) override {
    if (text.size() > kMaxTextLength) std::abort();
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
  ImportSettings settings_;
  uint32_t counter_ = 1;
  uint32_t slice_;
};

// The input bytes as the file a reader reads.
class MemorySource : public BlockSource {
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

// The same bytes for the block chains' reads at any offset; aborts on a read the reader did not
// check against the size first.
class MemoryRandomSource : public RandomAccessSource {
 public:
  MemoryRandomSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool open() override { return true; }
  uint64_t size() const override { return size_; }
  bool readAt(uint64_t offset, char* buffer, size_t count) override {
    if (offset > size_ || count > size_ - offset) std::abort();
    if (count > 0) std::memcpy(buffer, data_ + offset, count);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Reads `size` bytes from memory to the end; aborts when the reader calls more often than the
// input has bytes, or reports a position past its end. `mustStart`: the start may not fail.
inline void readToEnd(ReaderFrame& reader, const uint8_t* data, size_t size, bool mustStart) {
  reader.useSource(std::make_unique<MemorySource>(data, size));
  uint8_t status = kReaderStart;
  double position = 0;
  if (reader.step(status, position) != 0) {
    if (mustStart) std::abort();
    return;
  }
  size_t calls = 0;
  while (reader.step(status, position) == 0) {
    if (++calls > size + 2) std::abort();
    if (position > static_cast<double>(size)) std::abort();
  }
}

// Makes the reader a target checks, over the given sink.
using MakeReader = std::function<std::unique_ptr<ReaderFrame>(ReadSink&)>;

// The check every reader target makes: the input is read twice, in slices of one message and
// in one call, which must give the same messages and the same skipped count; and no more
// messages may come out than the input can hold when each takes `bytesPerMessage` bytes.
// `news`, `forum`: the reader may hand over news articles, forum messages. `mustStart`: the
// start may not fail.
inline void readSlicedAndWhole(const MakeReader& make, const uint8_t* data, size_t size, bool news,
                               bool mustStart, size_t bytesPerMessage = 1, bool forum = false) {
  FuzzSink sliced(1, news, forum);
  FuzzSink whole(1u << 30, news, forum);
  std::unique_ptr<ReaderFrame> a = make(sliced);
  readToEnd(*a, data, size, mustStart);
  std::unique_ptr<ReaderFrame> b = make(whole);
  readToEnd(*b, data, size, mustStart);
  if (sliced.texts != whole.texts || sliced.skipped != whole.skipped) std::abort();
  if ((whole.texts.size() + static_cast<size_t>(whole.skipped)) * bytesPerMessage > size)
    std::abort();
}

}  // namespace qv::fuzz
