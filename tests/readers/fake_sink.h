// A stand-in for the import run's side of the readers: it takes every message, records what is
// written, skipped and looked up, and drives a reader through its calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/reader_api.h"
#include "readers/internet/mime.h"
#include "storage/text.h"

namespace qv::testing {

class FakeSink : public ReadSink {
 public:
  struct Written {
    NHR nhr;
    std::string text;
    std::string subject() const { return trimmed(nhr.HEADING); }
    std::string sender() const { return trimmed(nhr.S_CISADRESS); }
    std::string group() const { return trimmed(nhr.FOR_DESCRIPTION); }
  };

  std::vector<Written> written;
  int skipped = 0;
  uint32_t counter = 250000;
  uint32_t slice = 400;
  ImportSettings importSettings;
  std::set<std::string> refused;  // upper-cased names whose database takes no imports
  std::vector<std::pair<std::string, uint8_t>> lookups;
  std::vector<std::pair<std::string, uint32_t>> ids;
  std::string databaseName = "Home Mail";
  std::string owner = "owner@home.example";
  bool failWrites = false;

  FakeSink() {
    importSettings.mail = true;
    importSettings.news = true;
  }

  Session& session() override {
    ADD_FAILURE() << "a reader asked for the session";
    std::abort();
  }
  const ImportSettings& settings() const override { return importSettings; }
  uint32_t& runCounter() override { return counter; }
  TargetResult lookupTarget(NHR& nhr, uint8_t kind) override {
    std::string name = trimmed(nhr.FOR_DESCRIPTION);
    lookups.emplace_back(name, kind);
    uint32_t& id = ids_[upper1252(name)];
    if (id == 0) id = 1000 + static_cast<uint32_t>(ids_.size());
    nhr.INTERNAL = id;
    if (kind == 3) {
      nhr.SECTIONNUMBER = id;
      setField(nhr.SEC_DESCRIPTION, name);
    }
    TargetResult result;
    result.found = true;
    result.id = id;
    result.allowImport = refused.count(upper1252(name)) == 0;
    result.forumType = kind;
    return result;
  }
  bool alreadyImported(uint32_t, uint32_t) override { return false; }
  bool writeMessage(const NHR& nhr, std::string_view text) override {
    if (failWrites) return false;
    written.push_back({nhr, std::string(text)});
    return true;
  }
  struct Receiver {
    uint32_t mailId;
    std::string name, address, type;
  };
  std::vector<Receiver> receivers;
  bool addReceiver(uint32_t mailId, std::string_view name, std::string_view address,
                   std::string_view type) override {
    receivers.push_back({mailId, std::string(name), std::string(address), std::string(type)});
    return true;
  }
  void countSkipped() override { ++skipped; }
  uint32_t sliceSize() const override { return slice; }

  struct Kept {
    uint32_t database, id;
    std::string envelope, bytes;
  };
  std::vector<Kept> originals;
  void keepOriginal(uint32_t database, uint32_t id, std::string_view envelope,
                    std::string_view bytes) override {
    originals.push_back({database, id, std::string(envelope), std::string(bytes)});
  }
  std::string scratchDirectory() override { return ::testing::TempDir(); }

  void addIdString(std::string_view idString, uint32_t number) override {
    ids.emplace_back(std::string(idString), number);
  }
  bool knowsDatabase(std::string_view name) override { return ids_.count(upper1252(name)) != 0; }
  uint8_t classifyMail(std::string& sender, std::string& receiver) override {
    sender = lowerText(sender);
    receiver = lowerText(receiver);
    if (sender == owner) return 2;
    receiver = owner;
    return 1;
  }
  std::string ownerName() override { return databaseName; }
  std::string ownerAddress() override { return owner; }
  void splitCompuServeAddress(std::string_view value, std::string& address,
                              std::string& name) override {
    address = std::string(value);
    name.clear();
  }

  std::vector<std::string> subjects() const {
    std::vector<std::string> out;
    for (const Written& w : written) out.push_back(w.subject());
    return out;
  }

 private:
  std::map<std::string, uint32_t> ids_;
};

// How a reader was driven through one file.
struct ReadRun {
  int calls = 0;       // calls with status 99
  bool ended = false;  // a call reported the end of the file
  double position = 0;
};

// Starts `reader` and calls it until it reports the end of the file (at most `maxCalls` times,
// so that a reader that never ends fails the test instead of hanging it).
inline ReadRun readToEnd(Reader& reader, int maxCalls = 100000) {
  ReadRun run;
  uint8_t status = kReaderStart;
  if (reader.step(status, run.position) != 0) {
    run.ended = true;
    return run;
  }
  status = kReaderContinue;
  while (run.calls < maxCalls) {
    ++run.calls;
    if (reader.step(status, run.position) != 0) {
      run.ended = true;
      break;
    }
  }
  return run;
}

// The reader registered for `format`, reading `path` for `sink`.
inline std::unique_ptr<Reader> registeredReader(uint8_t format, FakeSink& sink,
                                                const std::string& path) {
  ReaderFactory factory = readerFor(format);
  if (!factory) return nullptr;
  return factory(sink, path);
}

// Reads the whole file at `path` with the reader of `format` into `sink`.
inline ReadRun readFile(uint8_t format, FakeSink& sink, const std::string& path) {
  std::unique_ptr<Reader> reader = registeredReader(format, sink, path);
  if (!reader) {
    ADD_FAILURE() << "no reader for format " << int(format);
    return {};
  }
  return readToEnd(*reader);
}

inline std::string testData(const std::string& name) {
  return std::string(QV_TEST_DATA) + "/readers/" + name;
}

inline std::string corpus(const std::string& relative) {
  return std::string(QV_CORPORA) + "/" + relative;
}

}  // namespace qv::testing
