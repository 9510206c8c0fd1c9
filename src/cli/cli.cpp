// Argument handling and dispatch of the command-line tool.
#include "cli/cli.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace qv::cli {

// The command functions are declared here so kCommands can point at them; each takes the shared
// Context and the arguments after the command name, and returns the process exit status.
int cmdInit(Context&, const Args&);
int cmdDb(Context&, const Args&);
int cmdRebuild(Context&, const Args&);
int cmdCheckIds(Context&, const Args&);
int cmdCheck(Context&, const Args&);
int cmdMerge(Context&, const Args&);
int cmdRedirect(Context&, const Args&);
int cmdConfig(Context&, const Args&);
int cmdDump(Context&, const Args&);
int cmdImport(Context&, const Args&);
int cmdDefinitions(Context&, const Args&);
int cmdBatch(Context&, const Args&);
int cmdIndex(Context&, const Args&);
int cmdSearch(Context&, const Args&);
int cmdWords(Context&, const Args&);
int cmdStopwords(Context&, const Args&);
int cmdList(Context&, const Args&);
int cmdShow(Context&, const Args&);
int cmdStatus(Context&, const Args&);
int cmdExport(Context&, const Args&);
int cmdCount(Context&, const Args&);
int cmdPurge(Context&, const Args&);
int cmdDedup(Context&, const Args&);
int cmdMergePersons(Context&, const Args&);
int cmdTopic(Context&, const Args&);
int cmdPrint(Context&, const Args&);
int cmdExportAddresses(Context&, const Args&);

