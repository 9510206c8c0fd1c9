// The reader of Outlook Express 5 message stores (.DBX), mail and news: messages as chains of
// blocks, each block naming the file offset of the next.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "readers/internet/reader_frame.h"

namespace qv {

// The block layout: a 16-byte header of four little-endian 32-bit fields (the block's own file
// offset, its size, the data bytes it holds, the offset of the next block or 0), then the data.
inline constexpr size_t kDbxBlockHeaderSize = 16;
inline constexpr uint32_t kDbxFirstBlockSize = 512;
inline constexpr uint32_t kDbxMaxBlockData = 512;

// The bytes of a file at any offset: a message's following blocks lie anywhere after its first.
class RandomAccessSource {
 public:
  virtual ~RandomAccessSource() = default;
  virtual bool open() = 0;
  virtual uint64_t size() const = 0;
  // Reads exactly `count` bytes at `offset`; false when they cannot all be read.
  virtual bool readAt(uint64_t offset, char* buffer, size_t count) = 0;
};

std::unique_ptr<RandomAccessSource> fileRandomAccessSource(std::string path);

// `format` is 32 (mail) or 34 (news). `blocks` replaces the file at `path` for the reads of the
// block chains (the scan for first blocks goes through the frame's source).
std::unique_ptr<ReaderFrame> makeDbxReader(ReadSink& sink, const std::string& path, int format,
                                           std::unique_ptr<RandomAccessSource> blocks = nullptr);

}  // namespace qv
