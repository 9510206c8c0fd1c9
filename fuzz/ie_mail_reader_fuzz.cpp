// Fuzz target: the IE Mail reader on arbitrary bytes, read in slices and in one call.
#include <cstddef>
#include <cstdint>

#include "reader_fuzz_support.h"
#include "readers/internet/mbx_mail_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every message follows a 7F 00 7F mark of its own.
  qv::fuzz::readSlicedAndWhole([](qv::ReadSink& s) { return qv::makeMbxMailReader(s, "", 8); },
                               data, size, false, true, 3);
  return 0;
}
