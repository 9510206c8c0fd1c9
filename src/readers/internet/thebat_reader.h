// The reader of TheBat message bases (.TBB): a file header, then each message text behind a
// 48-byte message header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "readers/internet/reader_frame.h"

namespace qv {

inline constexpr uint32_t kTheBatFileMagic = 0x19790620;
inline constexpr uint32_t kTheBatMessageMagic = 0x19700921;
inline constexpr size_t kTheBatMessageHeaderSize = 48;
inline constexpr size_t kTheBatTextLengthAt = 36;

std::unique_ptr<ReaderFrame> makeTheBatReader(ReadSink& sink, const std::string& path);

}  // namespace qv
