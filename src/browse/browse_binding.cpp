// The browse-list binding: pages of a key's records, read from the store one page at a time.
#include "browse/browse_binding.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "storage/store.h"
#include "storage/text.h"

namespace qv {

// Where a read continues from: past one row, found again by its position or, when that record
// is gone, by its key value and position.
struct BrowseBinding::Anchor {
  std::string skipPosition;  // the first record returned is left out when it is this one
  bool byValue = false;      // records not beyond (image, pos) in the walk's direction are left out
  // The key image of the missing row, made with imageKey_ and compared bytewise with the images
  // walk() reads.
  std::string image;
  // The missing row's position as a number, used to order records whose images are equal.
  int64_t pos = 0;
  // When true, a record exactly at (image, pos) is kept; refresh sets it so the re-read window can
  // start at its old first record.
  bool inclusive = false;
};

namespace {

// Bytes a component takes in the record: fixed widths for numbers, size times dim for strings and
// groups, e.g. size 10 and dim 3 give 30.
size_t componentWidth(const FieldDef& f) {
  switch (f.type) {
    case FieldType::kByte:
      return 1;
    case FieldType::kUShort:
      return 2;
    case FieldType::kLong:
    case FieldType::kULong:
      return 4;
    case FieldType::kString:
    case FieldType::kGroup:
      return static_cast<size_t>(f.size) * f.dim;
  }
  return 0;
}

// Numeric components take the int64_t alternative of KeyValue, strings and groups the std::string
// one.
bool numeric(const FieldDef& f) {
  return f.type != FieldType::kString && f.type != FieldType::kGroup;
}

// Writes the low `width` bytes of v, least significant first: v = 0x0102 with width 2 gives bytes
// 02 01; higher bytes are dropped.
void storeLittleEndian(uint8_t* p, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads a decimal position string, so "0042" gives 42; any non-digit makes the whole result 0.
int64_t positionNumber(const std::string& position) {
  int64_t v = 0;
  for (char c : position) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

BrowseBinding::BrowseBinding(StoreFile& file) : file_(file) {}

// Checks only the kind of value, not its range or length.
bool BrowseBinding::fits(const FieldDef& f, const KeyValue& v) const {
  return numeric(f) ? std::holds_alternative<int64_t>(v) : std::holds_alternative<std::string>(v);
}

bool BrowseBinding::bind(int key, std::vector<KeyBound> bounds) {
  // The binding is unbound and emptied first, so every false return below leaves it unbound with
  // no rows.
  key_ = -1;
  rows_.clear();
  selected_ = -1;
  moreAfter_ = moreBefore_ = true;
  const FileDef& def = file_.def();
  if (key < 0 || key >= static_cast<int>(def.keys.size())) return false;
  const KeyDef& kd = def.keys[static_cast<size_t>(key)];
  // A three-component key allows up to two bounds and a two-component key only one, so at least
  // one component is always left to list by.
  if (bounds.size() > 2 || bounds.size() >= kd.comps.size()) return false;
  for (size_t i = 0; i < bounds.size(); ++i) {
    const FieldDef& f = def.fields[kd.comps[i].field];
    if (!fits(f, bounds[i].low) || !fits(f, bounds[i].high)) return false;
  }
  imageKey_ = kd;
  imageKey_.opt = false;
  bounds_ = std::move(bounds);

  // The bound components lead the key, so their images form a prefix of the full image whose
  // length is the sum of their widths, e.g. a 4-byte long and then a 10-byte string give 14.
  size_t boundWidth = 0;
  for (size_t i = 0; i < bounds_.size(); ++i)
    boundWidth += componentWidth(def.fields[kd.comps[i].field]);
  // Zero-filled scratch records holding only the bound values; substr cuts the unbound components'
  // part of each image away.
  std::vector<uint8_t> low(def.recordSize), high(def.recordSize);
  for (size_t i = 0; i < bounds_.size(); ++i) {
    const FieldDef& f = def.fields[kd.comps[i].field];
    writeValue(f, bounds_[i].low, low.data());
    writeValue(f, bounds_[i].high, high.data());
  }
  lowImage_ = imageOf(low.data()).substr(0, boundWidth);
  highImage_ = imageOf(high.data()).substr(0, boundWidth);
  // Set last, so bound() stays false until every check above has passed.
  key_ = key;
  return true;
}

void BrowseBinding::setPageSize(int lines) {
  // Zero or negative line counts become 1.
  pageSize_ = std::max(1, lines);
}

std::string BrowseBinding::imageOf(const uint8_t* rec) const {
  std::string image;
  makeKeyImage(file_.def(), imageKey_, rec, image);
  return image;
}

// -1 below the bounds, 1 above them, 0 within.
int BrowseBinding::rangeOf(const std::string& image) const {
  if (bounds_.empty()) return 0;
  // Only the bound prefix is compared, bytewise; a prefix equal to the low or the high image
  // counts as inside, so both bounds are inclusive.
  std::string prefix = image.substr(0, lowImage_.size());
  if (prefix < lowImage_) return -1;
  if (prefix > highImage_) return 1;
  return 0;
}

// Refuses a value of the wrong kind; otherwise it writes at the field's offset, numbers
// little-endian at the component width and strings through setField.
bool BrowseBinding::writeValue(const FieldDef& f, const KeyValue& v, uint8_t* rec) const {
  if (!fits(f, v)) return false;
  uint8_t* p = rec + f.offset;
  if (numeric(f)) {
    storeLittleEndian(p, static_cast<uint64_t>(std::get<int64_t>(v)), componentWidth(f));
  } else {
    setField(reinterpret_cast<char*>(p), componentWidth(f), std::get<std::string>(v));
  }
  return true;
}

// Writes the value that sorts first (or last) in the key's order into a component.
void BrowseBinding::writeExtreme(const FieldDef& f, bool descending, Extreme side,
                                 uint8_t* rec) const {
  const bool wantHighImage = side == Extreme::kHighest;
  uint8_t* p = rec + f.offset;
  const size_t width = componentWidth(f);
  if (numeric(f)) {
    // The image orders unsigned numbers as they are and signed ones with the sign flipped; a
    // descending component complements it.
    bool highValue = wantHighImage != descending;
    uint64_t v;
    if (f.type == FieldType::kLong)
      v = static_cast<uint32_t>(highValue ? std::numeric_limits<int32_t>::max()
                                          : std::numeric_limits<int32_t>::min());
    else
      v = highValue ? (width == 8 ? ~0ull : (1ull << (8 * width)) - 1) : 0;
    storeLittleEndian(p, v, width);
    return;
  }
  // A string's image is one byte per byte (a NUL taken as a blank, folded to upper case for
  // a case-blind key, complemented for a descending one): take the byte whose image byte is
  // lowest (highest) and fill the field with it.
  uint8_t best = ' ';
  // -1 means no candidate yet; the loop starts at 1, so byte 0 is never chosen, and the strict
  // comparison keeps the lowest byte among bytes with equal images.
  int bestImage = -1;
  for (int c = 1; c < 256; ++c) {
    uint8_t image = imageKey_.nocase ? upper1252(static_cast<uint8_t>(c)) : static_cast<uint8_t>(c);
    if (descending) image = static_cast<uint8_t>(~image);
    if (bestImage < 0 || (wantHighImage ? image > bestImage : image < bestImage)) {
      bestImage = image;
      best = static_cast<uint8_t>(c);
    }
  }
  // Every byte of the component gets the chosen byte, so the whole component sorts at that
  // extreme.
  std::memset(p, best, width);
}

// Bound components get their low or high bound and the rest their extreme on the same side, so the
// walk starts from the first (last) place a bound record can hold; returns the store's code.
int BrowseBinding::seekBound(Extreme side) {
  const FileDef& def = file_.def();
  file_.clear();
  uint8_t* rec = file_.buffer();
  for (size_t i = 0; i < imageKey_.comps.size(); ++i) {
    const FieldDef& f = def.fields[imageKey_.comps[i].field];
    if (i < bounds_.size())
      writeValue(f, side == Extreme::kLowest ? bounds_[i].low : bounds_[i].high, rec);
    else
      writeExtreme(f, imageKey_.comps[i].descending, side, rec);
  }
  return file_.setFromBuffer(key_);
}

int BrowseBinding::seekValue(const KeyValue& value) {
  const FileDef& def = file_.def();
  file_.clear();
  uint8_t* rec = file_.buffer();
  for (size_t i = 0; i < imageKey_.comps.size(); ++i) {
    const FieldDef& f = def.fields[imageKey_.comps[i].field];
    // The bounds fill the leading components, the located value goes in the first unbound one, and
    // the rest take their lowest extreme, so a forward walk starts at the first record not below
    // the value.
    if (i < bounds_.size())
      writeValue(f, bounds_[i].low, rec);
    else if (i == bounds_.size())
      writeValue(f, value, rec);
    else
      writeExtreme(f, imageKey_.comps[i].descending, Extreme::kLowest, rec);
  }
  return file_.setFromBuffer(key_);
}

// Puts the walk at a row of the window and fills the anchor that tells walk() what to leave out;
// the anchor is reset first so no earlier state remains.
int BrowseBinding::seekAt(const Row& row, bool keepRowItself, Anchor& a) {
  a = Anchor{};
  int code = file_.reset(key_, row.position);
  if (code == kStoreOk) {
    // The walk starts at the row itself.
    if (!keepRowItself) a.skipPosition = row.position;
    return kStoreOk;
  }
  // Other failures are passed on; only a missing record falls back to its key value.
  if (code != kRecordNotFound) return code;
  // The record is gone (or left the key): continue from where its key value was.
  std::memcpy(file_.buffer(), row.record.data(),
              std::min(row.record.size(), static_cast<size_t>(file_.def().recordSize)));
  // walk() then leaves out the records up to the row's old (image, position) pair, and
  // keepRowItself lets a record exactly at that pair through.
  a.byValue = true;
  a.image = imageOf(row.record.data());
  a.pos = positionNumber(row.position);
  a.inclusive = keepRowItself;
  return file_.setFromBuffer(key_);
}

// Reads one record at a time, forward for dir 1 and backward for -1, until out holds n rows; ended
// is set when the store has no more records or the walk leaves the bounds ahead of it.
int BrowseBinding::walk(int dir, size_t n, const Anchor* a, std::vector<Row>& out, bool& ended) {
  ended = false;
  bool firstRecord = true;
  const size_t size = file_.def().recordSize;
  while (out.size() < n) {
    int code = dir > 0 ? file_.next() : file_.previous();
    if (code == kNoRecord) {
      ended = true;
      return kStoreOk;
    }
    if (code != kStoreOk) {
      // A read failure empties out, so a caller never sees a partial result.
      out.clear();
      return code;
    }
    // Counts skipped records as well as kept ones.
    ++recordsRead_;
    std::string pos = file_.position();
    bool wasFirst = firstRecord;
    firstRecord = false;
    // Only the first record read can be the anchor row, because seekAt placed the walk on it.
    if (a && wasFirst && !a->skipPosition.empty() && pos == a->skipPosition) continue;
    std::string image = imageOf(file_.buffer());
    int range = rangeOf(image);
    // rangeOf returns 1 above the bounds and -1 below, so a match with dir means the walk has
    // passed the far bound: a forward walk stops at the first record above highImage_.
    if (range == dir) {
      ended = true;
      return kStoreOk;
    }
    if (range != 0) continue;  // a walk that began short of the bounds
    if (a && a->byValue) {
      int c = image.compare(a->image);
      if (c == 0) {
        int64_t p = positionNumber(pos);
        c = p < a->pos ? -1 : p > a->pos ? 1 : 0;
      }
      // Going forward only records after the anchor are kept (c > 0), going backward only those
      // before it; e.g. with equal images and anchor position 17, position 16 is dropped going
      // forward.
      if (c * dir < 0 || (c == 0 && !a->inclusive)) continue;
    }
    out.push_back({std::move(pos), std::vector<uint8_t>(file_.buffer(), file_.buffer() + size)});
  }
  return kStoreOk;
}

int BrowseBinding::first() {
  if (!bound()) return kStoreFailure;
  int code = seekBound(Extreme::kLowest);
  if (code) return code;
  std::vector<Row> out;
  bool ended;
  // The window is replaced only after the read has succeeded, so a failure leaves it as it was.
  code = walk(1, static_cast<size_t>(pageSize_), nullptr, out, ended);
  if (code) return code;
  rows_.assign(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  moreBefore_ = false;
  moreAfter_ = !ended;
  selected_ = rows_.empty() ? -1 : 0;
  return kStoreOk;
}

int BrowseBinding::last() {
  if (!bound()) return kStoreFailure;
  int code = seekBound(Extreme::kHighest);
  if (code) return code;
  std::vector<Row> out;
  bool ended;
  code = walk(-1, static_cast<size_t>(pageSize_), nullptr, out, ended);
  if (code) return code;
  // The backward walk collects rows last first, so they are reversed into list order; an empty
  // result leaves the selection at -1.
  rows_.assign(std::make_move_iterator(out.rbegin()), std::make_move_iterator(out.rend()));
  moreAfter_ = false;
  moreBefore_ = !ended;
  selected_ = static_cast<int>(rows_.size()) - 1;
  return kStoreOk;
}

int BrowseBinding::readAfter(int n, std::vector<Row>& out) {
  out.clear();
  if (!bound()) return kStoreFailure;
  bool ended;
  int code;
  // An empty window reads from the low bound and so nothing can lie before it; otherwise the walk
  // resumes after the last row without repeating it.
  if (rows_.empty()) {
    code = seekBound(Extreme::kLowest);
    if (code) return code;
    code = walk(1, static_cast<size_t>(std::max(n, 0)), nullptr, out, ended);
    if (code) return code;
    moreBefore_ = false;
  } else {
    Anchor a;
    code = seekAt(rows_.back(), false, a);
    if (code) return code;
    code = walk(1, static_cast<size_t>(std::max(n, 0)), &a, out, ended);
    if (code) return code;
  }
  moreAfter_ = !ended;
  return kStoreOk;
}

int BrowseBinding::readBefore(int n, std::vector<Row>& out) {
  out.clear();
  if (!bound()) return kStoreFailure;
  bool ended;
  int code;
  if (rows_.empty()) {
    code = seekBound(Extreme::kHighest);
    if (code) return code;
    code = walk(-1, static_cast<size_t>(std::max(n, 0)), nullptr, out, ended);
    if (code) return code;
    moreAfter_ = false;
  } else {
    Anchor a;
    code = seekAt(rows_.front(), false, a);
    if (code) return code;
    code = walk(-1, static_cast<size_t>(std::max(n, 0)), &a, out, ended);
    if (code) return code;
  }
  moreBefore_ = !ended;
  // Rows were collected nearest first; reversing gives list order, as readAfter returns them.
  std::reverse(out.begin(), out.end());
  return kStoreOk;
}

void BrowseBinding::append(std::vector<Row> rows) {
  for (Row& r : rows) rows_.push_back(std::move(r));
  // Appending keeps every index valid; with no selection the first row is selected.
  if (selected_ < 0 && !rows_.empty()) selected_ = 0;
}

void BrowseBinding::prepend(std::vector<Row> rows) {
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) rows_.push_front(std::move(*it));
  // Existing rows move down by the number prepended: selection 2 with 3 new rows becomes 5.
  if (selected_ >= 0)
    selected_ += static_cast<int>(rows.size());
  else if (!rows_.empty())
    selected_ = 0;
}

void BrowseBinding::dropFront(size_t n) {
  n = std::min(n, rows_.size());
  if (n == 0) return;
  rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(n));
  // Indices fall by n; a selection on a dropped row is clamped to the new first row.
  selected_ -= static_cast<int>(n);
  moreBefore_ = true;
  clampSelection();
}

void BrowseBinding::dropBack(size_t n) {
  n = std::min(n, rows_.size());
  if (n == 0) return;
  rows_.erase(rows_.end() - static_cast<std::ptrdiff_t>(n), rows_.end());
  moreAfter_ = true;
  clampSelection();
}

void BrowseBinding::clampSelection() {
  if (rows_.empty())
    selected_ = -1;
  else
    selected_ = std::clamp(selected_, 0, static_cast<int>(rows_.size()) - 1);
}

void BrowseBinding::select(int row) {
  selected_ = row;
  clampSelection();
}

bool BrowseBinding::loadSelected() {
  if (selected_ < 0 || selected_ >= static_cast<int>(rows_.size())) return false;
  const Row& r = rows_[static_cast<size_t>(selected_)];
  std::memcpy(file_.buffer(), r.record.data(),
              std::min(r.record.size(), static_cast<size_t>(file_.def().recordSize)));
  return true;
}

int BrowseBinding::pageDown() {
  // An empty window loads the first page instead.
  if (rows_.empty()) return first();
  std::vector<Row> out;
  int code = readAfter(pageSize_, out);
  if (code) return code;
  if (out.empty()) {
    selected_ = static_cast<int>(rows_.size()) - 1;
    return kStoreOk;
  }
  int line = selected_;
  append(std::move(out));
  // With only 5 new rows, 25 rows shrink to 20 by dropping 5, so the page keeps 15 of its current
  // rows.
  if (rows_.size() > static_cast<size_t>(pageSize_)) dropFront(rows_.size() - pageSize_);
  selected_ = line;
  clampSelection();
  return kStoreOk;
}

int BrowseBinding::pageUp() {
  if (rows_.empty()) return last();
  std::vector<Row> out;
  int code = readBefore(pageSize_, out);
  if (code) return code;
  if (out.empty()) {
    selected_ = 0;
    return kStoreOk;
  }
  int line = selected_;
  prepend(std::move(out));
  if (rows_.size() > static_cast<size_t>(pageSize_)) dropBack(rows_.size() - pageSize_);
  selected_ = line;
  clampSelection();
  return kStoreOk;
}

int BrowseBinding::nextRecord() {
  if (rows_.empty()) return first();
  // Inside the window only the selection moves; at the last row one record is read and the window
  // scrolls by one.
  if (selected_ < static_cast<int>(rows_.size()) - 1) {
    ++selected_;
    return kStoreOk;
  }
  std::vector<Row> out;
  int code = readAfter(1, out);
  // With nothing beyond, code is 0 and the window stays as it was.
  if (code || out.empty()) return code;
  append(std::move(out));
  if (rows_.size() > static_cast<size_t>(pageSize_)) dropFront(rows_.size() - pageSize_);
  selected_ = static_cast<int>(rows_.size()) - 1;
  return kStoreOk;
}

int BrowseBinding::previousRecord() {
  if (rows_.empty()) return last();
  if (selected_ > 0) {
    --selected_;
    return kStoreOk;
  }
  std::vector<Row> out;
  int code = readBefore(1, out);
  if (code || out.empty()) return code;
  prepend(std::move(out));
  if (rows_.size() > static_cast<size_t>(pageSize_)) dropBack(rows_.size() - pageSize_);
  selected_ = 0;
  return kStoreOk;
}

int BrowseBinding::locate(const KeyValue& value) {
  if (!bound()) return kStoreFailure;
  // The first unbound component; bind keeps the bounds fewer than the key's components, so this
  // index exists.
  const FieldDef& f = file_.def().fields[imageKey_.comps[bounds_.size()].field];
  if (!fits(f, value)) return kStoreFailure;
  int code = seekValue(value);
  if (code) return code;
  std::vector<Row> out;
  bool ended;
  code = walk(1, static_cast<size_t>(pageSize_), nullptr, out, ended);
  if (code) return code;
  // No bound record at or after the value: the last page is shown instead.
  if (out.empty()) return last();
  rows_.assign(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  moreAfter_ = !ended;
  moreBefore_ = true;
  selected_ = 0;
  // A short page is topped up from before the located record, and prepend shifts the selection so
  // that record stays selected.
  if (rows_.size() < static_cast<size_t>(pageSize_)) {
    code = readBefore(pageSize_ - static_cast<int>(rows_.size()), out);
    if (code) return code;
    prepend(std::move(out));
  }
  return kStoreOk;
}

int BrowseBinding::refresh() {
  if (!bound()) return kStoreFailure;
  if (rows_.empty()) return first();
  // Re-reads at least a page, or the whole window when it has grown: 50 rows with a page of 20
  // re-read 50.
  const size_t n = std::max(rows_.size(), static_cast<size_t>(pageSize_));
  const int line = selected_;
  const std::string selectedPosition =
      selected_ >= 0 ? rows_[static_cast<size_t>(selected_)].position : std::string();
  Anchor a;
  // Includes the old first row or its key position, so a window whose records have not changed
  // comes back the same.
  int code = seekAt(rows_.front(), true, a);
  if (code) return code;
  std::vector<Row> out;
  bool ended;
  code = walk(1, n, &a, out, ended);
  if (code) return code;
  rows_.assign(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  moreAfter_ = !ended;
  moreBefore_ = true;
  // When records have vanished and fewer came back, the shortfall is read from before the first
  // row.
  if (rows_.size() < n) {
    code = readBefore(static_cast<int>(n - rows_.size()), out);
    if (code) return code;
    prepend(std::move(out));
  }
  selected_ = line;
  // Finds the selected record by position; if it is gone, the old line stays and is clamped below.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].position == selectedPosition) selected_ = static_cast<int>(i);
  clampSelection();
  return kStoreOk;
}

}  // namespace qv
