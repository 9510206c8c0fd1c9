// quorvane import: one import from the command line, or a stored definition run
// to its end.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iomanip>
#include <iostream>

#include "browse/topics.h"
#include "cli/import_common.h"
#include "cli/message_set_options.h"
#include "cli/session_open.h"
#include "databases/databases.h"
#include "import/definitions.h"
#include "import/formats.h"
#include "import/import_run.h"
#include "storage/text.h"

namespace qv::cli {

namespace {

// Set by the SIGINT handler and polled by the import loop. sig_atomic_t and volatile keep the
// write from the handler well defined.
volatile std::sig_atomic_t gInterrupted = 0;

// The handler only sets the flag. The loop in runImportToEnd does the stopping between ticks,
// outside signal context.
extern "C" void onInterrupt(int) {
  gInterrupted = 1;
}

// A state or closing text for the terminal: UTF-8, one line.
std::string terminalText(const std::string& text) {
  // Carriage returns are dropped, line feeds become spaces, and trailing spaces are trimmed before
  // the text is converted from code page 1252. Example: "Reading\r\nfile \r\n" becomes "Reading
  // file".
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    out += c == '\n' ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return cp1252ToUtf8(out);
}

int usage(Context& ctx) {
  return usageError(ctx, "import");
}

uint8_t parseFormat(const std::string& text) {
  // Up to three digits are read as a format number. It must lie from 1 to kFormatCount and not be
  // reserved, otherwise the result is 0. Longer or non-numeric text is looked up by name.
  if (!text.empty() && text.size() <= 3 &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    int n = std::stoi(text);
    if (n >= 1 && n <= kFormatCount && !formatInfo(static_cast<uint8_t>(n)).reserved())
      return static_cast<uint8_t>(n);
    return 0;
  }
  return formatNumber(text);
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  // If std::filesystem::absolute fails, the path is used as given. Trailing slashes are then
  // stripped, with "/" kept: "/data/in/" becomes "/data/in".
  std::string out = ec ? path : p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The progress bar on stderr: one line per state text, redrawn in place as the
// percentage grows. Drawn only on a terminal: into a log or a pipe each state text is
// written once, on a line of its own.
class ProgressBar {
 public:
  explicit ProgressBar(std::ostream& err)
      : err_(err), terminal_(&err == &std::cerr && ::isatty(STDERR_FILENO)) {}
  void show(const std::string& stateText, double progress) {
    // The fraction is rounded to a whole percent, so 0.456 gives 46.
    int percent = static_cast<int>(progress * 100 + 0.5);
    // A new state text ends any half-drawn bar line. It also resets percent_, so the first bar for
    // the new text is always drawn.
    if (stateText != text_) {
      if (open_) err_ << "\n";
      text_ = stateText;
      percent_ = -1;
      if (!terminal_) err_ << terminalText(text_) << "\n";
    }
    if (!terminal_ || percent == percent_) return;
    percent_ = percent;
    // 46 percent fills 46 * 30 / 100 = 13 of the 30 cells, using integer division.
    const int filled = percent * kWidth / 100;
    err_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
         << std::string(static_cast<size_t>(kWidth - filled), '.') << "] " << std::setw(3)
         << percent << "%  " << terminalText(text_) << std::flush;
    open_ = true;
  }
  // finish ends an open bar line so that later output starts on a fresh line. It may be called
  // more than once.
  void finish() {
    if (open_) err_ << "\n";
    open_ = false;
  }

 private:
  static constexpr int kWidth = 30;
  std::ostream& err_;
  const bool terminal_;
  std::string text_;
  int percent_ = -1;
  bool open_ = false;
};

}  // namespace

int cmdImport(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  // A headless runtime sends dialogs that would otherwise be shown to ctx.err.
  HeadlessRuntime runtime(&ctx.err);
  std::string definition;
  if (takeOption(args, "definition", definition)) {
    uint32_t id = 0;
    // A definition run takes no other arguments. Its id must be a nonzero 32-bit number.
    if (!args.empty() || !parseId(definition, id)) return usage(ctx);
    auto s = openSession(ctx, runtime);
    if (!s) return 1;
    return runDefinition(ctx, *s, id);
  }
  auto s = openSession(ctx, runtime);
  if (!s) return 1;
  ImportSettings settings;
  // The three steps run in order: build the settings from the options, run the start checks, then
  // run the import until it ends. A failure in either of the first two steps returns 1 before any
  // import starts.
  if (!importSettingsFromArgs(ctx, *s, args, settings)) return 1;
  if (!startCheck(*s, settings)) return 1;
  return runImportToEnd(ctx, *s, settings);
}

namespace {

// The message kinds of --kinds. False after a message.
bool parseKinds(Context& ctx, const std::string& list, const FormatInfo& info, ImportSettings& st) {
  // The kinds are all cleared, so --kinds replaces the format's defaults rather than adding to
  // them.
  st.mail = st.forum = st.news = false;
  for (const std::string& kind : splitList(list, ",")) {
    bool enabled = false;
    if (kind == "mail") {
      // The kind is enabled only if the format carries it. A requested kind the format lacks is an
      // error, not silently dropped.
      st.mail = enabled = info.mail;
    } else if (kind == "forum") {
      st.forum = enabled = info.forum;
    } else if (kind == "news" || kind == "newsgroup") {
      st.news = enabled = info.news;
    } else {
      ctx.err << "quorvane: --kinds takes mail, forum and news, not '" << kind << "'\n";
      return false;
    }
    if (!enabled) {
      ctx.err << "quorvane: files of " << info.name << " hold no " << kind << " messages\n";
      return false;
    }
  }
  if (!st.mail && !st.forum && !st.news) {
    ctx.err << "quorvane: --kinds names no kind of message\n";
    return false;
  }
  // When a format's files do not name the forum, one run cannot mix mail and forum messages.
  if (info.namesNoForum && st.mail && st.forum) {
    ctx.err << "quorvane: " << info.name
            << " files do not name the forum: import mail and forum messages in separate runs\n";
    return false;
  }
  return true;
}

// A database of the list named by number or name, of `type`. 0 after a message.
uint32_t databaseOfType(Context& ctx, Session& s, const std::string& text, uint8_t type,
                        const char* option) {
  uint32_t id = resolveDatabase(ctx, s, text);
  // The database is selected only to read its type. The selection is cleared again before
  // returning, whatever the outcome, so it leaves no current database behind.
  if (id == 0 || !SelectDatabase(s, id)) return 0;
  uint8_t actual = s.dbType;
  ClearCurrentDatabase(s);
  if (actual != type) {
    ctx.err << "quorvane: " << option << " takes a " << dbTypeName(type) << " database; " << text
            << " is a " << dbTypeName(actual) << " database\n";
    return 0;
  }
  return id;
}

}  // namespace

bool parseId(const std::string& text, uint32_t& id) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  uint64_t n = std::stoull(text);
  // Unlike the export's number parser, zero is refused, because ids start at 1.
  if (n == 0 || n > UINT32_MAX) return false;
  id = static_cast<uint32_t>(n);
  return true;
}

int runImportToEnd(Context& ctx, Session& s, const ImportSettings& settingsIn) {
  ImportSettings settings = settingsIn;
  // The tool asks nothing: the run goes as a scheduled one does, and what it would have
  // shown is printed afterwards.
  const uint8_t mode = s.taskMode;
  // The task mode is switched to unattended for the run and restored on both the early return and
  // the normal path.
  s.taskMode = kTaskModeUnattended;
  settings.unattended = true;
  // The log's length is remembered, so only the lines this run adds are printed afterwards.
  const size_t logged = s.taskLogLines().size();
  auto run = startImportRun(s, nullptr, settings);
  if (!run) {
    s.taskMode = mode;
    ctx.err << "quorvane: an import is running already\n";
    return 1;
  }
  ctx.err << settings.formatName << " Import Processing\n";
  ProgressBar bar(ctx.err);
  gInterrupted = 0;
  // The SIGINT handler is installed only around the loop, and the previous handler is put back
  // afterwards.
  auto previous = std::signal(SIGINT, onInterrupt);
  while (run->running()) {
    if (gInterrupted) {
      // Asked to stop: what is pending is committed, as the Abort button's Yes does.
      bar.finish();
      ctx.err << "quorvane: interrupted\n";
      // A non-empty toText is taken to mean posting into a database had begun. The user is then
      // told that the database's counts are stale.
      const bool posting = !run->toText().empty();
      const std::string db = run->toText();
      run->cancel(/*ask=*/false);
      if (posting)
        ctx.err << "quorvane: the message counts of the database " << terminalText(db)
                << " are out of date (it is marked not counted): run Count Messages on it\n";
      break;
    }
    run->tick();
    // The bar is drawn only while the run continues, so a finished run shows no last frame before
    // finish ends the line.
    if (run->running()) bar.show(run->stateText(), run->progress());
  }
  std::signal(SIGINT, previous);
  bar.finish();
  s.taskMode = mode;
  for (size_t i = logged; i < s.taskLogLines().size(); ++i)
    ctx.err << "quorvane: " << terminalText(s.taskLogLines()[i]) << "\n";
  if (run->endedForDiskSpace())
    ctx.err << "quorvane: the import ended: too little free disk space\n";
  if (!run->closingText().empty()) {
    std::string closing;
    // The closing text keeps its line feeds, unlike terminalText, and only the carriage returns
    // are removed.
    for (char c : run->closingText())
      if (c != '\r') closing += c;
    ctx.out << cp1252ToUtf8(closing) << "\n";
  }
  // Posting links the topic without counting; the count follows the links again, as the
  // topic list's recount does.
  if (settings.mailTopic != 0 && settings.mailDatabase != 0 &&
      SelectDatabase(s, settings.mailDatabase)) {
    recountTopics(s);
    ClearCurrentDatabase(s);
  }
  // Every converted message is new, a duplicate or replaced: the lines add up.
  ctx.out << "Messages converted: " << run->convertedMessages() << "\n"
          << "Messages skipped: " << run->skippedMessages() << "\n"
          << "New messages imported: " << run->newMessages() << "\n"
          << "Duplicates skipped while posting: " << run->duplicatesSkipped() << "\n"
          << "Messages replaced: " << run->replacedMessages() << "\n";
  if (!run->filesWithoutMessages().empty()) {
    ctx.out << "Files that gave no message: " << run->filesWithoutMessages().size() << "\n";
    for (const auto& f : run->filesWithoutMessages())
      ctx.out << "  " << cp1252ToUtf8(f.path) << ": " << f.reason << "\n";
  }
  // The exit statuses are: 3 for an abort, 1 for running out of disk space or a result other than
  // 1, and 1 when nothing was imported or replaced. The last case does not apply with
  // --create-only, where msgFilter is 2. Otherwise the status is 0.
  if (run->aborted()) return 3;
  if (run->endedForDiskSpace() || run->result() != 1) return 1;
  if (run->newMessages() + run->replacedMessages() == 0 && settings.msgFilter != 2) return 1;
  return 0;
}

int runDefinition(Context& ctx, Session& s, uint32_t id) {
  ImportSettings settings;
  // Each problem ends the run with status 1. Only kNone goes on to the start checks and the run.
  switch (settingsFromDefinition(s, id, settings)) {
    case DefinitionProblem::kNone:
      break;
    case DefinitionProblem::kNoDefinition:
      ctx.err << "quorvane: there is no import definition " << id << "\n";
      return 1;
    case DefinitionProblem::kMissingMailDatabase:
      ctx.err << "quorvane: the mail database of definition " << id << " no longer exists\n";
      return 1;
    case DefinitionProblem::kMissingForumDatabase:
      return 1;  // the text table's message was shown
    case DefinitionProblem::kUnknownFormat:
      ctx.err << "quorvane: definition " << id << " names an unknown format\n";
      return 1;
    case DefinitionProblem::kNoFileSpecs:
      ctx.err << "quorvane: definition " << id << " names no files or masks\n";
      return 1;
  }
  if (!startCheck(s, settings)) return 1;
  return runImportToEnd(ctx, s, settings);
}

bool importSettingsFromArgs(Context& ctx, Session& s, Args& args, ImportSettings& st) {
  std::string format, kinds, db, mailDb, forumDb, dir, topic, mask, maskList, method;
  // The order of takeOption calls matters. Each removes its option, and what remains after all of
  // them are the files or directory to read.
  if (!takeOption(args, "format", format)) {
    usageError(ctx, "import");
    return false;
  }
  uint8_t number = parseFormat(format);
  if (number == 0) {
    ctx.err << "quorvane: unknown format '" << format << "'\n";
    return false;
  }
  FormatInfo info = formatInfo(number);
  st = ImportSettings{};
  st.format = number;
  st.formatName = info.name;
  // By default, mail is on only for formats whose files name the forum. For the other formats the
  // target databases decide, further down.
  st.mail = info.mail && !info.namesNoForum;
  st.forum = info.forum;
  st.news = info.news;
  const bool kindsGiven = takeOption(args, "kinds", kinds);
  if (kindsGiven && !parseKinds(ctx, kinds, info, st)) return false;

  std::vector<std::string> masks;
  while (takeOption(args, "mask", mask)) masks.push_back(mask);
  while (takeOption(args, "masks", maskList))
    for (const std::string& m : splitList(maskList, ";")) masks.push_back(m);
  const bool tree = takeFlag(args, "tree");
  const bool methodGiven = takeOption(args, "method", method);
  if (methodGiven && method != "files" && method != "dir" && method != "directory" &&
      method != "tree") {
    ctx.err << "quorvane: --method takes files, dir or tree\n";
    return false;
  }
  if (tree && methodGiven && method != "tree") {
    ctx.err << "quorvane: --tree and --method " << method << " contradict each other\n";
    return false;
  }
  st.reimport = takeFlag(args, "reimport");
  if (takeFlag(args, "create-only")) st.msgFilter = 2;
  const bool topicGiven = takeOption(args, "topic", topic);

  // Target databases.
  const bool mailDbGiven = takeOption(args, "mail-db", mailDb);
  const bool forumDbGiven = takeOption(args, "forum-db", forumDb);
  // The assignment inside the condition stores the checked database id. A wrong type or an unknown
  // name yields 0 and stops the parse.
  if (mailDbGiven && (st.mailDatabase = databaseOfType(ctx, s, mailDb, kDbMail, "--mail-db")) == 0)
    return false;
  if (forumDbGiven) {
    if (!info.namesNoForum) {
      ctx.err << "quorvane: " << info.name
              << " files name their forums; --forum-db is for the formats whose files do not\n";
      return false;
    }
    if ((st.forumDatabase = databaseOfType(ctx, s, forumDb, kDbForum, "--forum-db")) == 0)
      return false;
  }
  // --db is sorted by the database's type: a mail database becomes the mail target. A forum
  // database becomes the forum target only for formats whose files do not name the forum.
  if (takeOption(args, "db", db)) {
    uint32_t id = resolveDatabase(ctx, s, db);
    if (id == 0 || !SelectDatabase(s, id)) return false;
    uint8_t type = s.dbType;
    ClearCurrentDatabase(s);
    if (type == kDbMail) {
      st.mailDatabase = id;
    } else if (type == kDbForum && info.namesNoForum) {
      st.forumDatabase = id;
    } else if (info.namesNoForum) {
      ctx.err << "quorvane: " << info.name << " imports into a forum or a mail database\n";
      return false;
    }
  }
  if (!kindsGiven) {
    if (info.namesNoForum) {
      // Mail or forum, never both: a mail database alone chooses mail.
      st.mail = info.mail && st.mailDatabase != 0 && st.forumDatabase == 0;
      st.forum = info.forum && !st.mail;
    } else {
      // For other formats, mail is on when a mail database was given, or when the format carries
      // neither forum nor news.
      st.mail = info.mail && (st.mailDatabase != 0 || (!st.forum && !st.news));
    }
  }

  // The topic linked to every new mail: a number or a name of the mail database's topics.
  if (topicGiven && !parseId(topic, st.mailTopic)) {
    if (st.mailDatabase == 0 || !SelectDatabase(s, st.mailDatabase)) {
      ctx.err << "quorvane: --topic NAME needs the mail database (--mail-db)\n";
      return false;
    }
    st.mailTopic = resolveTopic(ctx, s, topic);
    ClearCurrentDatabase(s);
    if (st.mailTopic == 0) return false;
  }

  // What to read.
  const bool hasDir = takeOption(args, "dir", dir);
  // This runs after every option has been taken, so any "--" word still present is an option this
  // command does not know.
  for (const std::string& a : args) {
    if (a.rfind("--", 0) == 0) {
      ctx.err << "quorvane: unknown option " << a << "\n";
      return false;
    }
  }
  std::error_code ec;
  // Without --method or --tree, no arguments means the directory method. A single argument that is
  // an existing directory, with no --dir, also means the directory method. Anything else is a list
  // of files.
  if (methodGiven)
    st.selMethod = method == "files" ? kSelFiles : method == "tree" ? kSelTree : kSelDirectory;
  else if (tree)
    st.selMethod = kSelTree;
  else if (args.empty() ||
           (!hasDir && args.size() == 1 && std::filesystem::is_directory(args[0], ec)))
    st.selMethod = kSelDirectory;
  else
    st.selMethod = kSelFiles;

  if (st.selMethod == kSelFiles) {
    if (!masks.empty()) {
      ctx.err << "quorvane: give files, or a directory with masks, not both\n";
      return false;
    }
    if (args.empty()) {
      ctx.err << "quorvane: name the files to import, or a directory\n";
      return false;
    }
    // Files are resolved against --dir, or the current directory.
    st.directory = absolute(hasDir ? dir : ".");
    // Outlook's "files" are folder names of the automation client, not paths.
    for (const std::string& f : args)
      st.files.push_back(info.opening == OpenMethod::kOutlook ? f
                                                              : absolute(joinPath(st.directory, f)));
    return true;
  }
  // The directory methods need exactly one place to read: either --dir with no arguments, or one
  // argument without --dir.
  if (hasDir ? !args.empty() : args.size() != 1) {
    ctx.err << (args.empty() && !hasDir
                    ? "quorvane: name the files to import, or a directory\n"
                    : "quorvane: the dir and tree methods read one directory\n");
    return false;
  }
  if (info.fileSelectionOnly) {
    ctx.err << "quorvane: files of " << info.name << " are chosen one by one: name them\n";
    return false;
  }
  st.directory = absolute(hasDir ? dir : args[0]);
  // With no masks given, the format's default mask list is split on ";".
  st.masks = masks.empty() ? splitList(defaultMask(number), ";") : masks;
  // overlongMask names a mask longer than 12 characters. An empty result means every mask fits.
  std::string tooLong = overlongMask(st.masks);
  if (!tooLong.empty()) {
    ctx.err << "quorvane: the mask " << tooLong << " is longer than 12 characters\n";
    return false;
  }
  return true;
}

}  // namespace qv::cli