namespace {

// Every command: name, summary, usage (after "usage: "; later lines indented to match) and
// function. A new command is one file in cli/ with its function, and one row here.
const Command kCommands[] = {
    {"init", "Creates the archive root's CFG directory, its control file and text table.",
     "quorvane [--archive DIR] init\n", cmdInit},
    {"db", "Lists, creates, changes and removes databases.",
     "quorvane [--archive DIR] db list [--json]\n"
     "       quorvane [--archive DIR] db create --type forum|mail|newsgroup --name NAME "
     "[--address ADDR] [--alt ADDR]...\n"
     "       quorvane [--archive DIR] db update-addresses DB --alt ADDR...\n"
     "       quorvane [--archive DIR] db import DB allow|disallow\n"
     "       quorvane [--archive DIR] db remove DB [--yes]\n",
     cmdDb},
    {"check", "Reads every file of the archive, or of one database, and reports damage.",
     "quorvane [--archive DIR] check [--db DB]\n", cmdCheck},
    {"rebuild",
     "Checks every file, then the database list against the database directories (log: "
     "CFG/TestDB.Txt).",
     "quorvane [--archive DIR] rebuild\n", cmdRebuild},
    {"check-ids", "Sets the identifier counter above every identifier in use.",
     "quorvane [--archive DIR] check-ids\n", cmdCheckIds},
    {"merge", "Copies every message of one database into another of the same kind.",
     "quorvane [--archive DIR] merge --from DB --into DB [--yes]\n"
     "  Exit status 0 merged (or nothing to merge), 1 refused or failed, 3 not confirmed.\n",
     cmdMerge},
    {"redirect", "Redirects newsgroups into a target newsgroup database, or undoes that.",
     "quorvane [--archive DIR] redirect list\n"
     "       quorvane [--archive DIR] redirect add NEWSGROUP... --into TARGET\n"
     "       quorvane [--archive DIR] redirect remove NEWSGROUP\n"
     "  add merges what each newsgroup holds into the target, then removes its directory.\n",
     cmdRedirect},
    {"config", "Reads or changes a numbered setting.",
     "quorvane [--archive DIR] config get N | config set N VALUE\n", cmdConfig},
    {"dump", "Prints the records of an archive file as JSON lines.",
     "quorvane [--archive DIR] dump FILE [--db ID] [--key KEYNAME] [--reverse] "
     "[--limit N] [--text]\n",
     cmdDump},
    {"import", "Imports source files of a format, or runs a stored import definition.",
     "quorvane [--archive DIR] import --format NAME|NUMBER [--mail-db DB] "
     "[--forum-db DB]\n"
     "                [--kinds mail,forum,news] [--reimport] [--create-only] [--topic T]\n"
     "                [--method files|dir|tree] [--masks \"*.MBX;*.TXT\"] PATH...\n"
     "       quorvane [--archive DIR] import --definition ID\n"
     "  PATH is the files to import (method files) or the one directory to search (methods\n"
     "  dir and tree). Older spellings: --db DB (a mail or forum database), --dir DIR,\n"
     "  --mask M (repeatable), --tree.\n",
     cmdImport},
    {"definitions", "Keeps the stored import definitions.",
     "quorvane [--archive DIR] definitions list [--json]\n"
     "       quorvane [--archive DIR] definitions show ID [--json]\n"
     "       quorvane [--archive DIR] definitions save --description TEXT "
     "IMPORT-OPTIONS PATH...\n"
     "                (the options and paths of quorvane import)\n"
     "       quorvane [--archive DIR] definitions remove ID\n",
     cmdDefinitions},
    {"batch", "Lists, shows and runs the stored import definitions as batches.",
     "quorvane [--archive DIR] batch list [--json]\n"
     "       quorvane [--archive DIR] batch show N [--json]\n"
     "       quorvane [--archive DIR] batch run N\n",
     cmdBatch},
    {"index", "Brings a database's word index up to date.",
     "quorvane [--archive DIR] index [--db DB] [--full] [--yes]\n", cmdIndex},
    {"search", "Searches a database's word index and prints the matching messages.",
     "quorvane [--archive DIR] search [--db DB] [--and WORD]... [--not WORD]... "
     "[--or WORD]... [--phrase \"TEXT\"] [--lookup exact|wildcard|soundex|approx] [--diff N] "
     "[--limit N] [--pause N] [--save] [--json]\n"
     "  Each WORD is looked up in the word list by the --lookup mode (\"*\" and \"?\" in exact\n"
     "  and wildcard mode); every word found joins the list of its option. --pause N stops at\n"
     "  the first N index records instead of reading on. A wildcard, Soundex or approximate\n"
     "  word under --and asks for any one of the words it finds. Results are printed newest\n"
     "  first, by date. --save also keeps them, in that order, as the search result set (the\n"
     "  search file that export --set search reads), unless a browse holds that file.\n",
     cmdSearch},
    {"words", "Lists the indexed words with their message counts.",
     "quorvane [--archive DIR] words [--db DB] [--by-count] [--limit N] [--json]\n", cmdWords},
    {"stopwords", "Edits the stop list of words that are not indexed.",
     "quorvane [--archive DIR] stopwords list|add|remove WORD\n", cmdStopwords},
    {"list", "Lists the messages of a database as its browse shows them.",
     "quorvane [--archive DIR] list [--db DB]\n"
     "         [--mode date|thread|section|sender|receiver|number|subject|partner]\n"
     "         [--thread T|--section S|--sender P|--receiver P|--partner P]\n"
     "         [--from-date YYYY-MM-DD] [--limit N] [--json]\n"
     "       quorvane [--archive DIR] list [--db DB] --topic T [--limit N] [--json]\n"
     "  Lists messages as the browse of the database shows them (partner: mail only).\n"
     "  A value is a number, or a name or the beginning of one that matches exactly one.\n"
     "  --topic lists the messages the topic (a number or name) is attached to.\n",
     cmdList},
    {"show", "Prints a page of a message's text, or the original of an Internet message.",
     "quorvane [--archive DIR] show MSGNO [--db DB] [--page N] [--json]\n"
     "       quorvane [--archive DIR] show MSGNO [--db DB] --original\n"
     "  Prints page N (default 1) of the message's text as the viewer shows it, or with\n"
     "  --original the bytes of an imported Internet message as they came.\n",
     cmdShow},
    {"status", "Sets the status of a message, thread, section, database, partner or mailbox.",
     "quorvane [--archive DIR] status MSGNO normal|keep|delete [--db DB]\n"
     "         [--what message|thread|section|database|partner|mailbox]\n"
     "  Sets the status of the message (default), or of its thread, section or database;\n"
     "  in a mail database of the mail, its partner or the mailbox.\n"
     "       quorvane [--archive DIR] status normal|keep|delete [--db DB] --set SET [--message N]\n"
     "         [--word WORD] [--topic T] [--from-date D --to-date D]\n"
     "  Sets the status of every message of the set; without the date range a thread, partner,\n"
     "  section or database set changes that record instead of its messages.\n",
     cmdStatus},
    {"export", "Writes messages of a database into the files of another program's format.",
     "quorvane [--archive DIR] export [--db DB] --format "
     "tapcis|eudora|generic1|generic2|unixnews|ozwin|dbase\n"
     "         [--set "
     "message|sender|receiver|thread|partner|section|database|keyword|topic|search]\n"
     "         [--message N] [--word WORD] [--topic N] [--from-date D --to-date D]\n"
     "         [--hard-crs [--wrap N]] [--ansi-to-ascii] [--append] [--out DIR]\n"
     "         [--inbox NAME] [--outbox NAME]\n"
     "       quorvane [--archive DIR] export [--db DB] --format eml|mbox [--out PATH] "
     "[MSGNO ...]\n"
     "  Writes the files of the format (into the temporary directory unless --out), the tables\n"
     "  of contents after an Eudora mail export, and prints the files and the message count.\n"
     "  eml and mbox write the originals of imported Internet messages byte for byte: eml one\n"
     "  message to PATH (or stdout), or several to PATH as a directory of MSGNO.eml files;\n"
     "  mbox all of them into one mailbox (mboxrd quoting) at PATH or on stdout. Without MSGNO\n"
     "  every original of the database is written.\n",
     cmdExport},
    {"count", "Brings the message counts of a database up to date.",
     "quorvane [--archive DIR] count [--db DB]\n"
     "  Exit status 0 done, 1 refused or failed, 3 interrupted.\n",
     cmdCount},
    {"purge", "Deletes the messages marked for deletion and what they leave behind, then counts.",
     "quorvane [--archive DIR] purge [--db DB] [--aged-weeks N] [--yes]\n"
     "  --aged-weeks N first marks for deletion the threads whose newest message is older than\n"
     "  N weeks (forum and newsgroup databases). A database marked Delete is removed as a\n"
     "  whole after a question, or at once with --yes. Exit status 0 done, 1 refused or\n"
     "  failed, 3 interrupted.\n",
     cmdPurge},
    {"dedup", "Marks all but one copy of each duplicate mail of a mail database for deletion.",
     "quorvane [--archive DIR] dedup [--db DB]\n", cmdDedup},
    {"merge-persons", "Merges the persons of a database that share one address.",
     "quorvane [--archive DIR] merge-persons [--db DB]\n"
     "  Exit status 0 done, 1 refused or failed, 3 interrupted.\n",
     cmdMergePersons},
    {"export-addresses", "Writes the persons of a database as another program's address book.",
     "quorvane [--archive DIR] export-addresses [--db DB]\n"
     "         --format tapcis|eudora|generic|unixnews|ozwin|dbase [--topic T]\n"
     "         [--from-date D --to-date D] [--out DIR] [--file NAME]\n"
     "  Writes the persons (all, or those of the topic's and the date range's messages) into\n"
     "  the address file (in the temporary directory unless --out) and prints its path.\n",
     cmdExportAddresses},
    {"print", "Prints a set of messages into a PDF file.",
     "quorvane [--archive DIR] print [--db DB] --pdf FILE\n"
     "         [--set SET] [--message N] [--word WORD] [--topic T] [--from-date D --to-date D]\n"
     "  Prints the messages of the set (the whole database without --set and --message) with\n"
     "  their headers, a page header and the page number on every page, into the PDF file.\n",
     cmdPrint},
    {"topic", "Keeps the topics of a database and attaches them to messages.",
     "quorvane [--archive DIR] topic list|add NAME|rename ID NAME|remove ID [--db DB]\n"
     "       quorvane [--archive DIR] topic attach|detach TOPIC [--db DB]\n"
     "         --message N | --set SET [--message N] [--word WORD] [--topic T]\n"
     "         [--from-date D --to-date D]\n"
     "  TOPIC is a topic number or name. list recounts the topics first, as the topic list\n"
     "  window does, and prints number, count and name.\n",
     cmdTopic},
};

}  // namespace

