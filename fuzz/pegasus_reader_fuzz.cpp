// Fuzz target: the Pegasus mail folder reader on arbitrary bytes, read in slices and in one call.
#include <cstddef>
#include <cstdint>

#include "reader_fuzz_support.h"
#include "readers/internet/pegasus_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::readSlicedAndWhole([](qv::ReadSink& s) { return qv::makePegasusReader(s, ""); }, data,
                               size, false, true, 1);
  return 0;
}
