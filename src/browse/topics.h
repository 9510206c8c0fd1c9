// Topics and key word search strings of the codes file, and the attachment of topics to
// messages in the topic index: add, rename, delete, attach, detach, recount and lookup.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qv {

class Session;

// COD:TYPE.
enum CodeType : uint8_t { kCodeKeyWord = 1, kCodeTopic = 2 };

// One entry of the codes file as the lists show it.
struct CodeEntry {
  uint8_t type = kCodeTopic;
  std::string name;
  uint32_t id = 0;
  uint32_t count = 0;
  int32_t date = 0, time = 0;
  bool matchCase = false, wordOnly = false;
};

// Requests of the edit window (command 210) and its answers.
enum TopicRequest : int { kTopicAdd = 1, kTopicUpdate = 2, kTopicDelete = 3 };
enum TopicAnswer : int { kTopicChanged = 1, kTopicCancelled = 2 };

enum class CodeResult {
  kDone,
  kEmptyName,  // the window beeps and stays open
  kDuplicate,  // a entry of that type and name exists (the store's message was shown)
  kChanged,    // another window changed or deleted the record meanwhile (message shown)
  kNotFound,
  kFailed,  // the store's message was shown; nothing was changed
};

// The entries of `type` in name order.
std::vector<CodeEntry> listCodes(Session& s, uint8_t type);
// The entry with identifier `id`; false when there is none.
bool findCode(Session& s, uint32_t id, CodeEntry& out);
// The entry of `type` whose name equals `name`, letter case ignored.
bool findCodeByName(Session& s, uint8_t type, const std::string& name, CodeEntry& out);

// Adds `entry` (its name, type and, for key word strings, the match choices) with a new
// identifier, count 0 and date 0; on success `entry` holds what was stored.
CodeResult addCode(Session& s, CodeEntry& entry);
// Renames (and for key word strings re-sets the choices of) the entry `original` read before
// the edit. A record that no longer equals `original` is reported and not overwritten.
CodeResult updateCode(Session& s, const CodeEntry& original, const CodeEntry& changed);
// Deletes entry `id` and every topic index record of it in one transaction; on any failure
// both files stay as they were.
CodeResult deleteCode(Session& s, uint32_t id);

// Attaches topic `id` to message `number` (the mail identifier in a mail database): adds the
// topic index record and raises the count, together or not at all. kDone also when it was
// attached already (nothing changes then).
CodeResult attachTopic(Session& s, uint32_t id, uint32_t number);
// Removes the attachment and lowers the count, together or not at all; kNotFound when the
// topic was not attached.
CodeResult detachTopic(Session& s, uint32_t id, uint32_t number);
// Attaches a detached topic or detaches an attached one, as a double click in the classify
// window does; `attached` tells the new state.
CodeResult toggleTopic(Session& s, uint32_t id, uint32_t number, bool& attached);
// The topics attached to message `number`.
std::set<uint32_t> attachedTopics(Session& s, uint32_t number);
// The messages topic `id` is attached to, in number order.
std::vector<uint32_t> topicMessages(Session& s, uint32_t id);

// Counts the topic index records of every topic and writes the count where it differs;
// returns the number of topics corrected, -1 when a write failed.
int recountTopics(Session& s);

// The lookup by typed name: an entry of `type` whose upper-cased name starts with the
// upper-cased `typed` and is the only one that does. kUnique fills `out`; kSeveral and kNone
// set `out` to the entry the lookup list opens on (the first match, or the next in order).
enum class LookupResult { kUnique, kSeveral, kNone };
LookupResult lookupCode(Session& s, uint8_t type, const std::string& typed, CodeEntry& out);

}  // namespace qv
