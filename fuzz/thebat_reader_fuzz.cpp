// Fuzz target: the TheBat message base reader on arbitrary bytes, read in slices and in one call.
#include <cstddef>
#include <cstdint>

#include "reader_fuzz_support.h"
#include "readers/internet/thebat_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every message takes a 48-byte header.
  qv::fuzz::readSlicedAndWhole([](qv::ReadSink& s) { return qv::makeTheBatReader(s, ""); }, data,
                               size, false, false, 48);
  return 0;
}
