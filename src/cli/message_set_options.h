// The message set options that export, print, status and topic share: --set, --message,
// --word, --topic, --from-date, --to-date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "export/copy_msg.h"

namespace qv::cli {

constexpr const char* kMessageSetUsage =
    "[--set message|sender|receiver|thread|partner|section|database|keyword|topic|search]\n"
    "         [--message N] [--word WORD] [--topic T] [--from-date D --to-date D]";

struct MessageSetOptions {
  MessageSetChoice set;
  bool hasSet = false, hasMessage = false;
  std::string word, topic;  // the key word, and the topic by number or name
  bool dateFilter = false;
  int32_t fromDate = 0, toDate = 0;
};

// Takes the options out of `args`; false after a message on ctx.err when one is bad.
bool takeMessageSetOptions(Context& ctx, Args& args, MessageSetOptions& o);

// Resolves the key word and topic against the current database and fills `o.set`; then
// collects the message numbers of the set, the date filter applied. False after a message.
bool collectSetOption(Context& ctx, Session& s, MessageSetOptions& o, std::vector<uint32_t>& out);

// A topic given by number or name; 0 after a message on ctx.err.
uint32_t resolveTopic(Context& ctx, Session& s, const std::string& text);

bool parseNumber(const std::string& text, uint32_t& out);

}  // namespace qv::cli
