// The thread tree window bound to its logic.
#include "browse/ui/thread_tree_window.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <vector>

#include "runtime/runtime.h"
#include "storage/session.h"
#include "storage/text.h"
#include "storage/ui/qt_text.h"

namespace qv {

ThreadTreeWindow::ThreadTreeWindow(Session& s, QWidget* parent)
    : QWidget(parent, Qt::Tool), s_(s), logic_(s) {
  setWindowTitle(QString::fromLatin1(kThreadTreeTitle));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  layout->addWidget(tree_);
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // updating_ blocks onChosen while follow() sets the current item, so following the browse does
    // not move the browse again.
    if (!updating_ && item && onChosen) onChosen(item->data(0, Qt::UserRole).toUInt());
  });
  s_.runtime().registerWindow(kThreadTreeName, kThreadTreeGroup);
}

ThreadTreeWindow::~ThreadTreeWindow() {
  s_.runtime().unregisterWindow(kThreadTreeName);
}

void ThreadTreeWindow::follow(uint32_t number) {
  const uint32_t before = logic_.thread();
  if (!logic_.show(number)) return;
  updating_ = true;
  // The tree is rebuilt only when the thread changed or the tree is empty; otherwise only the
  // selection moves.
  if (logic_.thread() != before || tree_->topLevelItemCount() == 0) {
    tree_->clear();
    std::vector<QTreeWidgetItem*> parents;  // the last item of each level
    for (const TreeLine& l : logic_.lines()) {
      // Levels start at 1. A line hangs under the last item seen one level up, so a level 3 line
      // after lines at levels 1 and 2 goes under parents[1]. When no such item exists, the line
      // goes to the top level. The resize then drops the deeper levels.
      const size_t level = static_cast<size_t>(l.level);
      auto* item = level > 1 && parents.size() >= level - 1
                       ? new QTreeWidgetItem(parents[level - 2])
                       : new QTreeWidgetItem(tree_);
      item->setText(0, fromCp(l.text));
      item->setData(0, Qt::UserRole, l.number);
      item->setIcon(0, style()->standardIcon(l.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
      parents.resize(level);
      parents[level - 1] = item;
    }
    tree_->expandAll();
  }
  // Each item carrying the message number is made current in turn, so the last one wins.
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toUInt() == number) tree_->setCurrentItem(*it);
  updating_ = false;
}

void ThreadTreeWindow::closeEvent(QCloseEvent* event) {
  if (onClosed) onClosed();
  event->accept();
}

}  // namespace qv
