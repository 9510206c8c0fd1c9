// The steps of duplicate person merging.
#include "maintenance/person_merge.h"

#include <algorithm>
#include <set>

#include "databases/persons.h"
#include "maintenance/maintenance_texts.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace t = mtexts;

namespace {

// Which group of a person's messages: as sender, as receiver, as mail partner.
enum class Role : uint8_t { kFrom, kTo, kPair };

// A person-count batch ends after this many messages per record of the batch size.
constexpr int64_t kCountWeight = 10;

// Pairs a duplicate with its survivor: the duplicate's address, id and sent count, the survivor's
// id, then the duplicate's and the survivor's last names, which recode needs to find and rewrite
// the messages.
MergeEntry entryFor(const MergeSuspect& d, const MergeSuspect& s) {
  return {d.address, d.id, d.sent, s.id, d.lastName, s.lastName};
}

}  // namespace

// Works on the suspects in their address groups: each address keeps one survivor, and every other
// suspect of it becomes an entry merged into that survivor. A non-zero owner always survives; a
// suspect that sent nothing is always merged; among senders a later one replaces the kept one when
// the kept has no last name, or when both have one and the later sent more recently. Example: ids
// 5 (sent 0), 7 (sent 3, latest 100, name X), 9 (sent 2, latest 200, name Y) give entries 5 into 9
// and 7 into 9.
std::vector<MergeEntry> chooseSurvivors(const std::vector<MergeSuspect>& suspects, uint32_t owner) {
  std::map<std::string, const MergeSuspect*> survivor;
  std::vector<const MergeSuspect*> merge;
  for (const MergeSuspect& s : suspects) {
    auto it = survivor.find(s.address);
    if (owner != 0 && s.id == owner) {
      // Whatever was kept for the owner's address is merged into the owner instead.
      if (it != survivor.end()) {
        merge.push_back(it->second);
        it->second = &s;
      } else {
        survivor[s.address] = &s;
      }
      continue;
    }
    if (s.sent == 0) {
      merge.push_back(&s);
      continue;
    }
    if (it == survivor.end()) {
      survivor[s.address] = &s;
      continue;
    }
    const MergeSuspect* kept = it->second;
    // The owner, once kept, is never replaced, so later suspects of its address are merged into
    // it.
    const bool replaces = kept->id != owner && (kept->lastName.empty() ||
                                                (!s.lastName.empty() && s.latest > kept->latest));
    if (replaces) {
      merge.push_back(kept);
      it->second = &s;
    } else {
      merge.push_back(&s);
    }
  }
  // From the end: an address whose suspects all went to the list keeps the last of them.
  std::vector<MergeEntry> out;
  // The counter starts at the size and is decremented in the test, so the loop visits the last
  // entry first and stops after index 0, also on an empty list. An address whose every suspect
  // sent nothing has no survivor yet: the last listed one becomes it, so for ids 3 and 4 with
  // nothing sent, 3 is merged into 4.
  for (size_t i = merge.size(); i-- > 0;) {
    const MergeSuspect& d = *merge[i];
    auto it = survivor.find(d.address);
    if (it == survivor.end()) {
      survivor[d.address] = &d;
      continue;
    }
    out.push_back(entryFor(d, *it->second));
  }
  // Reversing restores the order of the merge list, and the stable sort groups the entries by
  // address without changing that order within an address.
  std::reverse(out.begin(), out.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const MergeEntry& a, const MergeEntry& b) { return a.address < b.address; });
  return out;
}

// The batch size is the duplicate merge row of the speed table.
PersonMerge::PersonMerge(Session& s) : MaintenanceRun(s, mergeBatchSize(s)) {}

PersonMerge::~PersonMerge() {
  // Closes the files when the run is destroyed before it ended, because end() is where finish
  // normally runs.
  if (opened_) finish();
}

void PersonMerge::finish() {
  if (!opened_) return;
  opened_ = false;
  for (int n : openFiles_) OP_CLOSE(s_, kOpClose, {n});
}

