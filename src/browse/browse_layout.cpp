// Browse window layouts, the splitter's limits and typed dates.
#include "browse/browse_layout.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "storage/dates.h"
#include "storage/session.h"

namespace qv {

bool StoredLayout::restore(Session& s, bool largeScreen) {
  large_ = largeScreen;
  layout_ = BrowseLayout{};
  WindowPlace split{};
  if (!WindowPos(s, 3, windowNumber(), layout_.place) ||
      !WindowPos2(s, 3, windowNumber(), split) || !ListCol(s, 3, slots_.list, layout_.columns)) {
    layout_ = BrowseLayout{};
    return false;
  }
  // What still holds the configuration's defaults was never stored by this window: it is left
  // zero, and the window lays itself out.
  const size_t n = static_cast<size_t>(windowNumber());
  if (layout_.place == s.config.windows.defaults[n]) layout_.place = {};
  if (layout_.columns == s.config.columns.defaults[static_cast<size_t>(slots_.list)])
    layout_.columns = {};
  // The splitter keeps its two heights where a place keeps its width and height.
  if (split != s.config.windows2.defaults[n]) {
    layout_.listHeight = split[2];
    layout_.textHeight = split[3];
  }
  restored_ = true;
  return true;
}

void StoredLayout::update(const BrowseLayout& now) {
  if (now.place[2] > 0 && now.place[3] > 0) layout_.place = now.place;
  for (size_t i = 0; i < now.columns.size(); ++i)
    if (now.columns[i] > 0) layout_.columns[i] = now.columns[i];
  if (now.listHeight > 0 && now.textHeight > 0) {
    layout_.listHeight = now.listHeight;
    layout_.textHeight = now.textHeight;
  }
}

bool StoredLayout::store(Session& s) {
  if (!restored_) return false;
  WindowPlace place = layout_.place;
  WindowPlace split{0, 0, layout_.listHeight, layout_.textHeight};
  ColumnWidths columns = layout_.columns;
  if (!WindowPos(s, 2, windowNumber(), place) || !WindowPos2(s, 2, windowNumber(), split) ||
      !ListCol(s, 2, slots_.list, columns))
    return false;
  return WindowPos(s, 4) && WindowPos2(s, 4) && ListCol(s, 4);
}

int SplitterLimit::drag(int requested, int total) {
  const int low = minList_, high = std::max(low, total - minText_);
  const bool outside = requested < low || requested > high;
  if (outside && !beyond_) runtime_.beep();
  beyond_ = outside;
  return std::clamp(requested, low, high);
}

namespace {

bool validYmd(int y, int m, int d) {
  if (y < 1801 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  int y2, m2, d2;
  ymdFromDate(dateFromYmd(y, m, d), y2, m2, d2);
  return y2 == y && m2 == m && d2 == d;  // no 31 April
}

// The numbers of a text of digit groups separated by "-", "/", "." or blanks; empty when
// anything else is in it.
std::vector<std::string> digitGroups(std::string_view text) {
  std::vector<std::string> groups;
  std::string cur;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      cur += c;
    } else if (c == '-' || c == '/' || c == '.' || c == ' ') {
      if (!cur.empty()) groups.push_back(cur);
      cur.clear();
    } else {
      return {};
    }
  }
  if (!cur.empty()) groups.push_back(cur);
  return groups;
}

int32_t fromGroups(const std::vector<std::string>& g, int yi, int mi, int di) {
  if (g.size() != 3 || g[static_cast<size_t>(yi)].size() != 4) return 0;
  for (const std::string& n : g)
    if (n.size() > 4) return 0;
  const int y = std::stoi(g[static_cast<size_t>(yi)]), m = std::stoi(g[static_cast<size_t>(mi)]),
            d = std::stoi(g[static_cast<size_t>(di)]);
  return validYmd(y, m, d) ? dateFromYmd(y, m, d) : 0;
}

std::string trimmedText(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

// The text read with a strftime pattern of the locale; 0 unless all of it is a valid date.
int32_t fromLocale(const std::string& text, const std::string& pattern,
                   const LocaleFormats& locale) {
  if (pattern.empty()) return 0;
  std::tm tm{};
  tm.tm_year = -10000;
  const char* end =
      locale.handle
          ? strptime_l(text.c_str(), pattern.c_str(), &tm, static_cast<locale_t>(locale.handle.get()))
          : strptime(text.c_str(), pattern.c_str(), &tm);
  if (!end || *end != '\0' || tm.tm_year == -10000) return 0;
  const int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
  return validYmd(y, m, d) ? dateFromYmd(y, m, d) : 0;
}

}  // namespace

int32_t parseEntryDate(std::string_view text, std::string_view picture,
                       const LocaleFormats& locale) {
  const std::string t = trimmedText(text);
  if (t.empty()) return 0;
  const std::vector<std::string> g = digitGroups(t);
  // ISO is taken whatever the format: a four-digit year first is never a day or month.
  if (g.size() == 3 && g[0].size() == 4) return fromGroups(g, 0, 1, 2);
  if (picture == "@D2") return fromGroups(g, 2, 0, 1);
  if (picture == "@D6") return fromGroups(g, 2, 1, 0);
  if (picture == "@D17" || picture == "@D18") {
    const int32_t d = fromLocale(t, picture == "@D17" ? locale.shortDate : locale.longDate, locale);
    if (d) return d;
    return fromLocale(t, picture == "@D17" ? locale.longDate : locale.shortDate, locale);
  }
  return 0;
}

}  // namespace qv
