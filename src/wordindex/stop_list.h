// The stop list (words never indexed) and the saved sets of word rules.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "storage/config.h"

namespace qv {

class Session;

using StopSet = std::set<std::string, std::less<>>;

// Every word of the stop list, upper case.
StopSet loadStopList(Session& s);
// Adds a word (upper-cased, at most 40 characters): false when it is already there or the
// file cannot be written.
bool addStopWord(Session& s, const std::string& word);
bool removeStopWord(Session& s, const std::string& word);
// Replaces `from` by `to`.
bool updateStopWord(Session& s, const std::string& from, const std::string& to);

// A named set of start, inside and end rules (the current database's WD file).
struct WordRuleSet {
  std::string name;
  CharTable start{}, inside{}, end{};
};
std::vector<std::string> wordRuleSetNames(Session& s);
bool loadWordRuleSet(Session& s, const std::string& name, WordRuleSet& out);
bool saveWordRuleSet(Session& s, const WordRuleSet& set);

}  // namespace qv
