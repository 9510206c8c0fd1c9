// The reader of the CompuServe 3 and 4 filing cabinet (format 3).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "import/reader_api.h"

namespace qv::forum {

// Started with the first-pass status; its fileKind() is 0 for a file that is not a cabinet.
std::unique_ptr<Reader> makeCabinetReader(ReadSink& sink, const std::string& path);

}  // namespace qv::forum
