// Fuzz target: the reader of VirtualAccess, Agent News and Unix News files on arbitrary bytes,
// read in slices and in one call. The first byte chooses the format.
#include <cstddef>
#include <cstdint>

#include "reader_fuzz_support.h"
#include "readers/internet/virtual_access_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr int kFormats[] = {qv::source_format::kVirtualAccess,
                                     qv::source_format::kAgentNews, qv::source_format::kUnixNews};
  int format = kFormats[data[0] % 3];
  // Every message has a separator line of its own, at least "========" and its line end.
  qv::fuzz::readSlicedAndWhole(
      [format](qv::ReadSink& s) { return qv::makeVirtualAccessReader(s, "", format); }, data + 1,
      size - 1, true, true, 9, true);
  return 0;
}
