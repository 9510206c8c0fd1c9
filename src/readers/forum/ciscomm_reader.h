// The reader of CISCOM tables (format 2).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "import/reader_api.h"

namespace qv::forum {

// Reads the forum table in a run into a forum database, else the mail table.
std::unique_ptr<Reader> makeCisCommReader(ReadSink& sink, const std::string& path);

}  // namespace qv::forum
