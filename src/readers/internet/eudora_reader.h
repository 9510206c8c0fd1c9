// The reader of Eudora mailboxes (.MBX) with the table of contents (.TOC) beside them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "readers/internet/reader_frame.h"

namespace qv {

// The layout of a table of contents: a header, then one entry per message whose first four
// bytes (little-endian) are the message's offset in the mailbox.
inline constexpr size_t kEudoraTocHeaderSize = 104;
inline constexpr size_t kEudoraTocEntrySize = 218;

// The path of the table of contents of `mailboxPath`: the mailbox's name with its three-letter
// extension replaced by "TOC" (or ".TOC" added when it has none), found in the mailbox's
// directory whatever the case of its letters. Empty when there is no such file.
std::string eudoraTocPath(const std::string& mailboxPath);

// The 1-based mailbox positions of the messages the table of contents lists. Nothing when the
// file does not have the layout, lists no message, or names an offset outside a mailbox of
// `mailboxSize` bytes: such a table is not this mailbox's, and the mailbox is read whole.
std::optional<std::set<uint64_t>> loadEudoraToc(const std::string& tocPath, uint64_t mailboxSize);

std::unique_ptr<ReaderFrame> makeEudoraReader(ReadSink& sink, const std::string& path);

}  // namespace qv
