// The fixed message texts, titles and state texts of the import pipeline.
#pragma once

namespace qv::texts {

// Titles.
inline constexpr const char* kImportErrorTitle = " Import Error ";
inline constexpr const char* kImportWarningBangTitle = "Warning!";
inline constexpr const char* kImportWarningPlainTitle = "Warning";
inline constexpr const char* kImportProcessingTitle = " Import Processing ";
inline constexpr const char* kImportInterruptedTitle = "Import process interrupted";

// A format without a reader: kNoReader1 + the format's name + kNoReader2.
inline constexpr const char* kNoReader1 = "Files of the format ";
inline constexpr const char* kNoReader2 =
    " cannot be read by this version of Quorvane.\r\nThe import will not start!";

// The files of a run.
inline constexpr const char* kFileMissing1 = "The file ";
inline constexpr const char* kFileMissing2 = " does not exist and will be skipped!";
inline constexpr const char* kCannotBeOpened = " cannot be opened\r\n";
inline constexpr const char* kFileSkipped = "This file will be skipped!";
inline constexpr const char* kNotForumOrMail =
    "Not a Forum message or mail file!\r\nMessages will not be imported!";
inline constexpr const char* kNotCompuServe34 = " is not a CompuServe 3 or 4 file!\r\n";

// The file specification of the wizard and of stored definitions.
inline constexpr const char* kNoFilesSelected = "No file(s) selected";
inline constexpr const char* kNoMasks = "No file extension(s) specified";
// kMaskTooLong1 + the mask + kMaskTooLong2.
inline constexpr const char* kMaskTooLong1 = "The file extension mask ";
inline constexpr const char* kMaskTooLong2 = " is longer than 12 characters";
inline constexpr const char* kSelectFiles =
    "When using the file selection method \r\nyou must select which file(s) to import!";
inline constexpr const char* kFileSpecErrorTitle = " File specification error!";
inline constexpr const char* kFileListNotBuilt = "Import file list can not be built!";
inline constexpr const char* kKeyBuildErrorBangTitle = "Key Build Error!";

// State texts of the run window.
inline constexpr const char* kStateConverting = "Pre-import message conversion";
inline constexpr const char* kStateFirstPass = "Pre-import first pass";
inline constexpr const char* kStateImporting = "Importing messages";
inline constexpr const char* kStateSaveFileIndex = "Building SaveFile Index!\r\n";

// Free disk space: kFreeSpace1 + the bytes + kFreeSpace2 + the drive + " " + one of the three.
inline constexpr const char* kFreeSpace1 = "You have only ";
inline constexpr const char* kFreeSpace2 = " bytes free on disk  ";
inline constexpr const char* kLowSpacePosting =
    "This may be too little to allow import. Running out of diskspace may corrupt the currently "
    "accessed data file(s).Press OK if you want to continue and Cancel if you want to abort the "
    "import!";
inline constexpr const char* kLowSpaceReading =
    "This may be too little for the temporary importfile. Running out of diskspace may corrupt "
    "the currently accessed data file(s).Press OK if you want to continue and Cancel if you want "
    "to abort the import!";
inline constexpr const char* kLowSpaceProcess =
    "This may be too little for this process. Running out of diskspace may corrupt the currently "
    "accessed data file(s).Press OK if you want to continue and Cancel if you want to abort this "
    "process!";

// The end of a run.
inline constexpr const char* kNoMessagesFound =
    "No messages found in selected file(s)!\r\nImport unsuccessful!";
inline constexpr const char* kImportFinished = "The import process has finished!";
inline constexpr const char* kNothingToImport = "No messages to import!";
inline constexpr const char* kCompletionTime1 = "The time for completion was: ";
inline constexpr const char* kCompletionTime2 = " seconds";
inline constexpr const char* kCancelQuestion =
    "Stopping at this stage will cause message counts \r\nper section, thread and person to be "
    "incorrect.\r\nIf you do quit, please run the Count Messages process to correct the "
    "numbers! Are you sure you want to quit?";

// Outlook folders.
inline constexpr const char* kOutlookNotInstalled = "Outlook Is Not Installed";
inline constexpr const char* kOutlookNotInitialized = "Fatal error. Outlook cannot be initialized.";
inline constexpr const char* kOutlookCannotRun = "Outlook cannot be run";
inline constexpr const char* kOutlookFoldersGone = "Selected Outlook folders no longer exist.";

// The end of a run the disk stopped, and a run refused while another program's runs.
inline constexpr const char* kStoppedForDiskSpace =
    "The import stopped: too little free disk space.";
inline constexpr const char* kAnotherImportRuns =
    "Another import is running on this archive.\r\nStart this one again when it has ended.";

}  // namespace qv::texts
