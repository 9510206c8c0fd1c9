// quorvane stopwords: the list of words that are never indexed.
#include <iostream>

#include "cli/cli.h"
#include "cli/session_open.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/stop_list.h"
#include "wordindex/tokenizer.h"

namespace qv::cli {

// The verb and argument count are checked before the archive is opened: list takes nothing, and
// add and remove take exactly one word.
int cmdStopwords(Context& ctx, const Args& args) {
  if (args.empty() || (args[0] == "list" && args.size() != 1) ||
      (args[0] != "list" && args.size() != 2) ||
      (args[0] != "list" && args[0] != "add" && args[0] != "remove")) {
    return usageError(ctx, "stopwords");
  }
  OpenedArchive archive(ctx);
  if (!archive.session) return 1;
  Session& s = *archive.session;
  if (args[0] == "list") {
    // The words are held in cp1252 and converted to UTF-8 for output.
    for (const std::string& w : loadStopList(s)) ctx.out << cp1252ToUtf8(w) << "\n";
    return 0;
  }
  // The word is converted to cp1252 and upper-cased before the checks and the store calls, so that
  // letter case given on the command line does not matter.
  std::string word = upper1252(utf8ToCp1252(args[1]));
  // The length limit is checked in cp1252 bytes after conversion, and only a space counts as a
  // word break here.
  if (word.empty() || word.size() > kMaxWordLength || word.find(' ') != std::string::npos) {
    ctx.err << "quorvane: a stop word is one word of 1 to 40 characters\n";
    return 1;
  }
  if (args[0] == "add") {
    // addStopWord returns false when the word is already listed, and removeStopWord below returns
    // false when it is absent; both give exit 1.
    if (!addStopWord(s, word)) {
      ctx.err << "quorvane: " << args[1] << " is on the stop list already\n";
      return 1;
    }
    return 0;
  }
  if (!removeStopWord(s, word)) {
    ctx.err << "quorvane: " << args[1] << " is not on the stop list\n";
    return 1;
  }
  return 0;
}

}  // namespace qv::cli
