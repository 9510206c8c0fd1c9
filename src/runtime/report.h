// A banded report (title, page header and footer, groups of detail lines) and its layout into
// pages of text lines, shared by every runtime that prints.
#pragma once

#include <string>
#include <vector>

namespace qv {

// One group: a header band, its detail bands (one line each) and a footer band. Empty header or
// footer bands take no line.
struct ReportGroup {
  std::string header;
  std::vector<std::string> details;
  std::string footer;
};

// Text is code page 1252. In the page header and footer, "{page}" becomes the page number and
// "{pages}" the number of pages.
struct Report {
  std::string title;                    // above the first group, on the first page only
  std::vector<std::string> pageHeader;  // at the top of every page
  std::vector<ReportGroup> groups;
  std::string pageFooter = "Page {page} of {pages}";  // the last line of every page
};

// The pages of `report`, each exactly `linesPerPage` lines long with the footer on the last
// line. A group header is never left alone at the foot of a page. Pages too short for the page
// header, the footer and one body line are lengthened to hold them. An empty report is one page.
std::vector<std::vector<std::string>> layoutReport(const Report& report, int linesPerPage);

}  // namespace qv
