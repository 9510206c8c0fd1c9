// The reader of files cut at separator lines: VirtualAccess message files (forum messages, mail
// and newsgroup articles side by side, forum messages under title lines), and the saved
// newsgroup articles of Agent News and Unix News.
#pragma once

#include <memory>
#include <string>

#include "import/format_numbers.h"
#include "readers/internet/reader_frame.h"

namespace qv {

// `format` is one of the three above. The reader posts one message on its first call of a file,
// two on the second, and so on up to the speed setting's slice.
std::unique_ptr<ReaderFrame> makeVirtualAccessReader(ReadSink& sink, const std::string& path,
                                                     int format);

}  // namespace qv
