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
#include "reader_fuzz_support.h"
#include "readers/internet/dbx_reader.h"
#include "storage/text.h"

namespace {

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

void readAll(int format, qv::fuzz::FuzzSink& sink, const uint8_t* data, size_t size) {
  std::unique_ptr<qv::ReaderFrame> reader =
      qv::makeDbxReader(sink, "", format, std::make_unique<MemoryRandomSource>(data, size));
  qv::fuzz::readToEnd(*reader, data, size, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int format = data[0] & 1 ? 34 : 32;
  qv::fuzz::FuzzSink sliced(8, true);
  qv::fuzz::FuzzSink whole(1u << 30, true);
  readAll(format, sliced, data + 1, size - 1);
  readAll(format, whole, data + 1, size - 1);
  if (sliced.texts != whole.texts || sliced.skipped != whole.skipped) std::abort();
  // Every message starts at a first block of its own.
  if (whole.texts.size() + static_cast<size_t>(whole.skipped) > size) std::abort();
  return 0;
}
