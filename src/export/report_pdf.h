// Writes laid-out report pages as a plain PDF file, for the command-line tool, which prints
// without a window system.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Lines per page of the PDF pages (A4, Courier 8 point).
inline constexpr int kPdfPageLines = 80;

// Writes `pages` (lines of code page 1252 text) to `path`, one PDF page each. False when the
// file cannot be written; nothing is left behind then.
bool writeReportPdf(const std::vector<std::vector<std::string>>& pages, const std::string& path);

}  // namespace qv