// Every step starts with a fresh resume identifier and position. The header file is the mail file
// in mail databases and the message number file otherwise. useFiles commits what is pending before
// switching, so each writing step has its own transaction; the open, suspect, figure and survivor
// steps name no files.
void PersonMerge::enter(Step step) {
  step_ = step;
  resume_ = 0;
  at_ = 0;
  const int header = s_.dbType == kDbMail ? kMail : kMsgNmbr;
  switch (step) {
    case Step::kOpen:
      break;
    case Step::kAddresses:
      show(t::kCorrectingAddresses);
      setTotal(s_.file(kPerson)->records());
      useFiles({kPerson, header});
      break;
    case Step::kSuspects:
      setTotal(s_.file(kPerson)->records());
      break;
    case Step::kFigures:
      show(t::kMergeStep1);
      setTotal(static_cast<int64_t>(suspects_.size()));
      break;
    case Step::kSurvivors:
      show(t::kMergeStep3);
      setTotal(static_cast<int64_t>(suspects_.size()));
      break;
    case Step::kRecoding:
      show(t::kRecoding);
      // Recoding walks the merge list backwards from its end, while deleting walks it forwards
      // from 0.
      at_ = merge_.size();
      setTotal(static_cast<int64_t>(merge_.size()));
      useFiles({header});
      break;
    case Step::kDeleting:
      show(t::kDeletingDuplicates);
      setTotal(static_cast<int64_t>(merge_.size()));
      useFiles({kPerson, kPLINK});
      break;
    case Step::kCounts:
      show(t::kPersonCounts);
      setTotal(s_.file(kPerson)->records());
      useFiles({kPerson});
      break;
    case Step::kEnd:
      useFiles({kForums});
      break;
  }
}

bool PersonMerge::step() {
  bool complete = false;
  switch (step_) {
    case Step::kOpen:
      complete = open();
      break;
    case Step::kAddresses:
      complete = addresses();
      break;
    case Step::kSuspects:
      complete = suspects();
      break;
    case Step::kFigures:
      complete = figures();
      break;
    case Step::kSurvivors:
      // The survivors are chosen in one tick; only a mail database has an owner to protect, and a
      // forum passes 0.
      merge_ = chooseSurvivors(suspects_, s_.dbType == kDbMail ? s_.dbPersonId : 0);
      advance(static_cast<int64_t>(suspects_.size()));
      complete = true;
      break;
    case Step::kRecoding:
      complete = recoding();
      break;
    case Step::kDeleting:
      complete = deleting();
      break;
    case Step::kCounts:
      // The count batch is weighted by messages: with a batch size of 500 it ends once the persons
      // passed add up to more than 5000, each person counting one plus its sent and received
      // counts.
      complete = personCountBatch(resume_, without_, kCountWeight * batch_);
      break;
    case Step::kEnd:
      complete = endRun();
      break;
  }
  // A failed or unfinished step returns true, so that tick sees the failure or calls again for the
  // next batch. A finished step commits before the next step begins, and a failed commit also
  // leaves tick to end the run.
  if (failed() || !complete) return true;
  if (!commit()) return true;
  if (step_ == Step::kEnd) return false;
  // The steps run in the order of their enumerators, kEnd being the last.
  enter(static_cast<Step>(static_cast<uint8_t>(step_) + 1));
  return true;
}

bool PersonMerge::open() {
  const std::string dir = s_.dbTopDir + "/" + s_.dbDirName;
  // No database, no directory name or a missing directory fails the run; returning true lets
  // step() see the failure at once.
  if (s_.dbId == 0 || s_.dbDirName.empty() || !ExistPath(s_, 1, 0, false, "", dir)) {
    failRun();
    return true;
  }
  openFiles_ = {s_.dbType == kDbMail ? kMail : kMsgNmbr, kPerson, kPLINK, kForums};
  for (int n : openFiles_) OP_CLOSE(s_, kOpOpenShared, {n});
  opened_ = true;
  // The person count before merging is taken after the files are open and before any change.
  before_ = s_.file(kPerson)->records();
  return true;
}

