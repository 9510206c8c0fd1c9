// Fuzz target: the CompuServe 3 and 4 filing cabinet reader on arbitrary bytes, both passes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "forum_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qv::fuzz::writeInput("FCABINET.DAT", data, size);
  qv::fuzz::ForumSink sink;
  std::unique_ptr<qv::Reader> reader = qv::readerFor(3)(sink, path);
  uint8_t status = qv::kReaderFirstPass;
  double position = 0;
  // The first pass scans a tenth of the file per call.
  size_t calls = 0;
  while (reader->step(status, position) == 0)
    if (++calls > 12) std::abort();
  if (reader->fileKind() == 0) return 0;
  // The second pass takes ten records a call, each at least 121 bytes long.
  status = qv::kReaderContinue;
  calls = 0;
  while (reader->step(status, position) == 0)
    if (++calls > size / 1210 + 2) std::abort();
  if (position > static_cast<double>(size)) std::abort();
  return 0;
}
