// quorvane list: the message browse's list lines in one of its orders and limits.
#include <iostream>
#include <set>

#include "browse/message_browse.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "cli/session_open.h"
#include "storage/dates.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv::cli {

namespace {

constexpr const char* kUsage =
    "usage: quorvane [--archive DIR] list [--db DB]\n"
    "         [--mode date|thread|section|sender|receiver|number|subject]\n"
    "         [--thread T|--section S|--sender P|--receiver P] [--from-date YYYY-MM-DD]\n"
    "         [--limit N] [--json]\n"
    "  Lists messages of a forum or newsgroup database as the message browse shows them.\n"
    "  A value is a number, or a name or the beginning of one that matches exactly one.\n";

// The lookup list of a command line: there is no one to choose, so a value that does not
// match exactly one entry is refused.
struct NoChoiceView : BrowseView {
  bool asked = false;
  void changed() override {}
  std::optional<uint32_t> lookUp(LookupKind, const std::string&) override {
    asked = true;
    return std::nullopt;
  }
};

bool parseDate(const std::string& text, int32_t& out) {
  int y = 0, m = 0, d = 0;
  char extra;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &extra) != 3) return false;
  if (y < 1801 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  out = dateFromYmd(y, m, d);
  int y2, m2, d2;
  ymdFromDate(out, y2, m2, d2);
  return y2 == y && m2 == m && d2 == d;
}

