// quorvane list: the message browse's list lines in one of its orders and limits.
#include <iostream>
#include <set>

#include "browse/browse_layout.h"
#include "browse/mail_browse.h"
#include "browse/message_browse.h"
#include "browse/topics.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "cli/message_set_options.h"
#include "cli/session_open.h"
#include "export/copy_msg.h"
#include "export/export_format.h"
#include "storage/dates.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv::cli {

namespace {

// The lookup list of a command line: there is no one to choose, so a value that does not
// match exactly one entry is refused.
struct NoChoiceView : BrowseView {
  // Set once the browse has called lookUp; since lookUp never returns a choice, cmdList reads a
  // set flag after chooseValue as the value not having been taken.
  bool asked = false;
  void changed() override {}
  std::optional<uint32_t> lookUp(LookupKind, const std::string&) override {
    asked = true;
    return std::nullopt;
  }
};

// The person numbered `text`, or the one person whose last name (or, without one, address)
// begins with it, letter case ignored; 0 for none or several.
uint32_t findPerson(Session& s, const std::string& text) {
  // Needed before the digit test: an empty string passes find_first_not_of and std::stoull would
  // throw on it.
  if (text.empty()) return 0;
  // Opened shared here and closed at the end; no return lies between, so every path reaches the
  // close.
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  StoreFile& f = *s.file(kPerson);
  uint32_t found = 0;
  // Up to ten digits is read as a person number and looked up by key only, so a name made only of
  // digits is never searched by name; e.g. "42" fetches person 42 or gives 0.
  if (text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos) {
    f.clear();
    f.rec<Person>().PERSONID = static_cast<uint32_t>(std::stoull(text));
    // found stays 0 when get fails, so an unknown number gives no person.
    if (f.get(Person::PersonKey) == kStoreOk) found = f.rec<Person>().PERSONID;
  } else {
    // Converted to the store's code page and upper-cased, as each stored name is at the comparison
    // below, so "smi" becomes "SMI" and matches "Smith".
    const std::string want = upper1252(utf8ToCp1252(text));
    int matches = 0;
    if (f.set(Person::PersonKey) == kStoreOk)
      while (matches < 2 && f.next() == kStoreOk) {
        std::string name = trimmed(f.rec<Person>().LASTNAME);
        if (name.empty()) name = trimmed(f.rec<Person>().ADDRESS);
        // compare returns 0 only when the name begins with want; a name shorter than want compares
        // unequal.
        if (upper1252(name).compare(0, want.size(), want) == 0) {
          found = f.rec<Person>().PERSONID;
          ++matches;
        }
      }
    // E.g. "Sm" matching both Smith and Smythe leaves matches at 2, so the result is 0.
    if (matches != 1) found = 0;
  }
  OP_CLOSE(s, kOpClose, {kPerson});
  return found;
}

// The messages a topic is attached to, in number order, as the browse's topic tab lists them.
int listTopic(Context& ctx, bool hasDb, const std::string& db, const std::string& topic,
              long limit) {
  OpenedArchive archive(ctx);
  if (!archive.session || !selectDatabaseOption(ctx, *archive.session, hasDb, db)) return 1;
  Session& s = *archive.session;
  const uint32_t id = resolveTopic(ctx, s, topic);
  if (!id) return 1;
  PersonCache persons;
  long shown = 0;
  // A message that cannot be loaded is skipped and does not count toward the limit.
  for (uint32_t n : topicMessages(s, id)) {
    ExportMessage m;
    if (!loadExportMessage(s, n, m, &persons)) continue;
    // Counting before the test: with limit 50 the 51st loadable message breaks, so 50 lines are
    // printed.
    if (++shown > limit) break;
    if (ctx.json)
      ctx.out << "{\"message\": " << n << ", \"date\": " << jsonString(isoDate(m.date))
              << ", \"subject\": " << jsonString(cp1252ToUtf8(m.subject))
              << ", \"sender\": " << jsonString(cp1252ToUtf8(personText(m.sender)))
              << ", \"receiver\": " << jsonString(cp1252ToUtf8(personText(m.receiver))) << "}\n";
    else
      ctx.out << n << "\t" << isoDate(m.date) << "\t" << cp1252ToUtf8(m.subject) << "\t"
              << cp1252ToUtf8(personText(m.sender)) << "\t" << cp1252ToUtf8(personText(m.receiver))
              << "\n";
  }
  return 0;
}

}  // namespace

