// The table model over a browse-list binding.
#include "app/qt/browse_model.h"

#include <QScrollBar>
#include <algorithm>

namespace qv {

// chunk is at least 1 and maxRows at least twice the chunk: chunk 50 with maxRows 60 gives 100, so
// trimming after a fetch always keeps the new chunk plus at least one older chunk.
BrowseModel::BrowseModel(BrowseBinding& binding, std::vector<Column> columns, QObject* parent,
                         int chunk, int maxRows)
    : QAbstractTableModel(parent),
      binding_(binding),
      columns_(std::move(columns)),
      chunk_(std::max(1, chunk)),
      maxRows_(std::max(2 * std::max(1, chunk), maxRows)) {
  // The binding reads pages of the same size as each fetch.
  binding_.setPageSize(chunk_);
}

int BrowseModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(binding_.rows().size());
}

int BrowseModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant BrowseModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const auto row = static_cast<size_t>(index.row());
  const auto column = static_cast<size_t>(index.column());
  // Guards against indices left over from before a reset or trim.
  if (row >= binding_.rows().size() || column >= columns_.size()) return {};
  return columns_[column].text(binding_.rows()[row].record);
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  return columns_[static_cast<size_t>(section)].title;
}

// Only the top level grows, and only while the binding is bound and reports rows after its last
// one.
bool BrowseModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && binding_.bound() && binding_.moreAfter();
}

void BrowseModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  std::vector<BrowseBinding::Row> rows;
  lastError_ = binding_.readAfter(chunk_, rows);
  // On an error (kept in lastError_) or an empty read the model is left unchanged.
  if (lastError_ || rows.empty()) return;
  // New rows go at the end: 100 rows plus 50 are inserted as rows 100-149.
  const int first = rowCount();
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
  binding_.append(std::move(rows));
  endInsertRows();
  trimFront();
}

// Called from followScrollBar when the bar reaches its top; true only when rows were put in front.
bool BrowseModel::fetchBefore() {
  if (!binding_.moreBefore()) return false;
  std::vector<BrowseBinding::Row> rows;
  lastError_ = binding_.readBefore(chunk_, rows);
  if (lastError_ || rows.empty()) return false;
  const int added = static_cast<int>(rows.size());
  beginInsertRows(QModelIndex(), 0, added - 1);
  binding_.prepend(std::move(rows));
  endInsertRows();
  // Trims the far end, the opposite one from where the rows came in.
  trimBack();
  // The rows that were on screen stay there. The view sets the scroll range only at its next
  // layout, so the range grows here first.
  if (bar_) {
    bar_->setMaximum(bar_->maximum() + added);
    bar_->setValue(bar_->value() + added);
  }
  return true;
}

// Drops the oldest rows at the top and moves the bar back by as many, clamped at its minimum: 160
// rows with maxRows 100 drop rows 0-59, and a value of 80 becomes 20.
void BrowseModel::trimFront() {
  const int excess = rowCount() - maxRows_;
  if (excess <= 0) return;
  beginRemoveRows(QModelIndex(), 0, excess - 1);
  binding_.dropFront(static_cast<size_t>(excess));
  endRemoveRows();
  if (bar_) bar_->setValue(std::max(bar_->minimum(), bar_->value() - excess));
}

// Rows are taken off the bottom, so the scroll position needs no change.
void BrowseModel::trimBack() {
  const int excess = rowCount() - maxRows_;
  if (excess <= 0) return;
  const int count = rowCount();
  beginRemoveRows(QModelIndex(), count - excess, count - 1);
  binding_.dropBack(static_cast<size_t>(excess));
  endRemoveRows();
}

// The read runs between the reset calls, so views reload every row; its error is kept and
// returned.
int BrowseModel::reset(const std::function<int()>& read) {
  beginResetModel();
  lastError_ = read();
  endResetModel();
  return lastError_;
}

int BrowseModel::toStart() {
  return reset([this] { return binding_.first(); });
}

int BrowseModel::toEnd() {
  return reset([this] { return binding_.last(); });
}

int BrowseModel::locate(const KeyValue& value) {
  return reset([this, &value] { return binding_.locate(value); });
}

int BrowseModel::refresh() {
  return reset([this] { return binding_.refresh(); });
}

void BrowseModel::followScrollBar(QScrollBar* bar) {
  bar_ = bar;
  // Reaching the bar's minimum while the binding has earlier rows loads one chunk before the first
  // row.
  connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
    if (bar_ && value == bar_->minimum() && binding_.moreBefore()) fetchBefore();
  });
}

}  // namespace qv
