// Fuzz target: the Outlook Express 5 Mail store reader on arbitrary bytes, read in slices and in
// one call.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "reader_fuzz_support.h"
#include "readers/internet/dbx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every message starts at a first block of its own.
  qv::fuzz::readSlicedAndWhole(
      [data, size](qv::ReadSink& s) {
        return qv::makeDbxReader(s, "", 32,
                                 std::make_unique<qv::fuzz::MemoryRandomSource>(data, size));
      },
      data, size, false, false, 1);
  return 0;
}