// Lists the numbers of the messages in which person `id` under the stored name `alpha` holds
// `role`, through the From, To or (mail only) Pair key. The search key is built from the name and
// id with the remaining key fields at their highest, and the walk takes records while both the id
// and the trimmed name, letter case ignored, still match. When `latest` is given, it is raised to
// the newest date met.
std::vector<uint32_t> PersonMerge::group(int role, uint32_t id, const std::string& alpha,
                                         int32_t* latest) {
  std::vector<uint32_t> out;
  const auto r = static_cast<Role>(role);
  if (s_.dbType == kDbMail) {
    StoreFile& f = *s_.file(kMail);
    f.clear();
    Mail& m = f.rec<Mail>();
    m.DATE = INT32_MAX;
    m.TIME = INT32_MAX;
    m.MAILID = UINT32_MAX;
    int key = Mail::FromKey;
    if (r == Role::kFrom) {
      setField(m.FROMALPHA, alpha);
      m.FROMID = id;
    } else if (r == Role::kTo) {
      setField(m.TOALPHA, alpha);
      m.TOID = id;
      key = Mail::ToKey;
    } else {
      setField(m.PAIRALPHA, alpha);
      m.PAIRID = id;
      key = Mail::PairKey;
    }
    // A failed positioning gives an empty list.
    if (f.setFromBuffer(key) != kStoreOk) return out;
    while (f.next() == kStoreOk) {
      const uint32_t who = r == Role::kFrom ? m.FROMID : r == Role::kTo ? m.TOID : m.PAIRID;
      const std::string a = r == Role::kFrom ? trimmed(m.FROMALPHA)
                            : r == Role::kTo ? trimmed(m.TOALPHA)
                                             : trimmed(m.PAIRALPHA);
      if (who != id || !equalsNoCase(a, trimRight(alpha))) break;
      if (latest) *latest = std::max(*latest, +m.DATE);
      out.push_back(+m.MAILID);
    }
    return out;
  }
  StoreFile& f = *s_.file(kMsgNmbr);
  f.clear();
  MsgNmbr& m = f.rec<MsgNmbr>();
  m.MSGNUMBER = UINT32_MAX;
  // Forum and newsgroup headers have no pair role: any role but kFrom uses the To fields and key.
  if (r == Role::kFrom) {
    setField(m.FROMALPHA, alpha);
    m.FROMID = id;
  } else {
    setField(m.TOALPHA, alpha);
    m.TOID = id;
  }
  if (f.setFromBuffer(r == Role::kFrom ? MsgNmbr::FromKey : MsgNmbr::ToKey) != kStoreOk) return out;
  while (f.next() == kStoreOk) {
    const uint32_t who = r == Role::kFrom ? m.FROMID : m.TOID;
    const std::string a = r == Role::kFrom ? trimmed(m.FROMALPHA) : trimmed(m.TOALPHA);
    if (who != id || !equalsNoCase(a, trimRight(alpha))) break;
    if (latest) *latest = std::max(*latest, +m.DATE);
    out.push_back(+m.MSGNUMBER);
  }
  return out;
}

// ---- step 1: addresses

bool PersonMerge::rewriteNames(uint32_t id, const std::string& oldLast,
                               const std::string& newLast) {
  // After an address fix gave a person a new last name, the messages filed under the person's id
  // and old name get the new one: From and To hold the name through nameAlpha, while the mail pair
  // field holds it as it is. group collects the numbers before any record changes, so the rewrites
  // cannot disturb the key walk.
  const bool mail = s_.dbType == kDbMail;
  const int header = mail ? kMail : kMsgNmbr;
  StoreFile& f = *s_.file(header);
  auto rewrite = [&](Role role, const std::string& alpha) {
    for (uint32_t number : group(static_cast<int>(role), id, alpha)) {
      f.clear();
      if (mail)
        f.rec<Mail>().MAILID = number;
      else
        f.rec<MsgNmbr>().MSGNUMBER = number;
      // A message no longer found is skipped.
      if (f.get(0) != kStoreOk) continue;
      if (mail) {
        Mail& m = f.rec<Mail>();
        if (role == Role::kFrom) setField(m.FROMALPHA, nameAlpha(newLast));
        if (role == Role::kTo) setField(m.TOALPHA, nameAlpha(newLast));
        if (role == Role::kPair) setField(m.PAIRALPHA, newLast);
      } else {
        MsgNmbr& m = f.rec<MsgNmbr>();
        if (role == Role::kFrom) setField(m.FROMALPHA, nameAlpha(newLast));
        if (role == Role::kTo) setField(m.TOALPHA, nameAlpha(newLast));
      }
      if (!write(header, kUppUpdate)) return false;
    }
    return true;
  };
  if (!rewrite(Role::kFrom, nameAlpha(oldLast)) || !rewrite(Role::kTo, nameAlpha(oldLast)))
    return false;
  return !mail || rewrite(Role::kPair, oldLast);
}

