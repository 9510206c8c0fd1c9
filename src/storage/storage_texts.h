// The fixed message texts and titles of the file access layer and the identifier counter.
#pragma once

namespace qv::texts {

// Pieces that messages put around a file's name, path or code.
inline constexpr const char* kTheFile = "The file ";
// Ends without a line break, so it closes the message it is appended to.
inline constexpr const char* kQuorvaneWillTerminate = "Quorvane will terminate.";
// The line break of every message in this group: a carriage return then a line feed, so pieces
// joined with it show as separate lines in a message box.
inline constexpr const char* kLineBreak = "\r\n";

// A file number the catalogue does not name (each line centred in 40 characters).
inline constexpr const char* kFileNo = "File no ";
inline constexpr const char* kNotDefined = " not defined!";
inline constexpr const char* kWillTerminateBang = "Quorvane will terminate!";
inline constexpr const char* kProgramFailureTitle = "Program Failure!";
// The only number among these texts: the width, in characters, of the lines of the undefined-file
// message.
inline constexpr int kCentreWidth = 40;

// An outside file without a name.
inline constexpr const char* kCannotBeOpenedDot = " cannot be opened.\r\n";
// Carries its own line break, so the next piece of the message starts a new line.
inline constexpr const char* kNotValidNameOrPath =
    "The filename is not a valid DOS file name or the path does not exist \r\n";
// Shown as the title of the box, not as part of the message text.
inline constexpr const char* kInvalidFileNameTitle = "Invalid File Name Error";

// Opening.
inline constexpr const char* kIsMissing = " is missing!\r\n";
inline constexpr const char* kCannotBeCreated = "This file cannot be created by the program\r\n";
// Without a final line break, so it serves as the last line of an opening message.
inline constexpr const char* kAndWillTerminate = "and Quorvane will terminate.";
inline constexpr const char* kFileOpenErrorTitle = "File Open Error";

inline constexpr const char* kThePath = "The path ";
// Holds both the end of the path line and the closing sentence, so nothing else is needed after
// the path.
inline constexpr const char* kPathDoesNotExist = " does not exist.\r\nQuorvane will terminate.";
inline constexpr const char* kPathNotFoundTitle = "Path Not Found";
// No line break at the end: the last line of the message it belongs to.
inline constexpr const char* kCheckDirectorySetup =
    "Check your directory setup in Preferences and run File/Rebuild.";

// Three ways of ending "cannot be opened" (full stop, none, exclamation mark), each with its line
// break; the one without a full stop leaves the sentence to go on in the next text, as
// kDefinitionIncorrect and kCorruptedIndices do.
inline constexpr const char* kCannotBeOpenedNoDot = " cannot be opened\r\n";
inline constexpr const char* kDefinitionIncorrect = "as the file definition is incorrect.\r\n";
// Begins with a blank, which stays in the title as shown.
inline constexpr const char* kInvalidDeclarationTitle =
    " File Open Error - Invalid record declaration";

inline constexpr const char* kCannotBeOpenedBang = " cannot be opened!\r\n";
// Begins with a blank, as the other titles that continue a file's name or follow one do.
inline constexpr const char* kAccessDeniedTitle = " File Open Error - Access denied";
inline constexpr const char* kCheckAccessRights =
    "Check your network access rights or the possible need for SHARE or VSHARE";

inline constexpr const char* kCorruptedIndices = "due to corrupted indices.\r\n";
// The closing line of the bad-keys message, without a line break.
inline constexpr const char* kAutomaticRebuild = "Automatic rebuild will take place.";
inline constexpr const char* kBadKeysTitle = "File Open Error - Bad keys";
inline constexpr const char* kCannotBeRebuilt = " cannot be rebuilt.\r\n";
inline constexpr const char* kRebuildErrorTitle = "File Rebuild Error";

inline constexpr const char* kNotValidName = "The filename is not a valid DOS file name \r\n";
// Ends in a blank so that a number follows.
inline constexpr const char* kErrorNo = "Error no ";

// Emptying.
inline constexpr const char* kCannotBeEmptied = " cannot be emptied.\r\n";
// Ends in "error no " and a blank, so that the numeric code follows on the same line.
inline constexpr const char* kExclusiveNotGranted = "Exclusive access not granted - error no ";
inline constexpr const char* kEmptyErrorTitle = "File Empty Error";

// Removing a file by name.
inline constexpr const char* kIsOpenCannotRemove = " is open and cannot be removed";
inline constexpr const char* kNoAccessRights = "No access rights - the file ";
// Follows the file's name, which kNoAccessRights ends with.
inline constexpr const char* kCannotBeRemoved = " cannot be removed";
inline constexpr const char* kDeletionTitle = "File Deletion Error!";
// Breaks its line in the middle and ends in a blank, so that the subdirectory's name follows on
// the second line.
inline constexpr const char* kNotAllRemoved =
    "One or more files have not been \r\nremoved in subdirectory ";

// Record writes.
inline constexpr const char* kRecordAddError = "Record add error!";
inline constexpr const char* kRecordUpdateError = "Record update error!";
inline constexpr const char* kRecordDeleteError = "Record delete error!";
inline constexpr const char* kRecordNotAvailable = "Record not available!";
inline constexpr const char* kIdenticalKey = "A record with identical key already exists!";
// The second line shown under a failed add, update or delete.
inline constexpr const char* kRolledBack = "The last transaction is rolled back.";

// Record holds.
inline constexpr const char* kDeletedByAnother =
    "The record has been deleted by another user!\r\n                   Update is cancelled!";
inline constexpr const char* kLockedByAnother =
    "The record is locked by another user!\r\nUpdate is cancelled, try again later!";
inline constexpr const char* kCannotBeRead =
    "               The record cannot be read!\r\nUpdate is cancelled, try again later!";
inline constexpr const char* kNotAccessibleTitle = "The record is not accessible!";

// Form saves.
inline constexpr const char* kChangedByAnother =
    "The record has just been changed by another user!\r\nTry again!";
inline constexpr const char* kWarningTitle = "Warning!";
// The text of the box's one button.
inline constexpr const char* kSaveOk = "OK";

// List errors and the transaction check.
inline constexpr const char* kQueueAccessError = "Queue access error";
inline constexpr const char* kInsufficientMemory = "Insufficient memory!";
inline constexpr const char* kInvalidFieldType = "Invalid field type descriptor!";
inline constexpr const char* kFatalErrorBangTitle = "Fatal error!";
// Two fatal-error titles, one with and one without an exclamation mark; the texts differ only by
// that character.
inline constexpr const char* kFatalErrorTitle = "Fatal error";
// Ends with a line break so that further text can follow.
inline constexpr const char* kTransactionFrameError = "Transaction Frame Error!\r\n";

// Directory checks.
inline constexpr const char* kTheSpecifiedPath = "The specified path ";
inline constexpr const char* kDoesNotExist = " does not exist.\r\n";
inline constexpr const char* kPathNotFoundSpacedTitle = " Path Not Found";
inline constexpr const char* kTheSpecifiedDirectory = "The specified directory ";
inline constexpr const char* kCouldNotBeCreated =
    " could not be created.\r\nQuorvane will be halted.";
// Starts with a blank, as kPathNotFoundSpacedTitle does.
inline constexpr const char* kDirectoryCreationTitle = " Directory Creation Error";
inline constexpr const char* kProbableAccessViolation = "Probable access rights violation";

// A file missing where it cannot or must not be made anew.
inline constexpr const char* kNotCreatedReadOnly =
    "The archive is opened read-only, so the file is not created.\r\n";
inline constexpr const char* kDatabaseHoldsMessages =
    "The database holds messages, so the file is not created empty: ";
inline constexpr const char* kRestoreFromBackup = "Restore the file from a backup.\r\n";

// A file found damaged while it is read.
inline constexpr const char* kIsDamaged = " is damaged:\r\n";
inline constexpr const char* kOfTheDatabase = "It is a file of the database ";
// Ends with a line break, so that further lines can follow.
inline constexpr const char* kRunCheck =
    "Run 'quorvane check' for a report of every damaged file, and restore them from a backup.\r\n";
inline constexpr const char* kFileDamagedTitle = "Damaged File";

// The identifier counter and its check.
inline constexpr const char* kNextIdFailed = "Next ID cannot be generated!";
inline constexpr const char* kControlFileErrorTitle = "Control File Error";
inline constexpr const char* kCheckingHighestId = "Checking for highest existing ID ...";
inline constexpr const char* kCheckingHighestIdOk = "Checking for highest existing ID ...OK!";
// Starts with a blank, which stays in the title.
inline constexpr const char* kNextIdCheckTitle = " Next ID check";
inline constexpr const char* kCheckingHighestIdNumber = "Checking for highest ID number";
// Both starts and ends with a blank, so that it sits between a preceding text and the database's
// name.
inline constexpr const char* kTheDatabaseNamed = " The database named ";

}  // namespace qv::texts
