// The reader of today's Internet mail, "Internet Mail (MIME)": mailboxes of every "From "-line
// dialect, single message files (.eml, Maildir and MH folders, read file by file), each also
// compressed with gzip, bzip2 or xz; decoded through GMime.
#pragma once

#include <memory>
#include <string>

#include "import/reader_api.h"

namespace qv {

std::unique_ptr<Reader> makeMimeMailReader(ReadSink& sink, const std::string& path);

}  // namespace qv