int cmdList(Context& ctx, const Args& argsIn) {
  // Options are taken out of this copy, so whatever is left at the check below is unknown and
  // refused.
  Args args = argsIn;
  // "date" doubles as the no-mode-given value: the filter and person rules below switch mode only
  // while modeText is "date", so an explicit --mode date acts as no mode.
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
  std::string partner, topic;
  const bool partnerGiven = takeOption(args, "partner", partner);
  const bool topicGiven = takeOption(args, "topic", topic);
  const bool hasFrom = takeOption(args, "from-date", fromDate);
  // Default of 50 lines when --limit is absent.
  long limit = 50;
  if (takeOption(args, "limit", limitText)) {
    char* end = nullptr;
    limit = std::strtol(limitText.c_str(), &end, 10);
    // strtol on "" leaves end at the start with *end 0, hence the explicit empty test; "20x"
    // leaves *end non-zero and "0" is below 1, so both are refused.
    if (limitText.empty() || *end || limit < 1 || limit > 1000000) {
      ctx.err << "quorvane: --limit takes a number of lines from 1\n";
      return usageError(ctx, "list");
    }
  }
  if (!args.empty() || given > 1) {
    return usageError(ctx, "list");
  }
  // --topic is handled before the mode is looked up, so --mode is not checked with it.
  if (topicGiven) {
    if (given || partnerGiven || hasFrom) {
      ctx.err << "quorvane: --topic lists the topic's messages and takes no other filter\n";
      return usageError(ctx, "list");
    }
    return listTopic(ctx, hasDb, db, topic, limit);
  }
  int32_t from = 0;
  // ISO dates are read whatever the configured display format.
  if (hasFrom && (from = parseEntryDate(fromDate, "")) == 0) {
    ctx.err << "quorvane: --from-date takes a date YYYY-MM-DD\n";
    return 2;
  }
  // "subject" maps to the thread order for message databases; mail databases read modeText
  // themselves and have their own subject order.
  static const std::pair<const char*, int> kModes[] = {
      {"date", kModeDate},       {"thread", kModeThread}, {"subject", kModeThread},
      {"section", kModeSection}, {"sender", kModeSender}, {"receiver", kModeReceiver},
      {"number", kModeNumber}};
  // 0 means no table entry matched; "partner" is deliberately absent because only mail databases
  // have it.
  int mode = 0;
  for (const auto& [name, m] : kModes)
    if (modeText == name) mode = m;
  const bool partnerMode = modeText == "partner";
  if (!mode && !partnerMode) {
    ctx.err << "quorvane: unknown mode " << modeText << "\n";
    return usageError(ctx, "list");
  }
  OpenedArchive archive(ctx, SessionUse::kRead);
  if (!archive.session || !selectDatabaseOption(ctx, *archive.session, hasDb, db)) return 1;
  Session& s = *archive.session;
  // Mail databases take their own path through mailBrowseLines and return before the message
  // browse is built.
  if (s.dbType == kDbMail) {
    if (filters[0].given || filters[1].given) {
      ctx.err << "quorvane: mail has no threads or sections; use --partner, --sender or "
                 "--receiver\n";
      return 2;
    }
    MailListRequest request;
    // Modes with no mail equivalent (number, thread, section) leave 0 and are refused next.
    request.mode = modeText == "date"       ? mail_mode::kDate
                   : modeText == "subject"  ? mail_mode::kSubject
                   : modeText == "partner"  ? mail_mode::kPartner
                   : modeText == "sender"   ? mail_mode::kSender
                   : modeText == "receiver" ? mail_mode::kReceiver
                                            : 0;
    if (!request.mode) {
      ctx.err << "quorvane: mail databases have no " << modeText << " order\n";
      return 2;
    }
    // Ties each person option to the request field it fills and the mode it limits, so one loop
    // checks all three.
    struct PersonOption {
      const char* option;
      bool given;
      const std::string* text;
      uint32_t* id;
      int mode;
    } persons[] = {
        {"partner", partnerGiven, &partner, &request.partner, mail_mode::kPartner},
        {"sender", filters[2].given, &filters[2].value, &request.sender, mail_mode::kSender},
        {"receiver", filters[3].given, &filters[3].value, &request.receiver, mail_mode::kReceiver}};
    for (PersonOption& p : persons) {
      if (!p.given) continue;
      // A person option with the default mode switches to its own mode; --sender Smith alone lists
      // in sender order. Given --partner and --sender together, the first switches to partner and
      // the second then fails the test below.
      if (modeText == "date" && !hasFrom) request.mode = p.mode;
      if (request.mode != p.mode) {
        ctx.err << "quorvane: --" << p.option << " limits the " << p.option << " mode only\n";
        return 2;
      }
      *p.id = findPerson(s, *p.text);
      if (!*p.id) {
        ctx.err << "quorvane: no single person matches \"" << *p.text << "\"\n";
        return 1;
      }
    }
    // A person option given with --from-date keeps the date mode and is refused above, so only an
    // explicit non-date mode reaches this.
    if (hasFrom && request.mode != mail_mode::kDate) {
      ctx.err << "quorvane: --from-date locates in the date mode only\n";
      return 2;
    }
    // from is 0 when --from-date is absent.
    request.fromDate = from;
    request.limit = static_cast<size_t>(limit);
    std::vector<MailLine> lines;
    std::string error;
    if (!mailBrowseLines(s, request, lines, error)) {
      ctx.err << "quorvane: " << error << "\n";
      return 1;
    }
    for (const MailLine& l : lines) {
      if (ctx.json) {
        ctx.out << "{\"mail\": " << l.MAILID << ", \"date\": " << jsonString(l.dateText)
                << ", \"time\": " << jsonString(l.timeText)
                << ", \"subject\": " << jsonString(cp1252ToUtf8(l.SUBJECT))
                << ", \"sender\": " << jsonString(cp1252ToUtf8(l.FROMSTRING))
                << ", \"receiver\": " << jsonString(cp1252ToUtf8(l.TOSTRING)) << "}\n";
      } else {
        ctx.out << l.MAILID << "\t" << l.dateText << "\t" << l.timeText << "\t"
                << cp1252ToUtf8(l.SUBJECT) << "\t" << cp1252ToUtf8(l.FROMSTRING) << "\t"
                << cp1252ToUtf8(l.TOSTRING) << "\n";
      }
    }
    return 0;
  }
  // From here the database is not mail, so any use of partner is refused.
  if (partnerMode || partnerGiven) {
    ctx.err << "quorvane: the partner mode is for mail databases\n";
    return 1;
  }
  // A filter without a mode chooses the mode it limits.
  if (chosen && modeText == "date" && !hasFrom) mode = chosen->mode;
  if (chosen && chosen->mode != mode) {
    ctx.err << "quorvane: --" << chosen->option << " limits the " << chosen->option
            << " mode only\n";
    return 2;
  }
  // Checked after the filter may have changed the mode, so --thread with --from-date is refused
  // here.
  if (hasFrom && mode != kModeDate) {
    ctx.err << "quorvane: --from-date locates in the date mode only\n";
    return 2;
  }

  MessageBrowse browse(s);
  NoChoiceView view;
  browse.setView(&view);
  // The browse is opened with at most 500 lines even for a larger limit; the rest are fetched with
  // pageDown in the collecting loop.
  if (!browse.open(static_cast<int>(std::min<long>(limit, 500)))) {
    ctx.err << "quorvane: the message list of this database cannot be opened\n";
    return 1;
  }
  // The error names section for kModeSection and message number for any other hidden tab.
  if (!browse.tabVisible(mode)) {
    ctx.err << "quorvane: newsgroup databases without redirected groups have no "
            << (mode == kModeSection ? "section" : "message number") << " order\n";
    return 1;
  }
  browse.selectTab(mode);
  if (chosen) {
    const std::string& v = chosen->value;
    // A value of up to ten digits within the uint32 range is tried first as an id; when chooseId
    // refuses it, it is looked up by value, so a section named "100" is still found when there is
    // no id 100.
    const bool number = !v.empty() && v.size() <= 10 &&
                        v.find_first_not_of("0123456789") == std::string::npos &&
                        std::stoull(v) <= UINT32_MAX;
    bool taken = number && browse.chooseId(static_cast<uint32_t>(std::stoull(v)));
    if (!taken) {
      browse.chooseValue(v);
      // Taken only when the browse settled without asking the view and the mode's entry is filled;
      // an ambiguous or unknown value leaves taken false.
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
  // After locateDate the first pass starts at the selected line; every later page starts at 0.
  size_t start = hasFrom && browse.selected() > 0 ? static_cast<size_t>(browse.selected()) : 0;
  while (static_cast<long>(out.size()) < limit) {
    size_t added = 0;
    for (size_t i = start; i < browse.lines().size() && static_cast<long>(out.size()) < limit; ++i)
      if (listed.insert(browse.lines()[i].MSGNUMBER).second) {
        out.push_back(browse.lines()[i]);
        ++added;
      }
    // A pass from the top that adds nothing means the browse has no more lines.
    if (!added && start == 0) break;
    start = 0;
    if (static_cast<long>(out.size()) >= limit) break;
    const uint32_t lastBefore = browse.lines().empty() ? 0 : browse.lines().back().MSGNUMBER;
    browse.pageDown();
    // A pageDown that leaves the last message number unchanged has reached the end; without this
    // check the loop would not end when fewer lines than the limit exist.
    if (browse.lines().empty() || browse.lines().back().MSGNUMBER == lastBefore) break;
  }

  const bool section = browse.sectionColumnVisible();
  // The title goes to the error stream so that the output holds only the list lines.
  if (!ctx.json) ctx.err << browse.title() << "\n";
  for (const BrowseLine& l : out) {
    if (ctx.json) {
      ctx.out << "{\"message\": " << l.MSGNUMBER << ", \"date\": " << jsonString(l.DATE)
              << ", \"thread\": " << jsonString(cp1252ToUtf8(l.HEADER))
              << ", \"sender\": " << jsonString(cp1252ToUtf8(l.FROMSTRING))
              << ", \"receiver\": " << jsonString(cp1252ToUtf8(l.TOSTRING));
      if (section) ctx.out << ", \"section\": " << jsonString(cp1252ToUtf8(l.SECDESC));
      // A line whose reference is its own number is not a reply, so it is written as 0.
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

}  // namespace qv::cli
