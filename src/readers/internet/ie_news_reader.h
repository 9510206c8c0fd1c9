// The reader of IE News and Outlook Express 4 News cache files (.NCH): articles behind binary
// record heads that carry their overview, ended by their "Lines:" count, NUL padding or the
// next article.
#pragma once

#include <memory>
#include <string>

#include "import/format_numbers.h"
#include "readers/internet/reader_frame.h"

namespace qv {

// The byte that opens a record head; the Message-ID's "<" stands 22 bytes after it, where the
// overview fields begin.
inline constexpr uint8_t kNewsRecordHeadMark = 0xBC;
inline constexpr size_t kNewsRecordHeadSize = 22;

std::unique_ptr<ReaderFrame> makeIeNewsReader(ReadSink& sink, const std::string& path, int format);

}  // namespace qv