int cmdList(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db, modeText = "date", fromDate, limitText;
  const bool hasDb = takeOption(args, "db", db);
  takeOption(args, "mode", modeText);
  struct Filter {
    const char* option;
    int mode;
    std::string value;
    bool given = false;
  } filters[] = {{"thread", kModeThread, {}},
                 {"section", kModeSection, {}},
                 {"sender", kModeSender, {}},
                 {"receiver", kModeReceiver, {}}};
  int given = 0;
  Filter* chosen = nullptr;
  for (Filter& f : filters)
    if ((f.given = takeOption(args, f.option, f.value))) {
      ++given;
      chosen = &f;
    }
  std::string partner;
  const bool partnerGiven = takeOption(args, "partner", partner);
  const bool hasFrom = takeOption(args, "from-date", fromDate);
  long limit = 50;
  if (takeOption(args, "limit", limitText)) {
    char* end = nullptr;
    limit = std::strtol(limitText.c_str(), &end, 10);
    if (limitText.empty() || *end || limit < 1 || limit > 1000000) {
      ctx.err << "quorvane: --limit takes a number of lines from 1\n" << kUsage;
      return 2;
    }
  }
  if (!args.empty() || given > 1) {
    ctx.err << kUsage;
    return 2;
  }
  int32_t from = 0;
  if (hasFrom && !parseDate(fromDate, from)) {
    ctx.err << "quorvane: --from-date takes a date YYYY-MM-DD\n";
    return 2;
  }
  static const std::pair<const char*, int> kModes[] = {
      {"date", kModeDate},         {"thread", kModeThread}, {"subject", kModeThread},
      {"section", kModeSection},   {"sender", kModeSender}, {"receiver", kModeReceiver},
      {"number", kModeNumber}};
  int mode = 0;
  for (const auto& [name, m] : kModes)
    if (modeText == name) mode = m;
  const bool partnerMode = modeText == "partner";
  if (!mode && !partnerMode) {
    ctx.err << "quorvane: unknown mode " << modeText << "\n" << kUsage;
    return 2;
  }
  // A filter without a mode chooses the mode it limits.
  if (chosen && modeText == "date" && !hasFrom) mode = chosen->mode;
  if (chosen && chosen->mode != mode) {
    ctx.err << "quorvane: --" << chosen->option << " limits the " << chosen->option
            << " mode only\n";
    return 2;
  }
  if (hasFrom && mode != kModeDate) {
    ctx.err << "quorvane: --from-date locates in the date mode only\n";
    return 2;
  }

  HeadlessRuntime runtime(&ctx.err);
  std::unique_ptr<Session> session = openSession(ctx, runtime);
  if (!session) return 1;
  Session& s = *session;
  if (!selectDatabaseOption(ctx, s, hasDb, db)) return 1;
  if (s.dbType == kDbMail || partnerMode || partnerGiven) {
    ctx.err << (s.dbType == kDbMail
                    ? "quorvane: mail databases are listed by the mail browse, which this "
                      "program does not have yet\n"
                    : "quorvane: the partner mode is for mail databases\n");
    return 1;
  }

  MessageBrowse browse(s);
  NoChoiceView view;
  browse.setView(&view);
  if (!browse.open(static_cast<int>(std::min<long>(limit, 500)))) {
    ctx.err << "quorvane: the message list of this database cannot be opened\n";
    return 1;
  }
  if (!browse.tabVisible(mode)) {
    ctx.err << "quorvane: newsgroup databases without redirected groups have no "
            << (mode == kModeSection ? "section" : "message number") << " order\n";
    return 1;
  }
  browse.selectTab(mode);
  if (chosen) {
    const std::string& v = chosen->value;
    const bool number = !v.empty() && v.size() <= 10 &&
                        v.find_first_not_of("0123456789") == std::string::npos &&
                        std::stoull(v) <= UINT32_MAX;
    bool taken = number && browse.chooseId(static_cast<uint32_t>(std::stoull(v)));
    if (!taken) {
      browse.chooseValue(v);
      taken = !view.asked && !browse.entry(mode).empty();
    }
    if (!taken) {
      ctx.err << "quorvane: no single " << chosen->option << " matches \"" << chosen->value
              << "\"\n";
      return 1;
    }
  }
  if (hasFrom) browse.locateDate(from);

  std::set<uint32_t> listed;
  std::vector<BrowseLine> out;
  size_t start = hasFrom && browse.selected() > 0 ? static_cast<size_t>(browse.selected()) : 0;
  while (static_cast<long>(out.size()) < limit) {
    size_t added = 0;
    for (size_t i = start; i < browse.lines().size() && static_cast<long>(out.size()) < limit; ++i)
      if (listed.insert(browse.lines()[i].MSGNUMBER).second) {
        out.push_back(browse.lines()[i]);
        ++added;
      }
    if (!added && start == 0) break;
    start = 0;
    if (static_cast<long>(out.size()) >= limit) break;
    const uint32_t lastBefore = browse.lines().empty() ? 0 : browse.lines().back().MSGNUMBER;
    browse.pageDown();
    if (browse.lines().empty() || browse.lines().back().MSGNUMBER == lastBefore) break;
  }

  const bool section = browse.sectionColumnVisible();
  if (!ctx.json) ctx.err << browse.title() << "\n";
  for (const BrowseLine& l : out) {
    if (ctx.json) {
      ctx.out << "{\"message\": " << l.MSGNUMBER << ", \"date\": " << jsonString(l.DATE)
              << ", \"thread\": " << jsonString(cp1252ToUtf8(l.HEADER))
              << ", \"sender\": " << jsonString(cp1252ToUtf8(l.FROMSTRING))
              << ", \"receiver\": " << jsonString(cp1252ToUtf8(l.TOSTRING));
      if (section) ctx.out << ", \"section\": " << jsonString(cp1252ToUtf8(l.SECDESC));
      ctx.out << ", \"reply_to\": " << (l.REFNUMBER == l.MSGNUMBER ? 0 : l.REFNUMBER)
              << ", \"status\": "
              << jsonString(l.colour == LineColour::kDelete ? "delete"
                            : l.colour == LineColour::kKeep ? "keep"
                                                            : "normal")
              << "}\n";
    } else {
      ctx.out << l.MSGNUMBER << "\t" << l.DATE << "\t" << cp1252ToUtf8(l.HEADER) << "\t"
              << cp1252ToUtf8(l.FROMSTRING) << "\t" << cp1252ToUtf8(l.TOSTRING);
      if (section) ctx.out << "\t" << cp1252ToUtf8(l.SECDESC);
      ctx.out << "\n";
    }
  }
  return 0;
}

const CommandRegistration kRegistered(
    {"list",
     "list [--db DB] [--mode date|thread|section|sender|receiver|number|subject] "
     "[--thread T|--section S|--sender P|--receiver P] [--from-date D] [--limit N] [--json]",
     cmdList});

}  // namespace

}  // namespace qv::cli
