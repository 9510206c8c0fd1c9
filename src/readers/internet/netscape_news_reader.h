// The reader of Netscape News folder files (.SNM): articles found by their first header line
// and ended by their "Lines:" count, NUL padding or the next article.
#pragma once

#include <memory>
#include <string>

#include "readers/internet/reader_frame.h"

namespace qv {

std::unique_ptr<ReaderFrame> makeNetscapeNewsReader(ReadSink& sink, const std::string& path);

}  // namespace qv
