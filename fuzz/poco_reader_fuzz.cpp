// Fuzz target: the Poco Mail reader on arbitrary bytes, read in slices and in one call.
#include <cstddef>
#include <cstdint>

#include "reader_fuzz_support.h"
#include "readers/internet/winvn_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every message has a "From " separator of its own.
  qv::fuzz::readSlicedAndWhole([](qv::ReadSink& s) { return qv::makeWinvnReader(s, "", 39); }, data,
                               size, false, true, 5);
  return 0;
}
