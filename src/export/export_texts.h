// The fixed texts the export shows, each written once.
#pragma once

namespace qv::export_text {

inline constexpr const char* kTitle = "Export Messages";
inline constexpr const char* kEqualNames =
    "The inbox and the outbox must be written to files of different names.|Nothing was "
    "exported.";
// These four texts end in ": " and take a name appended after them.
inline constexpr const char* kBadName = "A file name may not contain a directory: ";
inline constexpr const char* kNoDirectory = "The export directory does not exist: ";
inline constexpr const char* kCannotCreate = "The export file cannot be created: ";
inline constexpr const char* kWriteFailed = "Writing the export file failed: ";
// Begins with the same '|' that separates the two sentences of kEqualNames, so it can be appended
// after another text.
inline constexpr const char* kIncomplete = "|The file is incomplete.";
inline constexpr const char* kMessageGone = "The current message no longer exists.";
inline constexpr const char* kNoSections = "A mail database has no sections.";
inline constexpr const char* kNoIndex = "The database has no word index.";
inline constexpr const char* kNoDatabase = "No database is selected.";

inline constexpr const char* kTocWindow = " Creating Eudora index file";

}  // namespace qv::export_text
