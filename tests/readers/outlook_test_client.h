// An automation client that plays Outlook for the tests: a tree of folders with items, served
// through the same text paths the reader composes. It logs every call, hands out references
// "%1", "%2", ..., fails the calls it is told to, and notes references used after release.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "readers/internet/outlook_reader.h"
#include "storage/text.h"

namespace qv::testing {

struct FakeRecipient {
  int type = 1;  // 1 To, 2 CC, 3 BCC
  std::string address, name;
};

// The test client serves each string verbatim under the member of the same name; `to` answers TO,
// while `recipients` answers RECIPIENTS as objects.
struct FakeItem {
  std::string subject, to, senderName, body, created;
  std::string replyAddress, replyName;  // the receiver of a reply: the sender
  std::vector<FakeRecipient> recipients;
};

// itemType is served as DefaultItemType; items and folders answer ITEMS and FOLDERS.
struct FakeFolder {
  std::string name;
  int itemType = 0;  // 0 mail
  std::vector<FakeItem> items;
  std::vector<FakeFolder> folders;
};

class TestAutomationClient : public AutomationClient {
 public:
  std::string progId = "Outlook.Application.9";
  bool createFails = false;
  bool failEverything = false;    // every call after the registry fails
  std::set<std::string> failing;  // member names (upper case) whose calls fail
  std::vector<FakeFolder> folders;
  std::vector<std::string> calls;
  std::set<std::string> usedAfterRelease;
  int quits = 0;

  // Returns progId for any key, so clearing progId makes the registry lookup come back empty.
  std::string registryValue(const std::string& key) override {
    calls.push_back("registry " + key);
    return progId;
  }
  std::string create(const std::string& id) override {
    calls.push_back("create " + id);
    // The requested id is logged but not checked; success yields a new application object.
    if (createFails || failEverything) return fail();
    return add({Obj::kApp});
  }
  // A path is a reference, a dot and a member with optional arguments. For "%3.ITEM(1)" the
  // reference is "%3", the name "ITEM" and the index 1. The name is upper-cased before matching,
  // so "GetNameSpace" matches, and an argument that is not a number gives index 0.
  std::string get(const std::string& path) override {
    calls.push_back(path);
    if (failEverything) return fail();
    size_t dot = path.find('.');
    if (dot == std::string::npos) return fail();
    std::string ref = path.substr(0, dot), member = path.substr(dot + 1);
    auto it = live_.find(ref);
    // Unknown references fail; those released before are also noted in usedAfterRelease.
    if (it == live_.end()) {
      if (released_.count(ref)) usedAfterRelease.insert(path);
      return fail();
    }
    std::string name = upper1252(member.substr(0, member.find('(')));
    if (failing.count(name)) return fail();
    int index = 0;
    if (size_t open = member.find('('); open != std::string::npos)
      index = std::atoi(member.c_str() + open + 1);
    return answer(it->second, name, index);
  }
  void release(const std::string& reference) override {
    calls.push_back("release " + reference);
    // Releasing a reference that is not live is noted too; the reference counts as released either
    // way.
    if (live_.erase(reference) == 0) usedAfterRelease.insert("release " + reference);
    released_.insert(reference);
  }

  // References handed out and not yet released.
  size_t liveReferences() const { return live_.size(); }

 private:
  // A handed-out object: its kind plus pointers into this client's folder tree or reply lists, set
  // according to the kind.
  struct Obj {
    enum Kind {
      kApp,
      kNamespace,
      kFolderList,
      kFolder,
      kItems,
      kItem,
      kReply,
      kRecipients,
      kRecipient
    };
    Kind kind;
    // These pointers refer into `folders` and replies_, so neither may be reshaped while
    // references are live.
    const std::vector<FakeFolder>* list = nullptr;
    const FakeFolder* folder = nullptr;
    const FakeFolder* parent = nullptr;  // null: the namespace
    const FakeItem* item = nullptr;
    const std::vector<FakeRecipient>* recipients = nullptr;
    const FakeRecipient* recipient = nullptr;
  };

  static std::string fail() { return std::string(kGetPropertyFailed); }

  // Numbers rise from 1 and are never reused, so the first object is "%1" and a released number
  // stays unknown for good.
  std::string add(Obj o) {
    std::string ref = "%" + std::to_string(++next_);
    live_[ref] = o;
    return ref;
  }

