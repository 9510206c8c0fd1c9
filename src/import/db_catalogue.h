// The database catalogue of one import run: every database of the list plus the forums and
// newsgroups met while reading, the redirections of newsgroups, and the list of databases that
// received messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/reader_api.h"
#include "storage/records.h"
#include "storage/session.h"

namespace qv {

struct CatalogueEntry {
  uint32_t id = 0;
  std::string description;  // at most 100 characters
  std::string descUpr;      // the look-up key
  uint32_t redirectedTo = 0;
  std::string rtDesc;  // the redirection target's name
  uint32_t dirNumber = 0;
  bool newItem = false;  // not yet in the database list
  bool allowImport = true;
  uint8_t forumType = kDbForum;
};

class DatabaseCatalogue {
 public:
  // Requests of request().
  enum Request : int {
    kFree = 0,
    kRegister = 1,
    kLoad = 2,
    kTakeNext = 3,
    kDropUnreceived = 4,
    kLookup = 5,
    kFind = 6,
  };

  explicit DatabaseCatalogue(Session& s);

  // The catalogue's one operation by request code, with the name where the request takes one.
  // Request 5 needs a record and a kind: use lookup().
  bool request(int code, std::string_view name = {});

  // 0: frees the catalogue and the receiving list.
  void free();
  // 1: adds the named entry's Forums record, directory and description file when it is new,
  // then selects it. False when the entry is unknown or its record could not be added (after
  // the store's message).
  bool registerEntry(std::string_view name);
  // 2: one entry per Forums record; redirections to a missing or itself redirected target are
  // cleared.
  void load();
  // 3: takes the first entry of the receiving list, selects it and removes it from the list.
  bool takeNext();
  // 4: drops every entry that is not in the receiving list. False when none is left.
  bool dropUnreceived();
  // 5: the target lookup for the record's FOR_DESCRIPTION (`kind` 1 forum, 2 mail,
  // 3 newsgroup): finds or makes the entry, follows a newsgroup redirection, and puts the
  // entry's ID into NHR:INTERNAL (for a newsgroup also NHR:SECTIONNUMBER and SEC_DESCRIPTION).
  TargetResult lookup(NHR& nhr, uint8_t kind);
  // 6: whether an entry of that name exists (letter case ignored).
  bool find(std::string_view name) const;

  // Where the identifiers of new entries come from; NextNr unless the run sets its counter.
  void setIdSource(std::function<uint32_t()> source) { idSource_ = std::move(source); }

  const std::vector<CatalogueEntry>& entries() const { return entries_; }
  const std::vector<CatalogueEntry>& receiving() const { return receiving_; }
  // The entry selected last (by registerEntry or takeNext); nullptr before.
  const CatalogueEntry* selected() const { return selected_ ? &*selected_ : nullptr; }
  uint32_t nextDirNumber() const { return nextDir_; }

 private:
  CatalogueEntry* entryNamed(std::string_view name);
  const CatalogueEntry* entryNamed(std::string_view name) const;
  void reindex();
  void select(const CatalogueEntry& e);
  bool addForumsRecord(CatalogueEntry& e);

  Session& s_;
  std::vector<CatalogueEntry> entries_;
  std::unordered_map<std::string, size_t> byName_;  // DESCUPR -> index into entries_
  std::vector<CatalogueEntry> receiving_;
  std::optional<CatalogueEntry> selected_;
  uint32_t nextDir_ = 1;
  std::function<uint32_t()> idSource_;
};

}  // namespace qv
