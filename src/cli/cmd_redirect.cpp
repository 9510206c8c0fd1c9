// quorvane redirect: newsgroups redirected into a target newsgroup database.
#include <string>

#include "cli/cli.h"
#include "cli/session_open.h"
#include "databases/redirection.h"
#include "import/redirect_newsgroups.h"
#include "storage/text.h"

namespace qv::cli {

int cmdRedirect(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  if (args.empty()) return usageError(ctx, "redirect");
  // The first argument is the subcommand; it is removed so the rest are the newsgroup names.
  const std::string sub = args[0];
  args.erase(args.begin());
  std::string into;
  const bool hasInto = takeOption(args, "into", into);
  // list takes nothing, add needs at least one newsgroup and --into, remove takes exactly one
  // newsgroup without --into, and any other subcommand is refused.
  if (sub == "list" ? (!args.empty() || hasInto)
      : sub == "add" ? (args.empty() || !hasInto)
      : sub == "remove" ? (args.size() != 1 || hasInto)
                        : true)
    return usageError(ctx, "redirect");
  OpenedArchive a(ctx);
  if (!a.session) return 1;
  Session& s = *a.session;

  if (sub == "list") {
    for (const NewsgroupEntry& e : ListNewsgroups(s)) {
      ctx.out << e.id << "\t" << cp1252ToUtf8(e.name);
      if (e.target) ctx.out << "\ttarget";
      // A current redirection is shown in preference to an earlier one.
      if (e.redirNow) ctx.out << "\tredirected to " << e.redirNow;
      else if (e.redirBefore) ctx.out << "\tonce redirected to " << e.redirBefore;
      if (e.noDir) ctx.out << "\tno directory";
      ctx.out << "\n";
    }
    return 0;
  }
  std::string error;
  if (sub == "remove") {
    const uint32_t group = resolveDatabase(ctx, s, args[0]);
    if (!group) return 1;
    if (!ClearRedirection(s, group, error)) {
      ctx.err << "quorvane: " << cp1252ToUtf8(error) << "\n";
      return 1;
    }
    ctx.out << "Newsgroup " << group << " is no longer redirected\n";
    return 0;
  }
  // The target is resolved once; if it fails, no newsgroup is touched.
  const uint32_t target = resolveDatabase(ctx, s, into);
  if (!target) return 1;
  int status = 0;
  // Each newsgroup is handled on its own: a failure sets exit 1 but the rest go on, so three names
  // with one unknown redirect two and exit 1.
  for (const std::string& name : args) {
    const uint32_t group = resolveDatabase(ctx, s, name);
    if (!group) {
      status = 1;
      continue;
    }
    if (!RedirectNewsgroup(s, group, target, error,
                           [&](const std::string& line) { ctx.err << line << "\n"; })) {
      ctx.err << "quorvane: " << cp1252ToUtf8(error) << "\n";
      status = 1;
      continue;
    }
    ctx.out << "Newsgroup " << group << " redirected into " << target << "\n";
  }
  return status;
}

}  // namespace qv::cli
