// A table model over a browse-list binding: a view shows a window of a keyed file's records
// and the model reads more only as the view scrolls to either edge.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "browse/browse_binding.h"

class QScrollBar;

namespace qv {

class BrowseModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Column {
    QString title;
    std::function<QString(const std::vector<uint8_t>& record)> text;
  };

  // The model reads `chunk` records at a time and keeps at most `maxRows`, letting go of the
  // rows at the far end when it grows beyond that.
  BrowseModel(BrowseBinding& binding, std::vector<Column> columns, QObject* parent = nullptr,
              int chunk = 100, int maxRows = 1000);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // The view asks for more when it has scrolled to the bottom of what is loaded.
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // The first and the last records of the bound key; the records from a key value on.
  // Each returns the store's code (0 when the read succeeded).
  int toStart();
  int toEnd();
  int locate(const KeyValue& value);
  int refresh();
  // Reads the records before the first loaded row; false when there are none.
  bool fetchBefore();
  bool canFetchBefore() const { return binding_.moreBefore(); }

  // Makes the view's scroll bar read earlier records when it reaches the top, keeping the rows
  // on screen where they were.
  void followScrollBar(QScrollBar* bar);

  int lastError() const { return lastError_; }

 private:
  int reset(const std::function<int()>& read);
  void trimFront();
  void trimBack();

  BrowseBinding& binding_;
  std::vector<Column> columns_;
  int chunk_;
  int maxRows_;
  int lastError_ = 0;
  QPointer<QScrollBar> bar_;
};

}  // namespace qv
