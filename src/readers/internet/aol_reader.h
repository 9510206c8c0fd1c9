// The reader of AOL and CompuServe 2000 mail containers: header records with tagged fields,
// body records joined into the text, and a synthetic RFC 822 header that takes the message
// down the mail path.
//
// Container layout as this reader knows it (all numbers little-endian):
//   header record: "AOLH", 12 bytes of which bytes 8, 10, 13 and 15 (counted from the marker)
//     are 1, 2, 2 and 2, then tagged fields. A field is a type byte, a byte, the byte 5 for a
//     text field, the value length, three further bytes and the value. Types in order: 5 date,
//     6 sender, 7 receiver, 8 (skipped), 9 receiver (replaces 7), a single byte 13, 10 subject,
//     11 receiver (when none yet); then 10 bytes, a field of type 16 (skipped) and one of type
//     17 (receiver, when none yet).
//   body record: "AOLFAOLH", the total text length (32 bits), this chunk's length (32 bits) and
//     the chunk. A chunk whose first four bytes are zero holds a name (an attachment's): the
//     text after its last NUL. Any other chunk is message text.
#pragma once

#include <memory>
#include <string>

#include "import/format_numbers.h"
#include "readers/internet/reader_frame.h"
#include "storage/config.h"

namespace qv {

// `locale`: its short date form says whether dates of the container are read day first.
std::unique_ptr<ReaderFrame> makeAolReader(ReadSink& sink, const std::string& path, int format,
                                           const LocaleFormats& locale = userLocale());

// The synthetic Date value of a container date text ("12/03/2000 10:15:00 PM"): day, month
// and year in the order of the short date form `shortDate` (a strftime pattern), as
// "12 Mar 2000 22:15:00". The text as it is when it holds no two separators.
std::string AolDateValue(std::string_view text, std::string_view shortDate);

}  // namespace qv
