// The reader of Gravity news files: articles cut where a complete article header begins.
#pragma once

#include <memory>
#include <string>

#include "readers/internet/reader_frame.h"

namespace qv {

std::unique_ptr<ReaderFrame> makeGravityReader(ReadSink& sink, const std::string& path);

}  // namespace qv
