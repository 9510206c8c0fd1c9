// The thread tree window's logic ("ThreadTree"): the messages of one thread as a tree of
// replies, one line per message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class Session;

inline constexpr const char* kThreadTreeName = "ThreadTree";
inline constexpr const char* kThreadTreeGroup = "FindGroup";
inline constexpr const char* kThreadTreeTitle = " Thread Tree";

// A message of a thread as the tree needs it.
struct TreeMessage {
  uint32_t number = 0;
  uint32_t refNumber = 0;  // the message it replies to; its own number or 0 for none
  std::string firstName, lastName;
  int32_t date = 0;
};

struct TreeLine {
  uint32_t number = 0;
  int level = 1;         // 1 for a message whose parent is not in the thread
  bool folder = false;   // has replies (the folder icon), else the file icon
  std::string text;      // code page 1252
};

// Orders `messages` (any order) as a tree: every message follows its parent, children in
// number order, a message whose parent is missing at level 1. A chain of replies that runs in
// a circle is cut where it closes, so every message is listed exactly once.
std::vector<TreeLine> buildThreadTree(std::vector<TreeMessage> messages);

// The line text by the Thread Tree format (1-5): the sender's first and last name, then
// 1 nothing, 2 the message number, 3 the date, 4 the number and the date, 5 the date and the
// number. `datePicture` formats the date.
std::string treeLineText(const TreeMessage& m, int format, const std::string& datePicture);

// The window: the tree of the thread of the browse's current message.
class ThreadTree {
 public:
  explicit ThreadTree(Session& s) : s_(s) {}

  // Reads the thread of message `number` (its files must be open) and builds the lines,
  // unless the tree already shows that thread. False when the message is gone.
  bool show(uint32_t number);
  uint32_t thread() const { return thread_; }
  const std::vector<TreeLine>& lines() const { return lines_; }
  // The line of message `number`; -1 when the tree does not hold it.
  int lineOf(uint32_t number) const;

 private:
  Session& s_;
  uint32_t thread_ = 0;
  std::vector<TreeLine> lines_;
};

}  // namespace qv
