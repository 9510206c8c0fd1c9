// One line about a found message: its date, sender and subject, for lists of search results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class Session;

struct MessageInfo {
  uint32_t number = 0;
  int32_t date = 0;
  int32_t time = 0;     // mail only; 0 for forum and newsgroup messages
  std::string sender;   // code page 1252
  std::string subject;  // code page 1252
};

// Reads the header of message `number` of the current database; false when it is gone.
bool messageInfo(Session& s, uint32_t number, MessageInfo& out);

// The headers of many messages, in the order given; a message that is gone keeps its number
// and nothing else. The files are opened once for the whole list rather than per message.
std::vector<MessageInfo> messageInfos(Session& s, const std::vector<uint32_t>& numbers);

}  // namespace qv
