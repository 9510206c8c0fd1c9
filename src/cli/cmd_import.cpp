// quorvane import: one import from the command line, or a stored definition run
// to its end.
#include <csignal>
#include <filesystem>
#include <iostream>

#include "cli/cli.h"
#include "cli/session_open.h"
#include "databases/databases.h"
#include "import/definitions.h"
#include "import/formats.h"
#include "import/import_run.h"
#include "storage/text.h"

namespace qv::cli {

// The import options shared with `quorvane definitions save`. False after a message.
bool importSettingsFromArgs(Context& ctx, Session& s, Args& args, ImportSettings& settings);

namespace {

constexpr const char* kUsage =
    "usage: quorvane [--archive DIR] import --format N|NAME [--db ID|NAME] "
    "[--mail-db ID|NAME]\n"
    "                [--dir DIR] [--mask M]... [--tree] [--reimport] "
    "[--create-only]\n"
    "                [--topic ID] [FILE...]\n"
    "       quorvane [--archive DIR] import --definition ID\n";

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void onInterrupt(int) {
  gInterrupted = 1;
}

std::string trimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

int usage(Context& ctx) {
  ctx.err << kUsage;
  return 2;
}

uint8_t parseFormat(const std::string& text) {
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
  std::string out = ec ? path : p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Runs the import to its end, printing each state text on stderr. Returns the
// exit status.
int runToEnd(Context& ctx, Session& s, const ImportSettings& settings) {
  auto run = startImportRun(s, nullptr, settings);
  if (!run) {
    ctx.err << "quorvane: an import is running already\n";
    return 1;
  }
  gInterrupted = 0;
  auto previous = std::signal(SIGINT, onInterrupt);
  std::string last;
  while (run->running()) {
    if (gInterrupted) {
      // The tool answers the question of the Abort button itself: it was asked
      // to stop.
      ctx.err << "quorvane: interrupted\n";
      run->cancel();
      break;
    }
    run->tick();
    if (run->stateText() != last && run->running()) {
      last = run->stateText();
      ctx.err << settings.formatName << " Import Processing: " << cp1252ToUtf8(trimLineEnd(last))
              << "\n";
    }
  }
  std::signal(SIGINT, previous);
  if (!run->closingText().empty()) ctx.out << cp1252ToUtf8(run->closingText()) << "\n";
  ctx.out << "Messages converted: " << run->convertedMessages()
          << ", skipped: " << run->skippedMessages()
          << ", new messages imported: " << run->newMessages() << "\n";
  if (run->aborted()) return 3;
  if (run->result() != 1) return 1;
  if (run->newMessages() == 0 && settings.msgFilter != 2) return 1;
  return 0;
}

int cmdImport(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  HeadlessRuntime runtime(&ctx.err);
  std::string definition;
  if (takeOption(args, "definition", definition)) {
    if (!args.empty()) return usage(ctx);
    auto s = openSession(ctx, runtime);
    if (!s) return 1;
    uint32_t id = 0;
    if (definition.empty() || definition.find_first_not_of("0123456789") != std::string::npos ||
        definition.size() > 10 || (id = static_cast<uint32_t>(std::stoul(definition))) == 0)
      return usage(ctx);
    ImportSettings settings;
    switch (settingsFromDefinition(*s, id, settings)) {
      case DefinitionProblem::kNone:
        break;
      case DefinitionProblem::kNoDefinition:
        ctx.err << "quorvane: there is no import definition " << id << "\n";
        return 1;
      case DefinitionProblem::kMissingMailDatabase:
        ctx.err << "quorvane: the mail database of definition " << id << " no longer exists\n";
        return 1;
      case DefinitionProblem::kMissingForumDatabase:
        return 1;
      case DefinitionProblem::kUnknownFormat:
        ctx.err << "quorvane: definition " << id << " names an unknown format\n";
        return 1;
      case DefinitionProblem::kNoFileSpecs:
        ctx.err << "quorvane: definition " << id << " names no files or masks\n";
        return 1;
    }
    if (!startCheck(*s, settings)) return 1;
    return runToEnd(ctx, *s, settings);
  }
  auto s = openSession(ctx, runtime);
  if (!s) return 1;
  ImportSettings settings;
  if (!importSettingsFromArgs(ctx, *s, args, settings)) return 1;
  if (!startCheck(*s, settings)) return 1;
  return runToEnd(ctx, *s, settings);
}

const CommandRegistration kRegistered({"import",
                                       "import --format N|NAME [--db ..] [--dir DIR] [--mask M]... "
                                       "[FILE...] | import --definition ID",
                                       cmdImport});

}  // namespace

bool importSettingsFromArgs(Context& ctx, Session& s, Args& args, ImportSettings& st) {
  std::string format, db, mailDb, dir, topic, mask;
  if (!takeOption(args, "format", format)) {
    ctx.err << kUsage;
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
  st.mail = info.mail && !info.namesNoForum;
  st.forum = info.forum;
  st.news = info.news;
  std::vector<std::string> masks;
  while (takeOption(args, "mask", mask)) masks.push_back(mask);
  bool tree = takeFlag(args, "tree");
  st.reimport = takeFlag(args, "reimport");
  if (takeFlag(args, "create-only")) st.msgFilter = 2;
  if (takeOption(args, "topic", topic)) {
    if (topic.empty() || topic.find_first_not_of("0123456789") != std::string::npos) {
      ctx.err << "quorvane: --topic takes a topic number\n";
      return false;
    }
    st.mailTopic = static_cast<uint32_t>(std::stoul(topic));
  }
  if (takeOption(args, "mail-db", mailDb)) {
    st.mailDatabase = resolveDatabase(ctx, s, mailDb);
    if (st.mailDatabase == 0) return false;
  }
  if (takeOption(args, "db", db)) {
    uint32_t id = resolveDatabase(ctx, s, db);
    if (id == 0 || !SelectDatabase(s, id)) return false;
    uint8_t type = s.dbType;
    ClearCurrentDatabase(s);
    if (type == kDbMail) {
      st.mailDatabase = id;
      if (info.namesNoForum) st.forum = false;
      st.mail = info.mail;
    } else if (type == kDbForum) {
      st.forumDatabase = id;
      if (info.namesNoForum) st.mail = false;
    } else if (info.namesNoForum) {
      ctx.err << "quorvane: " << info.name << " imports into a forum or a mail database\n";
      return false;
    }
  }
  if (st.mail && st.mailDatabase == 0 && (st.forum || st.news)) st.mail = false;
  bool hasDir = takeOption(args, "dir", dir);
  for (const std::string& a : args) {
    if (a.rfind("--", 0) == 0) {
      ctx.err << "quorvane: unknown option " << a << "\n";
      return false;
    }
  }
  if (!args.empty()) {
    if (!masks.empty() || tree) {
      ctx.err << "quorvane: give files, or a directory with masks, not both\n";
      return false;
    }
    st.selMethod = kSelFiles;
    st.directory = absolute(hasDir ? dir : ".");
    for (const std::string& f : args) st.files.push_back(absolute(joinPath(st.directory, f)));
  } else {
    if (!hasDir) {
      ctx.err << "quorvane: name the files to import, or a directory (--dir)\n";
      return false;
    }
    if (info.fileSelectionOnly) {
      ctx.err << "quorvane: files of " << info.name << " are chosen one by one: name them\n";
      return false;
    }
    st.selMethod = tree ? kSelTree : kSelDirectory;
    st.directory = absolute(dir);
    st.masks = masks.empty() ? splitList(defaultMask(number), ";") : masks;
    std::string tooLong = overlongMask(st.masks);
    if (!tooLong.empty()) {
      ctx.err << "quorvane: the mask " << tooLong << " is longer than 12 characters\n";
      return false;
    }
  }
  return true;
}

}  // namespace qv::cli
