// quorvane show: one page of a message's text, cut into pages as the message viewer cuts it.
#include <iostream>

#include "browse/viewer.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "cli/session_open.h"
#include "storage/originals.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/message_info.h"

namespace qv::cli {

namespace {

// Accepts 1 to UINT32_MAX; the ten-digit cap keeps stoull in range, so "4294967296" passes the cap
// but is refused by the bound, and "0" is refused.
bool positive(const std::string& text, uint32_t& out) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long v = std::stoull(text);
  if (v == 0 || v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// The page for a terminal: UTF-8, line ends of the platform, a closing line end.
std::string terminalText(std::string_view page) {
  std::string out;
  out.reserve(page.size() + 1);
  for (size_t i = 0; i < page.size(); ++i)
    if (!(page[i] == '\r' && i + 1 < page.size() && page[i + 1] == '\n')) out += page[i];
  // Converted after the CR pass, which works on the stored single-byte text.
  out = cp1252ToUtf8(out);
  // Ensures the closing line end, so the shell prompt starts on a fresh line.
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

}  // namespace

int cmdShow(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db, pageArg;
  const bool hasDb = takeOption(args, "db", db);
  const bool original = takeFlag(args, "original");
  // page defaults to 1 when --page is absent.
  uint32_t page = 1, number = 0;
  if (takeOption(args, "page", pageArg) && !positive(pageArg, page)) {
    ctx.err << "quorvane: --page takes a page number from 1\n";
    return usageError(ctx, "show");
  }
  if (args.size() != 1 || !positive(args[0], number)) {
    return usageError(ctx, "show");
  }
  OpenedArchive archive(ctx, SessionUse::kRead);
  if (!archive.session || !selectDatabaseOption(ctx, *archive.session, hasDb, db)) return 1;
  Session& s = *archive.session;

  if (original) {
    OriginalsStore store;
    Original o;
    // A missing store or a missing entry both land here; messageInfo then tells a message without
    // an original from no message at all.
    if (!store.open(OriginalsStore::currentPath(s), false) || !store.get(number, o)) {
      MessageInfo info;
      if (messageInfo(s, number, info))
        ctx.err << "quorvane: message " << number << " has no original (it was not imported "
                << "from Internet mail, or before originals were kept)\n";
      else
        ctx.err << "quorvane: the database has no message " << number << "\n";
      return 1;
    }
    // The original bytes are written unconverted.
    ctx.out.write(o.bytes.data(), static_cast<std::streamsize>(o.bytes.size()));
    // The stream state decides the exit code, so a failed write exits 1.
    return ctx.out ? 0 : 1;
  }

  MessageViewer viewer(s);
  if (!viewer.showMessage(number)) {
    MessageInfo info;
    if (messageInfo(s, number, info))
      ctx.err << "quorvane: message " << number << " has no stored text\n";
    else
      ctx.err << "quorvane: the database has no message " << number << "\n";
    return 1;
  }
  // Fails for a page past the last, reported with the page count.
  if (!viewer.goToPage(static_cast<int>(page))) {
    ctx.err << "quorvane: message " << number << " has " << viewer.pageCount()
            << (viewer.pageCount() == 1 ? " page" : " pages") << "; there is no page " << page
            << "\n";
    return 1;
  }
  if (ctx.json) {
    ctx.out << "{\"message\": " << number << ", \"page\": " << page
            << ", \"pages\": " << viewer.pageCount()
            << ", \"text\": " << jsonString(cp1252ToUtf8(viewer.currentPageText())) << "}\n";
    return 0;
  }
  // The page header is written only for messages of more than one page, and to the error stream,
  // so the output holds only the text.
  if (viewer.pageCount() > 1) ctx.err << "page " << page << " of " << viewer.pageCount() << "\n";
  ctx.out << terminalText(viewer.currentPageText());
  return 0;
}

}  // namespace qv::cli
