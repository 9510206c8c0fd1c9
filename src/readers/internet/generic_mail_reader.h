// The reader of mailboxes cut at header blocks: Generic Mail Type 1, Becky Mail and Agent Mail.
#pragma once

#include <memory>
#include <string>

#include "readers/internet/reader_frame.h"

namespace qv {

// `format` is 26 (Generic Mail Type 1), 27 (Becky Mail) or 30 (Agent Mail).
std::unique_ptr<ReaderFrame> makeGenericMailReader(ReadSink& sink, const std::string& path,
                                                   int format);

}  // namespace qv
