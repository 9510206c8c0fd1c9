// The reader of "From " separated files: Winvn news spools, and the Generic Mail Type 2 and
// Poco Mail mailboxes that share its cutting.
#pragma once

#include <memory>
#include <string>

#include "readers/internet/reader_frame.h"

namespace qv {

// `format` is 37 (Winvn, news articles), 35 (Generic Mail Type 2) or 39 (Poco Mail).
std::unique_ptr<ReaderFrame> makeWinvnReader(ReadSink& sink, const std::string& path, int format);

}  // namespace qv
