// Fuzz target: the AOL and CompuServe 2000 container reader on arbitrary bytes, read in slices
// and in one call, with a day-first short date form.
#include <cstddef>
#include <cstdint>

#include "reader_fuzz_support.h"
#include "readers/internet/aol_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qv::LocaleFormats locale = [] {
    qv::LocaleFormats f = qv::LocaleFormats::iso();
    f.shortDate = "%d/%m/%Y";
    return f;
  }();
  // Every message has a header record of 16 bytes.
  qv::fuzz::readSlicedAndWhole(
      [](qv::ReadSink& s) { return qv::makeAolReader(s, "", qv::source_format::kAol, locale); },
      data, size, false, true, 16);
  return 0;
}
