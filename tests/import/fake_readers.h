// Readers that the import tests put over a format's reader while a test runs, and a sink that
// takes nothing, for the dispatch alone.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "import/reader_api.h"
#include "storage/records.h"
#include "storage/text.h"

namespace qv::test {

// A reader over a script: each call takes one message (a target database name) and writes it,
// numbered on from the messages of the files before, as a forum message (a newsgroup message when
// the run imports newsgroups), or returns 1 when none is left. A call with status 171 reads without
// writing, and the pass after it starts again from the first message. It reads `format` while
// it lives; the table's reader comes back afterwards.
class ScriptedFormat {
 public:
  struct State {
    std::vector<std::string> messages;
    std::vector<int> calls;
    uint8_t kind = Reader::kKindNotApplicable;
    uint32_t written = 0;  // message numbers run on across files
  };

  ScriptedFormat(uint8_t format, std::vector<std::string> messages, bool registered = true,
                 uint8_t kind = Reader::kKindNotApplicable)
      : state_(std::make_shared<State>()) {
    state_->messages = std::move(messages);
    state_->kind = kind;
    std::shared_ptr<State> st = state_;
    ReaderFactory factory;
    if (registered)
      factory = [st](ReadSink& sink, const std::string&) {
        return std::unique_ptr<Reader>(new ScriptReader(sink, st));
      };
    override_ = std::make_unique<ReaderOverride>(format, std::move(factory));
  }
  ScriptedFormat(const ScriptedFormat&) = delete;
  ScriptedFormat& operator=(const ScriptedFormat&) = delete;

  const std::vector<int>& calls() const { return state_->calls; }
  // The next run reads the same message numbers again.
  void restart() { state_->written = 0; }

 private:
  class ScriptReader : public Reader {
   public:
    ScriptReader(ReadSink& sink, std::shared_ptr<State> st) : sink_(sink), st_(std::move(st)) {}
    uint8_t step(uint8_t& status, double& position) override {
      st_->calls.push_back(status);
      if (lastStatus_ == kReaderFirstPass && status != kReaderFirstPass) next_ = 0;
      lastStatus_ = status;
      if (next_ >= st_->messages.size()) return 1;
      const std::string& target = st_->messages[next_++];
      position = static_cast<double>(next_);
      if (status == kReaderFirstPass) return 0;
      NHR nhr{};
      std::memset(&nhr, ' ', sizeof nhr);
      nhr.MSGNUMBER = 1000 + ++st_->written;
      nhr.REFNUMBER = 0;
      nhr.SECTIONNUMBER = 1;
      nhr.DATE = 80000;
      nhr.TIME = 0;
      nhr.DUMMY = 0;
      nhr.MAILTYPE = 0;
      nhr.IMPDATE = nhr.IMPTIME = 0;
      nhr.INTERNAL = 0;
      setField(nhr.FOR_DESCRIPTION, target);
      setField(nhr.SEC_DESCRIPTION, "General");
      setField(nhr.HEADING, "Subject " + std::to_string(next_));
      setField(nhr.S_NAME, "Sender");
      setField(nhr.S_CISADRESS, "70000,1");
      setField(nhr.R_NAME, "All");
      setField(nhr.R_CISADRESS, "");
      uint8_t kind = sink_.settings().news ? 3 : 1;
      // A newsgroup message is known by its Message-ID, which posting looks up.
      if (kind == 3)
        sink_.addIdString("<" + std::to_string(nhr.MSGNUMBER) + "@fake>", nhr.MSGNUMBER);
      TargetResult t = sink_.lookupTarget(nhr, kind);
      if (t.takes(sink_.settings()))
        sink_.writeMessage(nhr, "Text of message " + std::to_string(next_) + "\r\n");
      else
        sink_.countSkipped();
      return 0;
    }
    uint8_t fileKind() override { return st_->kind; }

   private:
    ReadSink& sink_;
    std::shared_ptr<State> st_;
    size_t next_ = 0;
    int lastStatus_ = -1;
  };

  std::shared_ptr<State> state_;
  std::unique_ptr<ReaderOverride> override_;
};

// A sink that finds no target and keeps nothing.
class NullSink : public ReadSink {
 public:
  explicit NullSink(Session& s) : s_(s) {}
  Session& session() override { return s_; }
  const ImportSettings& settings() const override { return settings_; }
  uint32_t& runCounter() override { return counter_; }
  TargetResult lookupTarget(NHR&, uint8_t) override { return {}; }
  bool alreadyImported(uint32_t, uint32_t) override { return false; }
  bool writeMessage(const NHR&, std::string_view) override { return true; }
  bool addReceiver(uint32_t, std::string_view, std::string_view, std::string_view) override {
    return true;
  }
  void countSkipped() override { ++skipped; }
  uint32_t sliceSize() const override { return 50; }
  void addIdString(std::string_view, uint32_t) override {}
  bool knowsDatabase(std::string_view) override { return false; }
  uint8_t classifyMail(std::string&, std::string&) override { return 1; }
  std::string ownerName() override { return {}; }
  std::string ownerAddress() override { return {}; }
  void splitCompuServeAddress(std::string_view, std::string&, std::string&) override {}

  int skipped = 0;

 private:
  Session& s_;
  ImportSettings settings_;
  uint32_t counter_ = 0;
};

}  // namespace qv::test
