// The reader of Outlook Mail: Outlook's mail folders read item by item through its automation
// interface, one temporary record per item and To recipient.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/formats.h"
#include "import/reader_api.h"
#include "storage/config.h"

namespace qv {

// What every failed automation call gives instead of its result.
inline constexpr std::string_view kGetPropertyFailed = "GETPROPERTYFAILED";

// Outlook's object model as the reader sees it: every property or method is reached by a path
// composed as text from a reference ("<ref>.FOLDERS", "<ref>.ITEM(2)"), and every result, a
// reference included, is text; a failed call gives kGetPropertyFailed (in any letter case).
class AutomationClient {
 public:
  virtual ~AutomationClient() = default;
  // The first value of `key` under the registry's classes root; empty when there is none.
  virtual std::string registryValue(const std::string& key) = 0;
  // Creates the automation object of a program identifier and returns its reference.
  virtual std::string create(const std::string& progId) = 0;
  // Reads a property or calls a method.
  virtual std::string get(const std::string& path) = 0;
  // Lets go of a reference the client handed out.
  virtual void release(const std::string& reference) = 0;
};

// The client of this installation. There is no Outlook here: the registry names none.
std::unique_ptr<AutomationClient> installedAutomationClient();

// The client the Outlook reader starts Outlook with; tests put theirs in its place. Returns
// the factory that was in use.
using AutomationClientFactory = std::function<std::unique_ptr<AutomationClient>()>;
AutomationClientFactory setAutomationClientFactory(AutomationClientFactory factory);

// The open Outlook of one import or one folder list: the application, its MAPI namespace and
// the mail folders found. Closing releases every reference and tells Outlook to quit.
class OutlookSession {
 public:
  struct Folder {
    OutlookFolder info;
    std::string reference;
  };

  explicit OutlookSession(std::unique_ptr<AutomationClient> client);
  ~OutlookSession();
  OutlookSession(const OutlookSession&) = delete;
  OutlookSession& operator=(const OutlookSession&) = delete;

  // Reads the program identifier from the registry, creates the application and its
  // namespace, and finds the mail folders that hold items.
  OutlookStatus open();
  // Keeps the found folders that `chosen` names ("parent::folder", or a folder name alone),
  // in the order chosen, and releases the others; kFoldersGone when none is left.
  OutlookStatus keep(const std::vector<std::string>& chosen);

  const std::vector<Folder>& folders() const { return folders_; }
  const Folder* folder(std::string_view key) const;
  AutomationClient& client() { return *client_; }

  // The client's result, or an empty text when the call failed.
  std::string value(const std::string& path);
  // The client's result, or the failure marker.
  std::string reference(const std::string& path) { return client_->get(path); }
  static bool failed(std::string_view result);

  void close();

 private:
  void walk(const std::string& parent, int depth);

  std::unique_ptr<AutomationClient> client_;
  std::string application_, namespace_;
  std::vector<Folder> folders_;
  bool closed_ = false;
};

// The date and time of an item's creation time text: the part before the first blank read in
// the short date form of `locale`, the rest in its short time form. Both 0 when the text has no
// blank or cannot be read.
std::pair<int32_t, int32_t> OutlookCreationTime(std::string_view text, const LocaleFormats& locale);

// How the import run opens Outlook for its folders (keeping the session its readers use) and
// how the wizard lists them, through the client of setAutomationClientFactory.
const OutlookAccess& outlookFolderAccess();

// The reader of a chosen folder ("...\\parent::folder") of the Outlook the run opened.
std::unique_ptr<Reader> makeOutlookMailReader(ReadSink& sink, const std::string& path);

// The reader of one chosen folder of the session the run opened (the path ends in the folder's
// "parent::folder" after a backslash). `now` gives the import date and time.
std::unique_ptr<Reader> makeOutlookReader(ReadSink& sink, const std::string& path,
                                          std::shared_ptr<OutlookSession> session,
                                          std::function<std::pair<int32_t, int32_t>()> now,
                                          const LocaleFormats& locale = userLocale());

}  // namespace qv
