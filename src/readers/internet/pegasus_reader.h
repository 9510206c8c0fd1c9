// The reader of Pegasus mail folders (.PMM): messages ended by Ctrl-Z after a line end.
#pragma once

#include <memory>
#include <string>

#include "readers/internet/reader_frame.h"

namespace qv {

std::unique_ptr<ReaderFrame> makePegasusReader(ReadSink& sink, const std::string& path);

}  // namespace qv
