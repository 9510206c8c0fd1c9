// The reader of TheBat message bases (.TBB).
#include "readers/internet/thebat_reader.h"

namespace qv {
namespace {

uint32_t le16(const InputWindow& w, size_t at) {
  return static_cast<uint32_t>(w.at(at)) | static_cast<uint32_t>(w.at(at + 1)) << 8;
}

uint32_t le32(const InputWindow& w, size_t at) {
  return le16(w, at) | le16(w, at + 2) << 16;
}

class TheBatReader : public ReaderFrame {
 public:
  TheBatReader(ReadSink& sink, const std::string& path)
      : ReaderFrame(sink, path, source_format::kTheBat, true) {}

 private:
  // Reads only files that begin with the base's magic value, from behind its header.
  void startFile() override {
    InputWindow& w = window();
    valid_ = w.fileSize() >= 6 && le32(w, 0) == kTheBatFileMagic && le16(w, 4) <= w.fileSize();
    if (valid_) w.advance(le16(w, 4));
  }

  bool readMessage() override {
    if (!valid_) return false;
    InputWindow& w = window();
    uint64_t start = w.filePosition() - 1;
    uint64_t size = w.fileSize();
    // The end of the base, or anything that is not a message header: nothing further is read,
    // as there is no telling where a next message would start.
    if (start + kTheBatMessageHeaderSize > size || le32(w, 0) != kTheBatMessageMagic) return false;
    uint64_t headerLength = le16(w, 4);
    uint64_t textLength = le32(w, kTheBatTextLengthAt);
    if (headerLength < kTheBatMessageHeaderSize || start + headerLength + textLength > size) {
      // A damaged header whose lengths run past the end of the file.
      sink().countSkipped();
      return false;
    }
    w.advance(headerLength);
    uint64_t textEnd = start + headerLength + textLength;  // 1-based position of the last byte
    auto pastText = [textEnd](const InputWindow& win) { return win.filePosition() > textEnd; };
    LineList lines;
    LineRead read;
    do {
      read = readLine(lines, rules_, pastText);
    } while (read.end == LineEnd::kBreak);
    deliverMail(lines, read.end == LineEnd::kEndOfFile);
    return true;
  }

  LineRules rules_;
  bool valid_ = false;
};

}  // namespace

std::unique_ptr<ReaderFrame> makeTheBatReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<TheBatReader>(sink, path);
}

}  // namespace qv
