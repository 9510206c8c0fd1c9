// A minimal PDF writer: one text stream per page in Courier, WinAnsi encoded.
#include "export/report_pdf.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv {

namespace {

// Parentheses and backslashes are escaped with a backslash so the literal string stays balanced; a
// tab becomes one blank.
std::string pdfString(const std::string& line) {
  std::string out = "(";
  for (char c : line) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    if (c == '\t') c = ' ';
    out += c;
  }
  return out + ")";
}

}  // namespace

// Objects are numbered 1 catalog, 2 page tree, 3 font, then page i is 4 + 2i and its content 5 +
// 2i. Two pages give the kids "4 0 R 6 0 R" and contents 5 and 7.
bool writeReportPdf(const std::vector<std::vector<std::string>>& pages, const std::string& path) {
  std::vector<std::string> objects;  // bodies of objects 1..n
  const size_t pageCount = pages.size();
  // 1 catalog, 2 pages, 3 font, then per page: page object and its content stream.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pageCount; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) +
                    " >>");
  objects.push_back(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  for (size_t i = 0; i < pageCount; ++i) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
        ">> /Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    // 8 point Courier with 9.5 point leading, starting at 36,806 on a 595 by 842 page; each T*
    // moves one leading down, so 80 lines end near 46.
    std::string stream = "BT /F1 8 Tf 9.5 TL 36 806 Td\n";
    for (const std::string& line : pages[i]) stream += pdfString(line) + " Tj T*\n";
    stream += "ET\n";
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "endstream");
  }
  // The second comment line holds bytes above 127 so that readers treat the file as binary.
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each offset is the byte position of its "n 0 obj" line, which the cross-reference table
    // needs.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // Entry 0 is the required free entry; each entry built below is 20 bytes long.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(out.data(), static_cast<std::streamsize>(out.size()));
  f.close();
  // The failure state is checked after close so that errors on flushing are caught too; a partial
  // file is removed.
  if (!f) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return false;
  }
  return true;
}

}  // namespace qv
