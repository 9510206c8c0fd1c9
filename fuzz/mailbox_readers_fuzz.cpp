// Fuzz target: every mailbox and news reader built on the reader frame, on arbitrary bytes.
// Each input is read twice, in small slices and in one call, which must give the same messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "import/reader_api.h"
#include "reader_fuzz_support.h"
#include "readers/internet/generic_mail_reader.h"
#include "readers/internet/gravity_reader.h"
#include "readers/internet/mbx_mail_reader.h"
#include "readers/internet/mime.h"
#include "readers/internet/netscape_news_reader.h"
#include "readers/internet/reader_frame.h"
#include "readers/internet/winvn_reader.h"
#include "storage/text.h"

namespace {

constexpr uint8_t kFormats[] = {8, 21, 22, 23, 26, 27, 29, 30, 35, 37, 39};

std::unique_ptr<qv::ReaderFrame> readerOf(uint8_t format, qv::ReadSink& sink) {
  switch (format) {
    case 21:
      return qv::makeNetscapeNewsReader(sink, "");
    case 29:
      return qv::makeGravityReader(sink, "");
    case 26:
    case 27:
    case 30:
      return qv::makeGenericMailReader(sink, "", format);
    case 35:
    case 37:
    case 39:
      return qv::makeWinvnReader(sink, "", format);
    default:
      return qv::makeMbxMailReader(sink, "", format);
  }
}

// Reads the bytes with the reader of `format`; aborts when the reader does not end in time.
void readAll(uint8_t format, qv::fuzz::FuzzSink& sink, const uint8_t* data, size_t size) {
  std::unique_ptr<qv::ReaderFrame> reader = readerOf(format, sink);
  qv::fuzz::readToEnd(*reader, data, size, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t format = kFormats[data[0] % sizeof(kFormats)];
  qv::fuzz::FuzzSink sliced(8, true);
  qv::fuzz::FuzzSink whole(1u << 30, true);
  readAll(format, sliced, data + 1, size - 1);
  readAll(format, whole, data + 1, size - 1);
  if (sliced.texts != whole.texts || sliced.skipped != whole.skipped) std::abort();
  if (whole.texts.size() + static_cast<size_t>(whole.skipped) > size) std::abort();
  return 0;
}
