// The thread tree window's widgets: a tree of the current thread's messages beside the browse.
#pragma once

#include <QWidget>
#include <functional>

#include "browse/thread_tree.h"

class QTreeWidget;

namespace qv {

class ThreadTreeWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ThreadTreeWindow(Session& s, QWidget* parent = nullptr);
  ~ThreadTreeWindow() override;

  // Shows the thread of message `number` with that message selected.
  void follow(uint32_t number);
  QTreeWidget* tree() const { return tree_; }

  // A line was chosen: the browse moves to its message.
  std::function<void(uint32_t number)> onChosen;
  // The window closes; the browse forgets it.
  std::function<void()> onClosed;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Session& s_;
  ThreadTree logic_;
  QTreeWidget* tree_;
  bool updating_ = false;
};

}  // namespace qv
