// The browse context: what an open message browse tells its companion windows about its mode
// and current message, kept in the session's context store.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "storage/session.h"

namespace qv {

#pragma pack(push, 1)
struct Context {
  uint8_t SORTORDER;  // the browse mode 1-9
  uint32_t MAXNUMBER;
  uint32_t XMSGID;
  char XTHREADALPHA[10];
  uint32_t XTHREADNUMBER;
  uint32_t XSECSYSID;
  uint32_t XSENDID;
  char XSENDERALPHA[10];
  uint32_t XRECEIVEID;
  char XRECEIVERALPHA[10];
  uint32_t XSINDEXID;
  uint32_t XTOPICSID;
};
#pragma pack(pop)
static_assert(sizeof(Context) == 63);

inline constexpr const char* kContextName = "Context";

// Publishes the context of the forum and newsgroup browse.
inline void publishContext(Session& s, const Context& c) {
  auto& block = s.contexts[kContextName];
  block.assign(reinterpret_cast<const uint8_t*>(&c), reinterpret_cast<const uint8_t*>(&c) + sizeof c);
}
// The published context; none before a browse published one.
inline std::optional<Context> publishedContext(Session& s) {
  auto it = s.contexts.find(kContextName);
  if (it == s.contexts.end() || it->second.size() != sizeof(Context)) return std::nullopt;
  Context c;
  std::memcpy(&c, it->second.data(), sizeof c);
  return c;
}

}  // namespace qv
