// Fuzz target: the Outlook Mail reader with an automation client whose answers are the input,
// one per line, in the order the reader asks; once they run out every call fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "reader_fuzz_support.h"
#include "readers/internet/outlook_reader.h"

namespace {

class ScriptedClient : public qv::AutomationClient {
 public:
  explicit ScriptedClient(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  std::string registryValue(const std::string&) override { return "Outlook.Application.9"; }
  std::string create(const std::string&) override { return next(); }
  std::string get(const std::string&) override {
    if (++calls_ > 10000000) std::abort();  // the reader keeps asking without end
    return next();
  }
  void release(const std::string&) override {}

 private:
  std::string next() {
    return at_ < answers_.size() ? answers_[at_++] : std::string(qv::kGetPropertyFailed);
  }
  std::vector<std::string> answers_;
  size_t at_ = 0;
  size_t calls_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> answers(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      answers.emplace_back();
    else
      answers.back().push_back(static_cast<char>(data[i]));
  }
  auto session = std::make_shared<qv::OutlookSession>(std::make_unique<ScriptedClient>(answers));
  if (session->open() != qv::OutlookStatus::kOk) return 0;
  std::vector<std::string> chosen;
  for (const auto& f : session->folders()) chosen.push_back(f.info.key());
  if (session->keep(chosen) != qv::OutlookStatus::kOk) return 0;
  for (const std::string& key : chosen) {
    qv::fuzz::FuzzSink sink(400, false);
    auto reader = qv::makeOutlookReader(sink, "\\" + key, session, nullptr);
    uint8_t status = qv::kReaderStart;
    double position = 0;
    size_t steps = 0;
    while (reader->step(status, position) == 0)
      if (++steps > 1000000) std::abort();
  }
  return 0;
}
