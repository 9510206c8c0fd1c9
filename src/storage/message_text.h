// Small reads of a message's stored text by its number.
#pragma once

#include <cstdint>

namespace qv {

class Session;

// Reads the text of message `number` (MsgText by its IdKey) into the MsgText file's record
// buffer and text part; the file must be open. False when the database holds no text of that
// number. The text is then s.file(kMsgText)->text().
bool readText(Session& s, uint32_t number);

}  // namespace qv
