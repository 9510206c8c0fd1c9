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
#include "reader_fuzz_support.h"
#include "readers/internet/eudora_reader.h"
#include "storage/text.h"

namespace {

// A directory of this process for the table of contents, removed after each input; the
// mailbox itself is read from memory.
std::filesystem::path workDirectory() {
  return std::filesystem::temp_directory_path() / ("eudora_fuzz_" + std::to_string(getpid()));
}

void readAll(const std::string& mailbox, qv::fuzz::FuzzSink& sink, const uint8_t* data,
             size_t size) {
  std::unique_ptr<qv::ReaderFrame> reader = qv::makeEudoraReader(sink, mailbox);
  qv::fuzz::readToEnd(*reader, data, size, true);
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
  qv::fuzz::FuzzSink sliced(1, false);
  qv::fuzz::FuzzSink whole(1u << 30, false);
  readAll(mailbox, sliced, data + used, size - used);
  readAll(mailbox, whole, data + used, size - used);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (sliced.texts != whole.texts || sliced.skipped != whole.skipped) std::abort();
  // Every message takes a separator line of its own.
  if ((whole.texts.size() + static_cast<size_t>(whole.skipped)) * 12 > size) std::abort();
  return 0;
}
