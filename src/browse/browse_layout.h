// What a browse window keeps between sessions (its place, list column widths and splitter), the
// splitter's limits, and the date its date entry accepts.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/config.h"

namespace qv {

class Runtime;
class Session;

// Where a browse keeps its layout in the configuration: the window number of its place on a
// large and on a small screen (first window set; the splitter under the same number in the
// second set) and the number of its column widths.
struct BrowseLayoutSlots {
  int largeWindow, smallWindow, list;
};
inline constexpr BrowseLayoutSlots kMessageBrowseLayout{5, 6, 5};
inline constexpr BrowseLayoutSlots kMailBrowseLayout{18, 19, 18};

// A screen is large when the frame opened at least 450 dialog units wide or 260 high.
inline bool isLargeScreen(int widthDlu, int heightDlu) {
  return widthDlu >= 450 || heightDlu >= 260;
}

// A browse window's layout in pixels: its place (column, row, width, height), the widths of the
// five list columns and the heights of list and text either side of the splitter. Zero for what
// is not known.
struct BrowseLayout {
  WindowPlace place{};
  ColumnWidths columns{};
  int16_t listHeight = 0, textHeight = 0;
  bool operator==(const BrowseLayout&) const = default;
};

// The layout of one browse: read when the window opens, followed while it is open, stored when
// it closes.
class StoredLayout {
 public:
  explicit StoredLayout(const BrowseLayoutSlots& slots) : slots_(slots) {}
  // Reads the stored layout under the window number for the screen size. What was never
  // stored (still the configuration's defaults) is zero, as is everything when the
  // configuration could not be read (false).
  bool restore(Session& s, bool largeScreen);
  const BrowseLayout& layout() const { return layout_; }
  bool restored() const { return restored_; }
  int windowNumber() const { return large_ ? slots_.largeWindow : slots_.smallWindow; }
  // The window moved, resized or its columns or splitter changed. A column width of 0 (a hidden
  // column) and a place or splitter of zero size keep what was there.
  void update(const BrowseLayout& now);
  // Writes the layout to the configuration and saves it; nothing when it was never restored.
  bool store(Session& s);

 private:
  BrowseLayoutSlots slots_;
  BrowseLayout layout_;
  bool large_ = true;
  bool restored_ = false;
};

// The splitter between list and text: the list keeps at least `minList` and the text at least
// `minText` pixels. A drag asks for a list height; it gets one within the limits, and the first
// move beyond a limit beeps (once, until the drag comes back inside).
class SplitterLimit {
 public:
  SplitterLimit(Runtime& runtime, int minList, int minText)
      : runtime_(runtime), minList_(minList), minText_(minText) {}
  void setLimits(int minList, int minText) {
    minList_ = minList;
    minText_ = minText;
  }
  // The list height a drag to `requested` gets when list and text share `total` pixels.
  int drag(int requested, int total);
  // The drag ended.
  void release() { beyond_ = false; }

 private:
  Runtime& runtime_;
  int minList_, minText_;
  bool beyond_ = false;
};

// A date typed in a date entry: in the configured display format (`picture`, as formatDate
// takes it), or ISO yyyy-mm-dd whatever the format. 0 when the text is no valid date.
int32_t parseEntryDate(std::string_view text, std::string_view picture,
                       const LocaleFormats& locale = userLocale());

}  // namespace qv
