// Fuzz target: the TheBat message base reader on arbitrary bytes. Each input is read twice, in
// small slices and in one call, which must give the same messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "import/reader_api.h"
#include "reader_fuzz_support.h"
#include "readers/internet/thebat_reader.h"
#include "storage/text.h"

namespace {

void readAll(qv::fuzz::FuzzSink& sink, const uint8_t* data, size_t size) {
  std::unique_ptr<qv::ReaderFrame> reader = qv::makeTheBatReader(sink, "");
  qv::fuzz::readToEnd(*reader, data, size, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzSink sliced(8, false);
  qv::fuzz::FuzzSink whole(1u << 30, false);
  readAll(sliced, data, size);
  readAll(whole, data, size);
  if (sliced.texts != whole.texts || sliced.skipped != whole.skipped) std::abort();
  // Every message takes a 48-byte header.
  if ((whole.texts.size() + static_cast<size_t>(whole.skipped)) * 48 > size) std::abort();
  return 0;
}
