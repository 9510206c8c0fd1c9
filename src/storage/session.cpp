// The session object: directories, current database, files and the injected world.
#include "storage/session.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>

#include "storage/dates.h"
#include "storage/records.h"
#include "storage/storage_texts.h"

namespace qv {

Session::Session(std::string root, Runtime& runtime) : runtime_(runtime) {
  std::error_code ec;
  // lexically_normal removes "." and ".." parts but can leave a trailing separator, for example
  // "/data/arc/" stays "/data/arc/", and the next line trims it to "/data/arc".
  std::filesystem::path p = std::filesystem::absolute(root, ec).lexically_normal();
  archiveRoot = p.string();
  if (archiveRoot.size() > 1 && archiveRoot.back() == '/') archiveRoot.pop_back();
  // The file-system root "/" is kept as it is and then gets no extra separator, giving "/TEMP"
  // rather than "//TEMP".
  tempDir = archiveRoot == "/" ? "/TEMP" : archiveRoot + "/TEMP";
  dbTopDir = archiveRoot;
  wordIndexTopDir = archiveRoot;
  store_ = std::make_unique<Store>((archiveRoot == "/" ? "" : archiveRoot) + "/CFG/QVLOCK.LCK");
  // The store reports damage through this hook, which ends the program with a message about the
  // damaged file.
  store_->onDamage = [this](const std::string& path, const std::string& why) {
    stopOnDamage(path, why);
  };
  today = [] {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar numbers before
    // dateFromYmd.
    return dateFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  };
  clockTime = [] {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count() %
              1000;
    // Example: 13:05:07 with 456 ms gives 47107 * 100 + 45 + 1 = 4710746; midnight gives 1, so a
    // time is never 0.
    return static_cast<int32_t>((tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 100 + ms / 10 +
                                1);
  };
}

Session::~Session() {
  if (idBlockLockFd >= 0) ::close(idBlockLockFd);
  // Files close before the store that holds their connections.
  files_.clear();
}

// The file object is made on first request and cached by number, so every caller gets the same
// object.
StoreFile* Session::file(int number) {
  auto it = files_.find(number);
  if (it != files_.end()) return it->second.get();
  const FileDef* def = fileDef(number);
  if (!def) return nullptr;
  auto f = std::make_unique<StoreFile>(*store_, *def);
  // Only the password letters 'A' and 'B' set a password; files with any other letter get none.
  if (def->password == 'A') f->setPassword(kPasswordA);
  if (def->password == 'B') f->setPassword(kPasswordB);
  return files_.emplace(number, std::move(f)).first->second.get();
}

void Session::closeAllFiles() {
  // The transaction is rolled back before any file closes, so no file is closed with uncommitted
  // work.
  if (store_->inTransaction()) store_->rollback();
  for (auto& [n, f] : files_) f->close();
  // Nothing is open any more, so every use count starts again at zero.
  useCount.fill(0);
}

std::string Session::databaseOfPath(const std::string& path) const {
  if (dbDirName.empty()) return {};
  for (const std::string& top : {dbTopDir, wordIndexTopDir}) {
    // Example: dbTopDir "/arc" and dbDirName "F12" give "/arc/F12/"; "/arc/F12/IDXORG.DAT"
    // matches, while "/arc/F120/x" does not, because of the trailing slash.
    const std::string dir = (top == "/" ? "" : top) + "/" + dbDirName + "/";
    if (path.starts_with(dir)) return dbDescription.empty() ? dbDirName : dbDescription;
  }
  return {};
}

void Session::stopOnDamage(const std::string& path, const std::string& why) {
  // Already on the way out of an earlier failure: that one is reported.
  if (std::uncaught_exceptions() > 0) return;
  std::string text = texts::kTheFile + path + texts::kIsDamaged + why + texts::kLineBreak;
  if (std::string db = databaseOfPath(path); !db.empty())
    text += texts::kOfTheDatabase + db + texts::kLineBreak;
  text += std::string(texts::kRunCheck) + texts::kQuorvaneWillTerminate;
  runtime_.fatalStop(text, texts::kFileDamagedTitle);
}

int Session::message(std::string_view text, std::string_view title, Icon icon, int buttons,
                     int defaultButton) {
  if (unattended()) {
    // Unattended runs cannot show a dialog, so the line "title: text" goes to the task log for the
    // task log to read.
    taskLogLines_.push_back(std::string(title) + ": " + std::string(text));
    return defaultButton;
  }
  return runtime_.message(text, title, icon, buttons, defaultButton);
}

}  // namespace qv
