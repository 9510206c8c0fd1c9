// A browse window's layout kept between sessions, and the splitter's limits.
#include "browse/ui/browse_layout_keeper.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QSplitter>
#include <QTableWidget>

#include "storage/session.h"

namespace qv {

namespace {

// Dialog units of a widget's font: a horizontal unit is a quarter of the average character
// width, a vertical one an eighth of the character height.
int horizontalDlu(const QWidget* w, int pixels) {
  // Each pixel is four units per average character width, so 800 pixels at an 8-pixel average
  // width give 400 units; the max(1, ...) keeps a font that reports zero width from dividing by
  // zero.
  return pixels * 4 / std::max(1, QFontMetrics(w->font()).averageCharWidth());
}
// Integer division truncates: 33 units at a 16-pixel character height give 33 * 16 / 8 = 66
// pixels.
int verticalPixels(const QWidget* w, int dlu) {
  return dlu * QFontMetrics(w->font()).height() / 8;
}
int verticalDlu(const QWidget* w, int pixels) {
  return pixels * 8 / std::max(1, QFontMetrics(w->font()).height());
}

// Minimum heights of the list and text panes in vertical dialog units; they become pixels with the
// window's font, so larger fonts give taller minimums.
constexpr int kMinListDlu = 33, kMinTextDlu = 30;

}  // namespace

BrowseLayoutKeeper::BrowseLayoutKeeper(QWidget* window, QTableWidget* list, QSplitter* splitter,
                                       Runtime& runtime, StoredLayout& stored)
    : QObject(window),
      window_(window),
      list_(list),
      splitter_(splitter),
      stored_(stored),
      limit_(runtime, verticalPixels(window, kMinListDlu), verticalPixels(window, kMinTextDlu)) {
  // The splitter stops at the limits by the panes' minimum heights; the handle's drag beeps.
  splitter_->widget(0)->setMinimumHeight(verticalPixels(window, kMinListDlu));
  splitter_->widget(1)->setMinimumHeight(verticalPixels(window, kMinTextDlu));
  splitter_->setChildrenCollapsible(false);
  // Mouse events on the handle reach eventFilter, which feeds the drag to limit_.
  splitter_->handle(1)->installEventFilter(this);
  // The panes resize with the splitter and with the window.
  splitter_->widget(0)->installEventFilter(this);
  splitter_->widget(1)->installEventFilter(this);
  // Moving the splitter or resizing a column writes the current layout to the store through
  // follow().
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { follow(); });
  connect(list_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { follow(); });
}

bool BrowseLayoutKeeper::largeScreen(const QWidget* window) {
  const QWidget* frame = window->window();
  // The top-level window's size is measured in its own font's dialog units, so the answer depends
  // on the font as well as on the pixels.
  return isLargeScreen(horizontalDlu(frame, frame->width()), verticalDlu(frame, frame->height()));
}

QWidget* BrowseLayoutKeeper::placed() const {
  // Inside an MDI area the sub-window's geometry is what is saved and restored, not the inner
  // widget's.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window_->parentWidget())) return sub;
  return window_;
}

void BrowseLayoutKeeper::restore(Session& s) {
  stored_.restore(s, largeScreen(window_));
  // A copy: applying it moves and resizes what follow() reads back.
  const BrowseLayout l = stored_.layout();
  // While applying_ is set, follow() stores nothing, so the half-applied layout is never written
  // as the geometry, columns and splitter change one after another; the single follow() at the end
  // stores the result.
  applying_ = true;
  QWidget* target = placed();
  // A place too small to work in, or outside the area it opens in, is not used.
  if (l.place[2] > 100 && l.place[3] > 100) {
    QRect r(l.place[0], l.place[1], l.place[2], l.place[3]);
    if (const QWidget* area = target->parentWidget()) {
      const QRect room = area->rect();
      // Only a place lying wholly outside the parent's area moves, to its top-left corner, and it
      // keeps its size: a rectangle at (2000, 2000) in an 800 x 600 area goes to (0, 0).
      if (!room.isEmpty() && !room.intersects(r)) r.moveTopLeft(QPoint(0, 0));
    }
    // A top-level window only takes the stored size; its position is left to the window system.
    if (target == window_ && window_->isWindow()) window_->resize(r.size());
    else target->setGeometry(r);
  }
  // Stored widths of 10 or less, including the 0 stored for hidden columns, leave the column at
  // its default width.
  for (int c = 0; c < list_->columnCount() && c < static_cast<int>(l.columns.size()); ++c)
    if (l.columns[static_cast<size_t>(c)] > 10) list_->setColumnWidth(c, l.columns[static_cast<size_t>(c)]);
  // Both heights must be positive; without them the splitter keeps its current sizes.
  if (l.listHeight > 0 && l.textHeight > 0) splitter_->setSizes({l.listHeight, l.textHeight});
  // The move and resize filter moves to the new target only when it changed, so repeated restores
  // do not install it twice.
  if (watched_ != target) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = target;
    target->installEventFilter(this);
  }
  applying_ = false;
  follow();
}

BrowseLayout BrowseLayoutKeeper::current() const {
  BrowseLayout l;
  const QWidget* target = placed();
  const QRect g = target->geometry();
  l.place = {static_cast<int16_t>(g.x()), static_cast<int16_t>(g.y()),
             static_cast<int16_t>(g.width()), static_cast<int16_t>(g.height())};
  for (int c = 0; c < list_->columnCount() && c < static_cast<int>(l.columns.size()); ++c)
    l.columns[static_cast<size_t>(c)] =
        list_->isColumnHidden(c) ? int16_t{0} : static_cast<int16_t>(list_->columnWidth(c));
  const QList<int> sizes = splitter_->sizes();
  // The heights are read only when the splitter has exactly two panes; otherwise they keep their
  // defaults.
  if (sizes.size() == 2) {
    l.listHeight = static_cast<int16_t>(sizes[0]);
    l.textHeight = static_cast<int16_t>(sizes[1]);
  }
  return l;
}

void BrowseLayoutKeeper::follow() {
  // Nothing is written until the stored layout reports it was restored, so early signals from the
  // constructor cannot overwrite the saved layout.
  if (stored_.restored() && !applying_) stored_.update(current());
}

bool BrowseLayoutKeeper::eventFilter(QObject* watched, QEvent* event) {
  const bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize;
  if (moved && (watched == watched_ || watched == splitter_->widget(0) ||
                watched == splitter_->widget(1))) {
    follow();
  } else if (watched == splitter_->handle(1)) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        dragging_ = true;
        // The press point's y within the handle is kept so that later positions refer to the
        // handle's top edge, not the cursor.
        pressOffset_ = mouse->position().toPoint().y();
      }
    } else if (type == QEvent::MouseMove && dragging_) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const int at =
          splitter_->mapFromGlobal(mouse->globalPosition().toPoint()).y() - pressOffset_;
      // The room passed is the splitter's height less the handle, which is what the two panes
      // share.
      limit_.drag(at, splitter_->height() - splitter_->handleWidth());
    } else if (type == QEvent::MouseButtonRelease) {
      dragging_ = false;
      limit_.release();
    }
  }
  // Events are not consumed, so the splitter and panes still handle them themselves.
  return QObject::eventFilter(watched, event);
}

}  // namespace qv