// The span views the static table, so it stays valid for the whole run and keeps the table's
// order, which is also the order of the usage listing and of "help all".
std::span<const Command> commands() {
  return kCommands;
}

const Command* findCommand(std::string_view name) {
  // A linear scan with exact, case-sensitive comparison; the first row with the name wins, and an
  // unknown name gives nullptr.
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

int usageError(Context& ctx, std::string_view name) {
  // The usage text is printed only for a known command, but 2 is returned either way, the same
  // status run uses for command-line errors.
  if (const Command* c = findCommand(name)) ctx.err << "usage: " << c->usage;
  return 2;
}

// Takes the first occurrence of --name, in the form "--name VALUE" or "--name=VALUE", stores its
// value and removes it from args, so neither later parsing nor the command sees it. Example:
// {"--db", "3", "x"} leaves value "3" and args {"x"}.
bool takeOption(Args& args, const std::string& name, std::string& value) {
  const std::string flag = "--" + name;
  for (size_t i = 0; i < args.size(); ++i) {
    // A bare --name as the last argument has no value and is not taken; the scan goes on, so a
    // later --name=VALUE can still match.
    if (args[i] == flag && i + 1 < args.size()) {
      value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return true;
    }
    // rfind from position 0 is a prefix test; "--name=" with nothing after it is taken with an
    // empty value.
    if (args[i].rfind(flag + "=", 0) == 0) {
      value = args[i].substr(flag.size() + 1);
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

// Only the exact "--name" counts; "--name=VALUE" does not match, and only the first occurrence is
// removed, so a repeated flag leaves the others in args.
bool takeFlag(Args& args, const std::string& name) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--" + name) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

namespace {

void usage(std::ostream& err) {
  err << "usage: quorvane [--archive DIR] [--json] COMMAND ...\ncommands:\n";
  for (const Command& c : commands()) {
    std::string name = c.name;
    // Names are padded with blanks to at least 13 characters and always get at least one blank, so
    // the summaries of short names line up: "init" becomes 13 characters, "export-addresses" 17.
    name.resize(std::max<size_t>(name.size() + 1, 13), ' ');
    err << "  " << name << c.summary << "\n";
  }
  err << "'quorvane help COMMAND' shows a command's options, 'quorvane help all' every "
         "command's.\n";
}

}  // namespace

int run(const Args& argsIn, std::ostream& out, std::ostream& err, std::istream* in) {
  // A copy is needed because the global options are removed from it before dispatch.
  Args args = argsIn;
  // The Context fields in order: out, err, the archive (empty until set below), json off, and the
  // optional input stream.
  Context ctx{out, err, {}, false, in};
  // --archive and --json are taken from anywhere on the line, after the command name too; a
  // command therefore sees --json only through ctx.json, never among its own arguments.
  if (!takeOption(args, "archive", ctx.archive)) {
    std::error_code ec;
    // The error_code overload does not throw; when the current directory cannot be read it returns
    // an empty path, and the archive stays empty.
    ctx.archive = std::filesystem::current_path(ec).string();
  }
  ctx.json = takeFlag(args, "json");
  // Nothing left after the global options: usage goes to err with status 2.
  if (args.empty()) {
    usage(err);
    return 2;
  }
  if (args[0] == "help" || args[0] == "--help") {
    // A bare help is a request, not an error, so usage goes to out with status 0.
    if (args.size() == 1) {
      usage(out);
      return 0;
    }
    // "help all" prints every command and "help NAME" only that one; found puts a blank line
    // between entries and tells an unknown name apart afterwards.
    bool all = args[1] == "all";
    bool found = false;
    for (const Command& c : commands()) {
      if (!all && args[1] != c.name) continue;
      out << (found ? "\n" : "") << c.name << ": " << c.summary << "\nusage: " << c.usage;
      found = true;
    }
    if (found) return 0;
    // An unknown name after help is an error: message and usage go to err with status 2.
    err << "quorvane: unknown command '" << args[1] << "'\n";
    usage(err);
    return 2;
  }
  if (const Command* c = findCommand(args[0])) {
    // The command gets only the arguments after its name, with the global options already removed.
    Args rest(args.begin() + 1, args.end());
    try {
      // A command's own return value becomes the exit status unchanged.
      return c->run(ctx, rest);
    } catch (const FatalStop& stop) {
      // The runtime showed the stop's message already.
      err << "quorvane: stopped: " << stop.title << "\n";
      // A stop exits with status 3; handlers are tried in order, so a FatalStop never reaches the
      // std::exception handler below, even if its type derives from std::exception.
      return 3;
    } catch (const std::exception& e) {
      err << "quorvane: internal error: " << e.what() << "\n";
      // Any other std::exception exits with status 70; exceptions of other types are not caught
      // here.
      return 70;
    }
  }
  // A first argument that names no command prints the message and the general usage to err, with
  // status 2.
  err << "quorvane: unknown command '" << args[0] << "'\n";
  usage(err);
  return 2;
}

}  // namespace qv::cli
