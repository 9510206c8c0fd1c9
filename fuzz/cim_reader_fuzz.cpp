// Fuzz target: the WinCIM, DOSCIM and CSNav file reader on arbitrary bytes, as a mail, forum
// message or thread file.
#include <cstddef>
#include <cstdint>

#include "forum_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qv::fuzz::writeInput("INPUT.THD", data, size);
  qv::fuzz::ForumSink sink;
  // The whole file is read in one call.
  qv::fuzz::readRegistered(17, sink, path, qv::kReaderStart, 0);
  // A receiver entry, the smallest thing a message is posted for, takes 6 bytes.
  if ((sink.written + sink.skipped) * 6 > size + 6) std::abort();
  return 0;
}
