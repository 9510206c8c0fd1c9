// A list bound to a key of a file: it shows records in key order and reads only those it shows.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "storage/layout.h"

namespace qv {

class StoreFile;

// The value of one key component: a number for numeric fields, the bytes of a string field
// (code page 1252; cut at the field's width, blank padded).
using KeyValue = std::variant<int64_t, std::string>;

// The records a list shows on one key component: those whose value lies from `low` to `high`
// in the key's order. A fixed value has low == high.
struct KeyBound {
  KeyValue low, high;
};
inline KeyBound fixedValue(KeyValue v) {
  return {v, v};
}

// The binding keeps a window of rows: normally one page of `pageSize` rows, the lines a list
// shows; a view that keeps more (a table model) grows the window at either end and lets go of
// rows it no longer needs. Every row holds the record's bytes and position, so the list never
// reads a record twice to show it.
//
// The binding walks the file object it is given, so it moves the file's walk and overwrites
// its record buffer; loadSelected() puts the selected record back in the buffer.
//
// Operations return 0, or the store's code when a read failed (the window then stays as it
// was). Reaching either end of the bound records is not a failure.
class BrowseBinding {
 public:
  struct Row {
    std::string position;  // the store's position string
    std::vector<uint8_t> record;
  };

  explicit BrowseBinding(StoreFile& file);

  // Binds the list to key `key` (an index into the file's keys), with bounds on its first
  // components (at most two, and fewer than the key has, so that something is left to list).
  // False, leaving the binding unbound, for a key the file does not have, too many bounds, or
  // a value of the wrong kind for its component. The window is emptied.
  bool bind(int key, std::vector<KeyBound> bounds = {});
  bool bound() const { return key_ >= 0; }

  // The lines of one page (at least 1).
  void setPageSize(int lines);
  int pageSize() const { return pageSize_; }

  // The first and the last page of the bound records.
  int first();
  int last();
  // The page after the last row, or before the first. At the end a partial page keeps as many
  // of the current rows as make a full page; with nothing beyond, the selection goes to the
  // last (first) row.
  int pageDown();
  int pageUp();
  // The selection one row on; beyond the window's edge the list scrolls by one row.
  int nextRecord();
  int previousRecord();
  // The page that starts at the first record whose first unbound component is at least
  // `value` (the other components lowest), with that record selected; a short page is filled
  // with the records before it. Beyond the last record: the last page, its last row selected.
  // A value of the wrong kind is refused with kStoreFailure.
  int locate(const KeyValue& value);
  // Reads the window again from its first row (or where that row's key value was, if the
  // record is gone), as many rows as it had; the selection stays on its record where it is
  // still shown, else on the same line.
  int refresh();

  // Reads up to `n` records after the window's last row (before its first row) without
  // changing the window; an empty window reads from the start (the end). Records come in
  // list order. On a failure `out` is left empty and the code is returned.
  int readAfter(int n, std::vector<Row>& out);
  int readBefore(int n, std::vector<Row>& out);
  void append(std::vector<Row> rows);
  void prepend(std::vector<Row> rows);
  void dropFront(size_t n);
  void dropBack(size_t n);
  // False once a read found no record beyond that end of the window.
  bool moreAfter() const { return moreAfter_; }
  bool moreBefore() const { return moreBefore_; }

  const std::deque<Row>& rows() const { return rows_; }
  int selected() const { return selected_; }  // -1 for none
  void select(int row);
  // Copies the selected row into the file's record buffer; false when none is selected.
  bool loadSelected();

  // Records taken from the store since the binding was made, including those read to find
  // a place and left out of the window.
  uint64_t recordsRead() const { return recordsRead_; }

 private:
  enum class Extreme { kLowest, kHighest };
  struct Anchor;

  int seekBound(Extreme side);
  int seekValue(const KeyValue& value);
  int seekAt(const Row& row, bool keepRowItself, Anchor& a);
  int walk(int dir, size_t n, const Anchor* a, std::vector<Row>& out, bool& ended);
  int rangeOf(const std::string& image) const;
  bool writeValue(const FieldDef& f, const KeyValue& v, uint8_t* rec) const;
  void writeExtreme(const FieldDef& f, bool descending, Extreme side, uint8_t* rec) const;
  std::string imageOf(const uint8_t* rec) const;
  bool fits(const FieldDef& f, const KeyValue& v) const;
  void clampSelection();

  StoreFile& file_;
  int key_ = -1;
  KeyDef imageKey_;  // the bound key, never optional, for images of partial values
  std::vector<KeyBound> bounds_;
  std::string lowImage_, highImage_;  // images of the bound components
  int pageSize_ = 20;

  std::deque<Row> rows_;
  int selected_ = -1;
  bool moreAfter_ = true, moreBefore_ = true;
  uint64_t recordsRead_ = 0;
};

}  // namespace qv
