// Fuzz target: the Netscape News reader on arbitrary bytes, read in slices and in one call.
#include <cstddef>
#include <cstdint>

#include "reader_fuzz_support.h"
#include "readers/internet/netscape_news_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every article starts at a header name and its colon.
  qv::fuzz::readSlicedAndWhole([](qv::ReadSink& s) { return qv::makeNetscapeNewsReader(s, ""); },
                               data, size, true, true, 5);
  return 0;
}
