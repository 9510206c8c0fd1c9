// The reader of OUI tables (format 31).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "import/reader_api.h"

namespace qv::forum {

std::unique_ptr<Reader> makeOuiReader(ReadSink& sink, const std::string& path);

}  // namespace qv::forum
