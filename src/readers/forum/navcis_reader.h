// The reader of NavCIS 1.6x and 1.7x tables (formats 10 and 11).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "import/reader_api.h"

namespace qv::forum {

// `format` tells the two versions apart: their texts break lines differently.
std::unique_ptr<Reader> makeNavCisReader(ReadSink& sink, const std::string& path, uint8_t format);

}  // namespace qv::forum
