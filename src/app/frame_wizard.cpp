// The start-up wizard without its controls.
#include "app/frame_wizard.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/frame.h"
#include "databases/databases.h"
#include "runtime/events.h"
#include "storage/config.h"
#include "storage/session.h"
#include "storage/settings_table.h"
#include "storage/text.h"

namespace qv {

namespace {

// One page of the wizard; the table below is read at page_ - 1.
struct WizardPage {
  const char* title;
  int instructionNumber;
  const char* instruction;
};

// The instruction texts 28, 29, 41 and 31, one per page.
const WizardPage kWizardPages[StartUpWizard::kPages] = {
    {" Welcome to the StartUpWizard!", 28,
     "This wizard helps you start with Quorvane.\r\n\r\nIt asks for the kind of files you import "
     "most often and where they are, lets you set up a database for your mail, and then opens "
     "the Import Wizard for your first import.\r\n\r\nChoose Next to go on, or Cancel to set "
     "things up later from the menus."},
    {" Instructions for setting import defaults ", 29,
     "Choose the message file type you import most often. The Import Wizard offers it first.\r\n"
     "\r\nThen give the directory that holds these files. The Import Wizard starts looking for "
     "files there."},
    {" Instructions for setting up your mail database ", 41,
     "Mail is kept in mail databases. Each mail database belongs to one owner: mails sent from "
     "the owner's addresses are filed as sent, all others as received.\r\n\r\nChoose \"Specify "
     "mail database name\" to add a mail database now, or Next when you import no mail."},
    {" Instructions for starting your first import ", 31,
     "Everything is ready.\r\n\r\nChoose Start to store your choices and open the Import Wizard. "
     "It takes you through choosing the files and the database to import into."},
};

// True only for a non-empty path that exists, is a directory and may be searched by this process;
// a plain file or a missing path gives false.
bool canEnter(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// Loads the stored default file type and import path, and builds the format list for that type.
StartUpWizard::StartUpWizard(Session& s) : s_(s) {
  SettingValue type;
  Konfig(s_, kKonfigGet, kSetDefaultFileType, type);
  fileType_ = static_cast<uint8_t>(type.number);
  std::string name;
  fileTypes_ = formatList(fileType_, name);
  SettingValue path;
  Konfig(s_, kKonfigImportPathGet, kSetImportPath, path);
  // Trailing blanks of the stored path are removed.
  importDirectory_ = std::string(trimRight(path.text));
}

void StartUpWizard::next() {
  // next and back stop at kPages and 1, so page_ stays in 1-4 and the table index page_ - 1 stays
  // in 0-3.
  if (page_ < kPages) ++page_;
}

void StartUpWizard::back() {
  if (page_ > 1) --page_;
}

std::string StartUpWizard::pageTitle() const {
  return kWizardPages[page_ - 1].title;
}

std::string StartUpWizard::instruction() const {
  return kWizardPages[page_ - 1].instruction;
}

// The name is cleared first, so a cancelled dialog (id 0) or an id not among the mail databases
// leaves it empty.
void StartUpWizard::mailDatabaseAdded(uint32_t id) {
  mailDatabaseName_.clear();
  if (id == 0) return;
  // Walks every mail database row sorted by name and keeps the trimmed description of the one
  // whose id matches.
  DatabaseSelection list(s_, 0, kDbMail);
  for (const SelectionRow& row : list.rows(DatabaseSelection::kByName))
    if (row.id == id) mailDatabaseName_ = std::string(trimRight(row.description));
}

// Each failing store returns false at once, before the event is posted, so the import wizard opens
// only after every store was saved.
bool StartUpWizard::start(EventQueue& events) {
  SettingValue type{fileType_, ""};
  if (!Konfig(s_, kKonfigSet, kSetDefaultFileType, type)) return false;
  std::string dir(trimRight(importDirectory_));
  // A directory that cannot be entered is not stored; the earlier path stays and start goes on.
  if (canEnter(dir)) {
    SettingValue path{0, dir};
    if (!Konfig(s_, kKonfigImportPathSet, kSetImportPath, path) ||
        !Konfig(s_, kKonfigImportPathSave))
      return false;
  }
  if (!Konfig(s_, kKonfigSave)) return false;
  // Posted last, once the whole configuration has been saved.
  events.post(kFrameName, frame_event::kImportNow);
  return true;
}

}  // namespace qv
