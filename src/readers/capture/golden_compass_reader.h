// The reader of GoldenCompass capture files: the header lines of the other capture formats,
// read from 10000-byte blocks, with the "@b" and "@l" line markers of its text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "readers/capture/capture_reader.h"
#include "readers/internet/reader_frame.h"

namespace qv::capture {

// One text line of a GoldenCompass message as the lines it stands for: "@l" at the start and
// "@b"/"@l" at the end dropped, then cut at every "@b" LF "@l", "@b" CR LF, "@l" CR LF,
// "@b" LF, LF "@l" and lone LF.
std::vector<std::string> goldenTextLines(std::string_view line);

class GoldenCompassReader : public ReaderFrame {
 public:
  GoldenCompassReader(ReadSink& sink, std::string path);

 protected:
  void startFile() override;
  bool readMessage() override;
  // Mails are handled three to a call.
  uint32_t messagesPerCall() const override { return kind_ == 2 ? 3 : UINT32_MAX; }

 private:
  // Fewer than three characters left: the file holds no further message.
  bool nearEnd();
  std::string messageText(size_t first, bool mail);

  CaptureMessage message_;
  uint8_t kind_ = 1;
  bool started_ = false;
};

}  // namespace qv::capture