  // Dispatches on the object's kind and the upper-cased member name. ITEM indexes are 1-based and
  // checked against the size, and any other member falls through to the failure text.
  std::string answer(const Obj& o, const std::string& name, int i) {
    switch (o.kind) {
      case Obj::kApp:
        if (name == "GETNAMESPACE") return add({Obj::kNamespace});
        if (name == "QUIT") {
          ++quits;
          return "";
        }
        break;
      case Obj::kNamespace:
        if (name == "FOLDERS") return add({Obj::kFolderList, &folders});
        if (name == "NAME") return "MAPI";
        break;
      case Obj::kFolderList:
        if (name == "COUNT") return std::to_string(o.list->size());
        if (name == "ITEM" && i >= 1 && size_t(i) <= o.list->size()) {
          Obj f{Obj::kFolder};
          f.folder = &(*o.list)[size_t(i) - 1];
          // A folder keeps its list's parent, which is null for the namespace's list, so PARENT of
          // a top folder makes a new namespace object.
          f.parent = o.parent;
          return add(f);
        }
        break;
      case Obj::kFolder:
        if (name == "NAME") return o.folder->name;
        if (name == "DEFAULTITEMTYPE") return std::to_string(o.folder->itemType);
        if (name == "PARENT") {
          if (o.parent == nullptr) return add({Obj::kNamespace});
          Obj p{Obj::kFolder};
          p.folder = o.parent;
          return add(p);
        }
        if (name == "FOLDERS") {
          Obj l{Obj::kFolderList, &o.folder->folders};
          // Subfolders get this folder as their parent.
          l.parent = o.folder;
          return add(l);
        }
        if (name == "ITEMS") {
          Obj l{Obj::kItems};
          l.folder = o.folder;
          return add(l);
        }
        break;
      case Obj::kItems:
        if (name == "COUNT") return std::to_string(o.folder->items.size());
        if (name == "ITEM" && i >= 1 && size_t(i) <= o.folder->items.size()) {
          Obj it{Obj::kItem};
          it.item = &o.folder->items[size_t(i) - 1];
          return add(it);
        }
        break;
      case Obj::kItem:
        if (name == "SUBJECT") return o.item->subject;
        if (name == "TO") return o.item->to;
        if (name == "SENDERNAME") return o.item->senderName;
        if (name == "BODY") return o.item->body;
        if (name == "CREATIONTIME") return o.item->created;
        if (name == "RECIPIENTS") {
          Obj r{Obj::kRecipients};
          r.recipients = &o.item->recipients;
          return add(r);
        }
        if (name == "REPLY") {
          Obj r{Obj::kReply};
          r.item = o.item;
          return add(r);
        }
        break;
      case Obj::kReply:
        if (name == "RECIPIENTS") {
          // A reply's recipients are one To entry built from the item's reply address and name.
          // The deque keeps earlier lists in place as more are added, so older references stay
          // valid.
          replies_.push_back({{1, o.item->replyAddress, o.item->replyName}});
          Obj r{Obj::kRecipients};
          r.recipients = &replies_.back();
          return add(r);
        }
        if (name == "DELETE") return "";
        break;
      case Obj::kRecipients:
        if (name == "COUNT") return std::to_string(o.recipients->size());
        if (name == "ITEM" && i >= 1 && size_t(i) <= o.recipients->size()) {
          Obj r{Obj::kRecipient};
          r.recipient = &(*o.recipients)[size_t(i) - 1];
          return add(r);
        }
        break;
      case Obj::kRecipient:
        if (name == "ADDRESS") return o.recipient->address;
        if (name == "NAME") return o.recipient->name;
        if (name == "TYPE") return std::to_string(o.recipient->type);
        break;
    }
    return fail();
  }

  int next_ = 0;
  std::map<std::string, Obj> live_;
  std::set<std::string> released_;
  std::deque<std::vector<FakeRecipient>> replies_;
};

// Puts a client in the Outlook reader's place while it lives; the client itself stays with the
// test, which keeps reading its log.
class ScopedAutomationClient {
 public:
  // The factory makes a fresh Forward for each client the reader asks for. Every call still goes
  // to the one shared test client, so its log, quits and references add up across sessions.
  explicit ScopedAutomationClient(std::shared_ptr<TestAutomationClient> client)
      : previous_(setAutomationClientFactory([client] {
          struct Forward : AutomationClient {
            std::shared_ptr<TestAutomationClient> c;
            std::string registryValue(const std::string& k) override { return c->registryValue(k); }
            std::string create(const std::string& p) override { return c->create(p); }
            std::string get(const std::string& p) override { return c->get(p); }
            void release(const std::string& r) override { c->release(r); }
          };
          auto f = std::make_unique<Forward>();
          f->c = client;
          return std::unique_ptr<AutomationClient>(std::move(f));
        })) {}
  // Puts back the factory that was installed before.
  ~ScopedAutomationClient() { setAutomationClientFactory(previous_); }

 private:
  AutomationClientFactory previous_;
};

}  // namespace qv::testing
