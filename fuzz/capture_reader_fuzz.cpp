// Fuzz target: the capture text readers of every format, GoldenCompass included, as forum and as
// mail runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "reader_fuzz_support.h"
#include "readers/capture/capture_reader.h"
#include "readers/capture/golden_compass_reader.h"
#include "runtime/headless_runtime.h"
#include "storage/session.h"

namespace {

// A run that takes every message and checks what the reader writes.
class Sink : public qv::ReadSink {
 public:
  // Tests the capture readers from the ReadSink side: Sink answers each reader request with fixed
  // values and aborts when a lookup or a written message breaks a rule. Each input is written to
  // one file in a per-process directory. It is then read with CaptureReader for each listed format
  // and with GoldenCompassReader, once as a mail run and once as a forum run, each with a new Sink
  // on one shared Session. For CaptureReader, the step count and the final position are also
  // bounded by the input size.
  explicit Sink(qv::Session& s) : session_(s) {}
  qv::Session& session() override { return session_; }
  const qv::ImportSettings& settings() const override { return settings_; }
  uint32_t& runCounter() override { return counter_; }
  // Mail runs must ask for kind 2 and forum runs for kind 1; every lookup succeeds with target 7,
  // which is also written into INTERNAL.
  qv::TargetResult lookupTarget(qv::NHR& nhr, uint8_t kind) override {
    // A database without a name would be made for a message that names none.
    if (qv::trimmed(nhr.FOR_DESCRIPTION).empty()) std::abort();
    if (kind != (settings_.mail ? 2 : 1)) std::abort();
    nhr.INTERNAL = 7;
    return {true, 7, true, kind};
  }
  // Every message number divisible by 5 counts as already imported, so skipped messages are part
  // of every run.
  bool alreadyImported(uint32_t, uint32_t number) override { return number % 5 == 0; }
  // Each written message must have text of at most 64000 bytes, a forum number from 1 to 8999999,
  // no negative date or time, and a mail type of 1 or 2.
  bool writeMessage(const qv::NHR& nhr, std::string_view text) override {
    if (text.size() > 64000) std::abort();
    if (settings_.forum && (nhr.MSGNUMBER == 0 || nhr.MSGNUMBER >= 9000000)) std::abort();
    if (nhr.DATE < 0 || nhr.TIME < 0) std::abort();
    if (settings_.mail && nhr.MAILTYPE != 1 && nhr.MAILTYPE != 2) std::abort();
    return true;
  }
  bool addReceiver(uint32_t, std::string_view, std::string_view, std::string_view) override {
    return true;
  }
  void countSkipped() override {}
  uint32_t sliceSize() const override { return 3; }
  std::string databaseName(uint32_t) override { return "Forum"; }
  void addIdString(std::string_view, uint32_t) override {}
  bool knowsDatabase(std::string_view) override { return false; }
  // An odd-length sender is replaced by the owner address and typed 2; otherwise the receiver is
  // replaced and typed 1, the only two types writeMessage accepts.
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

  // Public so that each run can set mail or forum before its reader is built.
  qv::ImportSettings settings_;
  // Handed out by reference through runCounter, starting at 1 for each Sink.
  uint32_t counter_ = 1;

 private:
  qv::Session& session_;
};

}  // namespace

// The directory, runtime and Session are made once per process and shared by every input; the
// comma expression creates the directory before the Session is built on it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qv_capture_fuzz_" + std::to_string(getpid()));
  static qv::HeadlessRuntime runtime;
  static qv::Session session((std::filesystem::create_directories(dir), dir.string()), runtime);
  // Each input overwrites the same file, truncating what the previous one left.
  const std::string path = (dir / "input.txt").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  constexpr uint8_t kFormats[] = {1, 12, 13, 14, 15, 19, 25};
  for (uint8_t format : kFormats) {
    for (bool mail : {false, true}) {
      Sink sink(session);
      sink.settings_.mail = mail;
      sink.settings_.forum = !mail;
      qv::capture::CaptureReader reader(sink, format, path);
      uint8_t status = qv::kReaderStart;
      double position = 0;
      // The first step starts from kReaderStart; a nonzero result there skips this format and run
      // kind.
      if (reader.step(status, position) != 0) continue;
      // Each call reads at least one line, so the file ends within its size in calls.
      size_t calls = 0;
      // At most size + 2 further calls are allowed; more calls, or a final position past the file
      // size, abort.
      while (reader.step(status, position) == 0)
        if (++calls > size + 2) std::abort();
      if (position > static_cast<double>(size)) std::abort();
    }
  }
  for (bool mail : {false, true}) {
    Sink sink(session);
    sink.settings_.mail = mail;
    sink.settings_.forum = !mail;
    qv::capture::GoldenCompassReader reader(sink, path);
    qv::fuzz::readToEnd(reader, data, size, false);
  }
  return 0;
}
