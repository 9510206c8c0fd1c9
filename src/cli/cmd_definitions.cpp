// quorvane definitions: list, show, save and remove the stored import
// definitions.
#include <iostream>

#include "cli/cli.h"
#include "cli/json.h"
#include "cli/session_open.h"
#include "import/definitions.h"
#include "import/formats.h"
#include "storage/text.h"

namespace qv::cli {

// The import options shared with `quorvane import` (cmd_import.cpp). False
// after a message.
bool importSettingsFromArgs(Context& ctx, Session& s, Args& args, ImportSettings& settings);

namespace {

constexpr const char* kUsage =
    "usage: quorvane [--archive DIR] definitions list [--json]\n"
    "       quorvane [--archive DIR] definitions show ID [--json]\n"
    "       quorvane [--archive DIR] definitions save --description TEXT "
    "--format N|NAME\n"
    "                [--db ID|NAME] [--mail-db ID|NAME] [--dir DIR] [--mask "
    "M]... [--tree]\n"
    "                [--reimport] [--create-only] [--topic ID] [FILE...]\n"
    "       quorvane [--archive DIR] definitions remove ID\n";

int usage(Context& ctx) {
  ctx.err << kUsage;
  return 2;
}

bool parseId(const std::string& text, uint32_t& id) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  id = static_cast<uint32_t>(std::stoul(text));
  return id != 0;
}

const char* methodName(uint8_t m) {
  return m == kSelTree ? "tree" : m == kSelDirectory ? "directory" : "files";
}

int show(Context& ctx, Session& s, uint32_t id) {
  ImportDefinition d;
  if (!readDefinition(s, id, d)) {
    ctx.err << "quorvane: there is no import definition " << id << "\n";
    return 1;
  }
  const ImportSettings& st = d.settings;
  std::string list = st.selMethod == kSelFiles ? fileListOf(st) : maskListOf(st);
  if (ctx.json) {
    ctx.out << "{\"id\": " << d.id
            << ", \"description\": " << jsonString(cp1252ToUtf8(d.description))
            << ", \"format\": " << +st.format << ", \"formatName\": " << jsonString(st.formatName)
            << ", \"method\": " << jsonString(methodName(st.selMethod))
            << ", \"directory\": " << jsonString(cp1252ToUtf8(st.directory))
            << ", \"specs\": " << jsonString(cp1252ToUtf8(list))
            << ", \"mail\": " << (st.mail ? "true" : "false")
            << ", \"forum\": " << (st.forum ? "true" : "false")
            << ", \"news\": " << (st.news ? "true" : "false")
            << ", \"mailDatabase\": " << st.mailDatabase
            << ", \"forumDatabase\": " << st.forumDatabase << ", \"filter\": " << +st.msgFilter
            << ", \"reimport\": " << (st.reimport ? "true" : "false")
            << ", \"topic\": " << st.mailTopic << "}\n";
    return 0;
  }
  ctx.out << "Definition " << d.id << ": " << cp1252ToUtf8(d.description) << "\n"
          << "  format:     " << st.formatName << " (" << +st.format << ")\n"
          << "  method:     " << methodName(st.selMethod) << "\n"
          << "  directory:  " << cp1252ToUtf8(st.directory) << "\n"
          << "  " << (st.selMethod == kSelFiles ? "files:      " : "masks:      ")
          << cp1252ToUtf8(list) << "\n"
          << "  kinds:      " << (st.mail ? "mail " : "") << (st.forum ? "forum " : "")
          << (st.news ? "newsgroup" : "") << "\n"
          << "  mail db:    " << st.mailDatabase << "\n"
          << "  forum db:   " << st.forumDatabase << "\n"
          << "  only create databases: " << (st.msgFilter == 2 ? "yes" : "no") << "\n"
          << "  reimport:   " << (st.reimport ? "yes" : "no") << "\n"
          << "  mail topic: " << st.mailTopic << "\n";
  return 0;
}

int save(Context& ctx, Session& s, Args& args) {
  std::string description;
  if (!takeOption(args, "description", description)) return usage(ctx);
  ImportDefinition d;
  d.description = utf8ToCp1252(description);
  if (trimRight(d.description).empty()) {
    ctx.err << "quorvane: the description is blank\n";
    return 1;
  }
  if (d.description.size() > 50) d.description.resize(50);
  if (!importSettingsFromArgs(ctx, s, args, d.settings)) return 1;
  if (!startCheck(s, d.settings, false)) return 1;
  if (!insertDefinition(s, d)) {
    ctx.err << "quorvane: the definition was not saved\n";
    return 1;
  }
  ctx.out << "Saved import definition " << d.id << ": " << cp1252ToUtf8(d.description) << "\n";
  return 0;
}

int cmdDefinitions(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  if (args.empty()) return usage(ctx);
  std::string verb = args[0];
  args.erase(args.begin());
  HeadlessRuntime runtime(&ctx.err);
  auto s = openSession(ctx, runtime);
  if (!s) return 1;
  if (verb == "list") {
    if (!args.empty()) return usage(ctx);
    auto defs = listDefinitions(*s);
    for (const auto& [id, name] : defs) {
      if (ctx.json)
        ctx.out << "{\"id\": " << id << ", \"description\": " << jsonString(cp1252ToUtf8(name))
                << "}\n";
      else
        ctx.out << id << "  " << cp1252ToUtf8(name) << "\n";
    }
    if (!ctx.json && defs.empty()) ctx.out << "There are no import definitions yet.\n";
    return 0;
  }
  if (verb == "save") return save(ctx, *s, args);
  uint32_t id = 0;
  if (args.size() != 1 || !parseId(args[0], id)) return usage(ctx);
  if (verb == "show") return show(ctx, *s, id);
  if (verb == "remove") {
    if (!deleteDefinition(*s, id)) {
      ctx.err << "quorvane: there is no import definition " << id << "\n";
      return 1;
    }
    ctx.out << "Removed import definition " << id << " and its task steps\n";
    return 0;
  }
  return usage(ctx);
}

const CommandRegistration kRegistered({"definitions", "definitions list|show ID|save ...|remove ID",
                                       cmdDefinitions});

}  // namespace
}  // namespace qv::cli
