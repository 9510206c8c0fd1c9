// The thread tree: the replies of a thread under the messages they answer.
#include "browse/thread_tree.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "storage/config.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

std::vector<TreeLine> buildThreadTree(std::vector<TreeMessage> messages) {
  // Sorting by number puts the roots and every children list in number order, and lets the second
  // pass below start each circle at its lowest number.
  std::sort(messages.begin(), messages.end(),
            [](const TreeMessage& a, const TreeMessage& b) { return a.number < b.number; });
  // With a duplicate number, emplace keeps the first index, and visit skips the later copy as
  // already listed.
  std::map<uint32_t, size_t> at;
  for (size_t i = 0; i < messages.size(); ++i) at.emplace(messages[i].number, i);
  // A reference to 0, to the message itself or to a message outside this list makes a root, so a
  // reply whose parent was not read still appears at level 1.
  auto parentOf = [&](const TreeMessage& m) -> uint32_t {
    if (m.refNumber == 0 || m.refNumber == m.number || !at.count(m.refNumber)) return 0;
    return m.refNumber;
  };
  std::map<uint32_t, std::vector<size_t>> children;  // in number order, as messages are
  for (size_t i = 0; i < messages.size(); ++i)
    if (uint32_t p = parentOf(messages[i])) children[p].push_back(i);

  std::vector<TreeLine> out;
  std::set<uint32_t> listed;
  // Depth first, each parent before its children: 1, 2 (replying to 1), 3 (replying to 1) and 4
  // (replying to 2) give 1 at level 1, 2 at 2, 4 at 3, 3 at 2.
  std::function<void(size_t, int)> visit = [&](size_t i, int level) {
    const TreeMessage& m = messages[i];
    if (!listed.insert(m.number).second) return;
    // An index is kept, not a reference, because the recursive push_back calls can reallocate out.
    const size_t line = out.size();
    out.push_back({m.number, level, false, ""});
    auto it = children.find(m.number);
    if (it == children.end()) return;
    for (size_t c : it->second) {
      // A child that is already listed marks no folder: in the circle 5 to 6 to 5, the second pass
      // lists 5 at level 1 and 6 at level 2, and 6 stays a file.
      if (listed.count(messages[c].number)) continue;
      out[line].folder = true;
      visit(c, level + 1);
    }
  };
  for (size_t i = 0; i < messages.size(); ++i)
    if (!parentOf(messages[i])) visit(i, 1);
  // Replies that only answer one another in a circle: the lowest number starts a tree.
  for (size_t i = 0; i < messages.size(); ++i)
    if (!listed.count(messages[i].number)) visit(i, 1);
  return out;
}

// The blank is added only when both names are non-empty; format 1 or any value outside 2-5 gives
// the name alone.
std::string treeLineText(const TreeMessage& m, int format, const std::string& datePicture) {
  std::string text = std::string(trimRight(m.firstName));
  const std::string last(trimRight(m.lastName));
  if (!text.empty() && !last.empty()) text += " ";
  text += last;
  const std::string number = std::to_string(m.number);
  const std::string date = formatDate(m.date, datePicture);
  switch (format) {
    case 2:
      text += "  " + number;
      break;
    case 3:
      text += "  " + date;
      break;
    case 4:
      text += "  " + number + "  " + date;
      break;
    case 5:
      text += "  " + date + "  " + number;
      break;
    default:
      break;
  }
  return text;
}

bool ThreadTree::show(uint32_t number) {
  StoreFile& msg = *s_.file(kMsgNmbr);
  msg.clear();
  msg.rec<MsgNmbr>().MSGNUMBER = number;
  if (msg.get(MsgNmbr::IdKey) != kStoreOk) return false;
  const uint32_t thread = msg.rec<MsgNmbr>().THREADNUMBER;
  // A thread that is already built is not read again.
  if (thread == thread_ && !lines_.empty()) return true;
  char alpha[10];
  std::memcpy(alpha, msg.rec<MsgNmbr>().THREADALPHA, 10);

  std::vector<TreeMessage> messages;
  std::vector<uint32_t> senders;
  msg.clear();
  // The walk starts at this thread's place in the thread key with message number 0 and stops at
  // the first record whose thread number or alpha differs.
  std::memcpy(msg.rec<MsgNmbr>().THREADALPHA, alpha, 10);
  msg.rec<MsgNmbr>().THREADNUMBER = thread;
  msg.rec<MsgNmbr>().MSGNUMBER = 0;
  if (msg.setFromBuffer(MsgNmbr::Threadkey) != kStoreOk) return false;
  while (msg.next() == kStoreOk) {
    const MsgNmbr& m = msg.rec<MsgNmbr>();
    if (m.THREADNUMBER != thread || std::memcmp(m.THREADALPHA, alpha, 10) != 0) break;
    messages.push_back({uint32_t{m.MSGNUMBER}, uint32_t{m.REFNUMBER}, "", "", int32_t{m.DATE}});
    senders.push_back(uint32_t{m.FROMID});
  }
  StoreFile& per = *s_.file(kPerson);
  for (size_t i = 0; i < messages.size(); ++i) {
    TreeMessage& m = messages[i];
    const uint32_t id = senders[i];
    per.clear();
    per.rec<Person>().PERSONID = id;
    if (id && per.get(Person::PersonKey) == kStoreOk) {
      m.firstName = trimmed(per.rec<Person>().FIRSTNAME);
      m.lastName = trimmed(per.rec<Person>().LASTNAME);
    }
  }
  SettingValue format;
  Konfig(s_, kKonfigGet, kSetThreadTreeFormat, format);
  std::string dateText, picture;
  SetDate(s_, dateText, picture);
  // The pointers stay valid because buildThreadTree sorts its own copy; every line's number comes
  // from messages, so the lookup below always finds it.
  std::map<uint32_t, const TreeMessage*> byNumber;
  for (const TreeMessage& m : messages) byNumber[m.number] = &m;
  lines_ = buildThreadTree(messages);
  for (TreeLine& l : lines_) l.text = treeLineText(*byNumber[l.number], format.number, picture);
  thread_ = thread;
  return true;
}

int ThreadTree::lineOf(uint32_t number) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].number == number) return static_cast<int>(i);
  return -1;
}

}  // namespace qv