bool PersonMerge::addresses() {
  StoreFile& person = *s_.file(kPerson);
  const bool mail = s_.dbType == kDbMail;
  // Each person is looked up afresh from the saved identifier, because the writes for the previous
  // person may have moved the file position.
  for (int n = 0; n < batch_; ++n) {
    person.clear();
    person.rec<Person>().PERSONID = resume_;
    if (resume_ == 0)
      person.set(Person::PersonKey);
    else
      person.setFromBuffer(Person::PersonKey);
    if (person.next() != kStoreOk) return true;
    Person& p = person.rec<Person>();
    const uint32_t id = p.PERSONID;
    advance();
    // The highest identifier ends the step, because resume_ would wrap around to 0 and the walk
    // would start over.
    if (id == UINT32_MAX) return true;
    resume_ = id + 1;
    const std::string address = trimmed(p.ADDRESS);
    const std::string personString = trimmed(p.PERSONSTRING);
    // Only persons with an empty address, or, in a mail database, a name string containing CSINET
    // or an address holding the list separator, are parsed again.
    const bool redo =
        address.empty() || (mail && (personString.find("CSINET") != std::string::npos ||
                                     address.find(kListSeparator) != std::string::npos));
    if (!redo) continue;
    const NameAddress found = FindCISAdress(mail ? kCisMail : kCisForum, personString);
    // Nothing is gained when the string names no address either.
    if (trimRight(found.address).empty() || found.address == address) continue;
    const ParsedName name = ParseName(found.name);
    // The old last name is kept for finding the messages filed under it.
    const std::string oldLast = trimmed(p.LASTNAME);
    setField(p.ADDRESS, found.address);
    setField(p.LASTNAME, name.last);
    setField(p.FIRSTNAME, name.first);
    if (!write(kPerson, kUppUpdate)) return false;
    // Read back from the record, so the comparison uses the name as stored.
    const std::string newLast = trimmed(p.LASTNAME);
    if (newLast != oldLast && !rewriteNames(id, oldLast, newLast)) return false;
    // The checkpoint comes after the person and all its messages are rewritten, where the archive
    // is whole.
    if (!checkpoint()) return false;
  }
  return false;
}

// ---- steps 2 and 3: suspects and their sent messages

bool PersonMerge::suspects() {
  // Reads the whole person file in address order in one tick. Persons whose upper-cased trimmed
  // addresses match follow one another; a run of two or more goes to the suspect list, the first
  // of them once, while a single address does not. Empty addresses are skipped and leave the
  // comparison with the previous person as it was.
  StoreFile& person = *s_.file(kPerson);
  suspects_.clear();
  MergeSuspect prev;
  bool havePrev = false, prevListed = false;
  person.set(Person::AddressKey);
  while (person.next() == kStoreOk) {
    advance();
    const Person& p = person.rec<Person>();
    MergeSuspect cur;
    cur.address = upper1252(trimmed(p.ADDRESS));
    if (cur.address.empty()) continue;
    cur.id = p.PERSONID;
    cur.lastName = trimmed(p.LASTNAME);
    if (havePrev && cur.address == prev.address) {
      if (!prevListed) suspects_.push_back(prev);
      prevListed = true;
      suspects_.push_back(cur);
      continue;
    }
    prev = cur;
    havePrev = true;
    prevListed = false;
  }
  return true;
}

bool PersonMerge::figures() {
  // A batch takes at most batch_ suspects from the saved position; the step is complete once the
  // position reaches the end.
  const size_t end = std::min(suspects_.size(), at_ + static_cast<size_t>(batch_));
  for (; at_ < end; ++at_) {
    advance();
    MergeSuspect& sus = suspects_[at_];
    sus.latest = 0;
    // The sent count is the number of messages with the suspect as sender under its id and last
    // name, and latest is their newest date; chooseSurvivors uses both.
    sus.sent = static_cast<uint32_t>(
        group(static_cast<int>(Role::kFrom), sus.id, nameAlpha(sus.lastName), &sus.latest).size());
  }
  return at_ >= suspects_.size();
}

// ---- steps 5 and 6: recoding and deleting

