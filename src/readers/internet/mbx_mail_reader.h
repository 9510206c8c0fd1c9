// The reader of IE Mail, Outlook Express 4 Mail and Netscape Mail files: messages begin after
// a start mark (7F 00 7F, or "From - ") at any position, and their header at the first
// From, Date, To or Subject after it.
#pragma once

#include <memory>
#include <string>

#include "readers/internet/reader_frame.h"

namespace qv {

// `format` is 8 (IE Mail), 23 (Outlook Express 4 Mail) or 22 (Netscape Mail).
std::unique_ptr<ReaderFrame> makeMbxMailReader(ReadSink& sink, const std::string& path, int format);

}  // namespace qv
