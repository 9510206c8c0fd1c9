// Posting of mails: in and out, sender, receiver and partner, the duplicate test, the topic
// link, and the further receivers of the run's mails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import/posting.h"

namespace qv {

inline constexpr const char* kNameUnknown = "Name Unknown";

// Posts `rec` into the current mail database (the mail branch of PostMessage). Returns 0
// posted, 1 skipped as a duplicate, 2 failed (the running transaction rolled back and the
// user told). `sender` and `receiver` are the persons for the counts.
int PostMail(PostContext& c, PostRecord& rec, uint32_t& sender, uint32_t& receiver);

// Compares two mail texts: mode 1 the stored text of `id` with `current`, mode 2 the stored
// texts of `id` and `second`. Equal when, without trailing blanks, the shorter is a prefix of
// the longer and their lengths differ by less than 20. False when a stored text is missing.
bool DupString(Session& s, int mode, uint32_t id, uint32_t second, std::string_view current = {});

// The further receivers of the run's mails, from the temporary receiver list into CCR. The
// caller runs the transactions: start() before the first step, step() inside a transaction.
class ReceiverPass {
 public:
  ReceiverPass(Session& s, const OwnerAddresses& owner) : s_(s), owner_(owner) {}

  // Builds the temporary list's key and positions it at its start. False after the store's
  // message when the key cannot be built.
  bool start();
  // Handles up to `slice` receivers; `written` is raised by the records written. False when a
  // write failed (rolled back and reported).
  bool step(uint32_t slice, int& written);
  bool done() const { return done_; }
  // Rebuilds CCR's key after the appends.
  bool finish();

 private:
  Session& s_;
  const OwnerAddresses& owner_;
  bool done_ = false;
  uint32_t currentMail_ = 0;
  bool currentExists_ = false;
};

}  // namespace qv