bool PersonMerge::recode(uint32_t from, const std::string& fromLast, uint32_t to,
                         const std::string& toLast) {
  const bool mail = s_.dbType == kDbMail;
  const int header = mail ? kMail : kMsgNmbr;
  StoreFile& f = *s_.file(header);
  // A set, so a message in which the duplicate holds several roles is read and written once, in
  // number order.
  std::set<uint32_t> numbers;
  for (Role role : {Role::kFrom, Role::kTo, Role::kPair}) {
    if (!mail && role == Role::kPair) continue;
    const std::string alpha = role == Role::kPair ? fromLast : nameAlpha(fromLast);
    for (uint32_t n : group(static_cast<int>(role), from, alpha)) numbers.insert(n);
  }
  for (uint32_t number : numbers) {
    f.clear();
    if (mail) {
      f.rec<Mail>().MAILID = number;
      if (f.get(Mail::IdKey) != kStoreOk) continue;
      Mail& m = f.rec<Mail>();
      // Every role the duplicate holds in the message is switched to the survivor and its name;
      // the other roles stay.
      if (m.PAIRID == from) {
        m.PAIRID = to;
        setField(m.PAIRALPHA, toLast);
      }
      if (m.TOID == from) {
        m.TOID = to;
        setField(m.TOALPHA, nameAlpha(toLast));
      }
      if (m.FROMID == from) {
        m.FROMID = to;
        setField(m.FROMALPHA, nameAlpha(toLast));
      }
    } else {
      f.rec<MsgNmbr>().MSGNUMBER = number;
      if (f.get(MsgNmbr::IdKey) != kStoreOk) continue;
      MsgNmbr& m = f.rec<MsgNmbr>();
      if (m.TOID == from) {
        m.TOID = to;
        setField(m.TOALPHA, nameAlpha(toLast));
      }
      if (m.FROMID == from) {
        m.FROMID = to;
        setField(m.FROMALPHA, nameAlpha(toLast));
      }
    }
    if (!write(header, kUppUpdate)) return false;
  }
  return true;
}

bool PersonMerge::recoding() {
  // Each entry is recoded whole before the checkpoint, so a commit never falls between the
  // messages of one duplicate.
  for (int n = 0; n < batch_ && at_ > 0; ++n) {
    const MergeEntry& e = merge_[--at_];
    advance();
    if (!recode(e.duplicate, e.duplicateName, e.survivor, e.survivorName) || !checkpoint())
      return false;
  }
  return at_ == 0;
}

bool PersonMerge::deleting() {
  StoreFile& person = *s_.file(kPerson);
  StoreFile& plink = *s_.file(kPLINK);
  const size_t end = std::min(merge_.size(), at_ + static_cast<size_t>(batch_));
  for (; at_ < end; ++at_) {
    const MergeEntry& e = merge_[at_];
    advance();
    person.clear();
    person.rec<Person>().PERSONID = e.duplicate;
    // A duplicate person no longer found is skipped and not counted.
    if (person.get(Person::PersonKey) != kStoreOk) continue;
    const std::string variant = trimmed(person.rec<Person>().PERSONSTRING);
    // The duplicate's name string, and the variants that already led to it, now lead to the
    // survivor.
    plink.clear();
    setField(plink.rec<PLINK>().PERSONSTRING, variant);
    const bool known = plink.get(PLINK::StringKey) == kStoreOk;
    if (!known) {
      plink.clear();
      setField(plink.rec<PLINK>().PERSONSTRING, variant);
    }
    plink.rec<PLINK>().PERSONID = e.survivor;
    if (!write(kPLINK, known ? kUppUpdate : kUppAdd)) return false;
    // Moves every further name link of the duplicate to the survivor, one lookup at a time, until
    // no link points at the duplicate.
    for (;;) {
      plink.clear();
      plink.rec<PLINK>().PERSONID = e.duplicate;
      if (plink.get(PLINK::PersonKey) != kStoreOk) break;
      plink.rec<PLINK>().PERSONID = e.survivor;
      if (!write(kPLINK, kUppUpdate)) return false;
    }
    // The person record goes last, after its links point at the survivor.
    if (!write(kPerson, kUppDelete)) return false;
    ++duplicates_;
    if (!checkpoint()) return false;
  }
  return at_ >= merge_.size();
}

// ---- step 8: the end

bool PersonMerge::endRun() {
  // Only for a mail database: its entry in the forum file gets the mail record count as its
  // message count, and its count flag is cleared.
  if (s_.dbType == kDbMail) {
    StoreFile& forums = *s_.file(kForums);
    forums.clear();
    forums.rec<Forums>().ID = s_.dbId;
    if (forums.get(Forums::ForumKey) == kStoreOk) {
      forums.rec<Forums>().MSGCOUNT = static_cast<uint32_t>(s_.file(kMail)->records());
      forums.rec<Forums>().COUNTFLAG = 0;
      if (!write(kForums, kUppUpdate)) return false;
    }
  }
  show(t::kMergeFinished);
  return true;
}

}  // namespace qv
