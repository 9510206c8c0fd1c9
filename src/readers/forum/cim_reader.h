// The reader of the WinCIM, DOSCIM and CSNav files (formats 17, 5 and 4, read alike).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "import/reader_api.h"

namespace qv::forum {

// Reads one mail, forum message or thread file whole in its first call.
std::unique_ptr<Reader> makeCimReader(ReadSink& sink, const std::string& path);

}  // namespace qv::forum
