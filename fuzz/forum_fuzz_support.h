// What the forum readers' fuzz targets share: a run that takes every message and checks what a
// reader hands it, the input written as the file the reader opens, and the reading loop with
// its bounds.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "import/reader_api.h"
#include "storage/records.h"
#include "storage/text.h"

namespace qv::fuzz {

class ForumSink : public ReadSink {
 public:
  ForumSink() {
    settings_.mail = settings_.forum = settings_.news = true;
    settings_.unattended = true;
  }
  Session& session() override { std::abort(); }
  const ImportSettings& settings() const override { return settings_; }
  uint32_t& runCounter() override { return counter_; }
  TargetResult lookupTarget(NHR& nhr, uint8_t kind) override {
    // A database without a name would be made for a message that names none.
    if (trimmed(nhr.FOR_DESCRIPTION).empty() || kind < 1 || kind > 3) std::abort();
    nhr.INTERNAL = 7;
    return {true, 7, true, kind};
  }
  bool alreadyImported(uint32_t, uint32_t number) override { return number % 5 == 0; }
  bool writeMessage(const NHR& nhr, std::string_view text) override {
    if (text.size() > kMaxTextLength) std::abort();
    if (nhr.INTERNAL != 7 || nhr.DATE < 0 || nhr.TIME < 0) std::abort();
    ++written;
    return true;
  }
  bool addReceiver(uint32_t, std::string_view name, std::string_view, std::string_view) override {
    if (name.size() > 40) std::abort();
    return true;
  }
  void countSkipped() override { ++skipped; }
  uint32_t sliceSize() const override { return 3; }
  std::string databaseName(uint32_t) override { return "Chosen"; }
  void addIdString(std::string_view id, uint32_t) override {
    if (id.size() > 60) std::abort();
  }
  bool knowsDatabase(std::string_view) override { return false; }
  uint8_t classifyMail(std::string& sender, std::string& receiver) override {
    if (sender.size() % 2) {
      sender = ownerAddress();
      return 2;
    }
    receiver = ownerAddress();
    return 1;
  }
  std::string ownerName() override { return "Owner"; }
  std::string ownerAddress() override { return "owner@example.org"; }
  void splitCompuServeAddress(std::string_view, std::string&, std::string&) override {}

  ImportSettings settings_;
  size_t written = 0;
  size_t skipped = 0;

 private:
  uint32_t counter_ = 1;
};

// A directory of this process for the files the targets write.
inline std::filesystem::path fuzzDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("qv_forum_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

inline std::string writeInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = (fuzzDir() / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// Reads `path` with the registered reader of `format` for `sink`, from `start` (199, or 171 for
// the two-pass reader) to the end; aborts when the reader calls more often than `maxCalls`.
inline void readRegistered(uint8_t format, ForumSink& sink, const std::string& path,
                           uint8_t start, size_t maxCalls) {
  ReaderFactory factory = readerFor(format);
  if (!factory) std::abort();
  std::unique_ptr<Reader> reader = factory(sink, path);
  uint8_t status = start;
  double position = 0;
  size_t calls = 0;
  while (reader->step(status, position) == 0) {
    if (status == kReaderStart) std::abort();
    if (++calls > maxCalls) std::abort();
  }
}

}  // namespace qv::fuzz
