// Program events between windows: numbered events queued to a window by its registry name, and
// the numbers of the events and commands that the frame and the windows send each other.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qv {

// Events every window understands.
inline constexpr int kEventCloseRequest = 1280;
inline constexpr int kEventRestore = 1281;

// The frame's registry name: the window that program events for the frame go to.
inline constexpr const char* kFrameName = "Frame";

// Program events the frame takes.
namespace frame_event {
inline constexpr int kToolbarOff = 1288, kMenusOn = 1289, kDatabaseChanged = 1298,
                     kDatabaseReset = 1299, kDatabaseRemoved = 1318, kRemoveDirectories = 1319,
                     kToolFinished = 1330, kToolFinished2 = 1331, kBrowseActive = 1345,
                     kBrowseInactive = 1346, kRunTask = 1369, kImportNow = 1377, kTaskPurge = 1378,
                     kTaskIndex = 1380, kTaskCount = 1381, kTaskDuplicates = 1382, kBatches = 1384,
                     kCleanUp = 1392, kCleanUp2 = 1393, kTaskEnded = 1394, kFirstRun = 1396,
                     kAdvanceTasks = 1413;
// The frame's own deferred menu command; the parameter is the item.
inline constexpr int kDeferred = 1600;
}  // namespace frame_event

// Navigation commands the toolbar forwards to the active document window.
namespace navigation {
inline constexpr int kFirstPage = 1, kPriorPage = 2, kPriorRecord = 3, kNextRecord = 4,
                     kNextPage = 5, kLastPage = 6, kPriorFilter = 7, kFilter = 8, kNextFilter = 9;
}

// Browse commands posted to the open message browse.
namespace browse_command {
inline constexpr int kThreadTree = 1315, kCopy = 1332, kOpenFind = 1364, kAttachTopics = 1365,
                     kOpenSearch = 1395, kExport = 1400, kPrint = 1401, kClassify = 1408,
                     kStatus = 1409;
}

// Events arrive one at a time, after those already queued, never inside the call that posts
// them. The GUI delivers them from its event loop (`onPosted` asks it to); the command-line tool
// and tests call deliverAll().
class EventQueue {
 public:
  using Handler = std::function<void(int code, int64_t param)>;

  void setHandler(std::string_view window, Handler handler);
  void removeHandler(std::string_view window);
  bool hasHandler(std::string_view window) const;

  // Queues `code` for `window`; an event for a window without a handler is dropped on
  // delivery.
  void post(std::string_view window, int code, int64_t param = 0);
  // Delivers the first queued event. False when none was queued.
  bool deliverOne();
  // Delivers until the queue is empty, at most `limit` events (a window that reposts itself
  // forever must not hang a test). Returns the number delivered.
  int deliverAll(int limit = 10000);
  size_t pending() const { return queue_.size(); }

  std::function<void()> onPosted;

 private:
  struct Event {
    std::string window;
    int code;
    int64_t param;
  };
  std::deque<Event> queue_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace qv
