// Layout of a banded report into fixed-height pages of text.
#include "runtime/report.h"

#include <algorithm>

namespace qv {

namespace {

std::string fillPageNumbers(std::string text, int page, int pages) {
  auto replace = [&text](const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  };
  replace("{pages}", std::to_string(pages));
  replace("{page}", std::to_string(page));
  return text;
}

}  // namespace

std::vector<std::vector<std::string>> layoutReport(const Report& report, int linesPerPage) {
  const int headerLines = static_cast<int>(report.pageHeader.size());
  // Room for the page header, the footer and at least a group header with one detail line.
  linesPerPage = std::max(linesPerPage, headerLines + 3);
  const size_t bodyLines = static_cast<size_t>(linesPerPage - headerLines - 1);

  // The body of each page first; headers and footers need the page count.
  std::vector<std::vector<std::string>> bodies(1);
  auto room = [&] { return bodyLines - bodies.back().size(); };
  auto put = [&](const std::string& line) {
    if (room() == 0) bodies.emplace_back();
    bodies.back().push_back(line);
  };

  if (!report.title.empty()) put(report.title);
  for (const ReportGroup& g : report.groups) {
    if (!g.header.empty()) {
      // The header goes with its first detail line.
      if (!g.details.empty() && room() < 2 && !bodies.back().empty()) bodies.emplace_back();
      put(g.header);
    }
    for (const std::string& d : g.details) put(d);
    if (!g.footer.empty()) put(g.footer);
  }

  const int pages = static_cast<int>(bodies.size());
  std::vector<std::vector<std::string>> out;
  out.reserve(bodies.size());
  for (int p = 0; p < pages; ++p) {
    std::vector<std::string> page;
    page.reserve(static_cast<size_t>(linesPerPage));
    for (const std::string& h : report.pageHeader) page.push_back(fillPageNumbers(h, p + 1, pages));
    for (std::string& line : bodies[static_cast<size_t>(p)]) page.push_back(std::move(line));
    page.resize(static_cast<size_t>(linesPerPage - 1));
    page.push_back(fillPageNumbers(report.pageFooter, p + 1, pages));
    out.push_back(std::move(page));
  }
  return out;
}

}  // namespace qv
