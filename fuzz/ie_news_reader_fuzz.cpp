// Fuzz target: the IE News and Outlook Express 4 News cache reader on arbitrary bytes, read in
// slices and in one call.
#include <cstddef>
#include <cstdint>

#include "reader_fuzz_support.h"
#include "readers/internet/ie_news_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every article has a header line and the empty line that ends its header.
  qv::fuzz::readSlicedAndWhole(
      [](qv::ReadSink& s) { return qv::makeIeNewsReader(s, "", qv::source_format::kIeNews); }, data,
      size, true, true, 5);
  return 0;
}
