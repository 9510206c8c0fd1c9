// The fixed texts and titles of counting, purging, duplicate mail and person merging.
#pragma once

namespace qv::mtexts {

// ---- the maintenance window ("PurgeMess")
inline constexpr const char* kCountTitle = " Message Counting ";
// Ends in an open bracket: PurgeMess::title appends the database description and the closing
// bracket, as it does for the scheduled purge title.
inline constexpr const char* kScheduledCountTitle = " Scheduled Message Counting [";
// Shown as the title for as long as a count run is running, in place of the plain or scheduled
// title; kPurgingTitle plays the same part for purges.
inline constexpr const char* kCountingTitle = " Counting Messages .. Please Wait!";
inline constexpr const char* kPurgeTitle = " Message Purging ";
inline constexpr const char* kScheduledPurgeTitle = " Scheduled Message Purging [";
inline constexpr const char* kPurgingTitle = " Purging Messages .. Please Wait!";
// Returned by PurgeMess::startLabel in count mode; purge mode gets the next text.
inline constexpr const char* kStartCounting = "Start the counting process";
inline constexpr const char* kStartPurging = "Start the purging process";
inline constexpr const char* kEndSession = "End this session";

// The count-mode labels of PurgeMess::countLabels: this one, then threads and members for forum
// and newsgroup databases, or partners and persons for mail databases.
inline constexpr const char* kNumberOfMessages = "Number of messages:";
inline constexpr const char* kNumberOfThreads = "Number of threads:";
inline constexpr const char* kNumberOfMembers = "Number of Forum members:";
// Labels the person count minus one in a mail database, the owner not being counted as a partner.
inline constexpr const char* kNumberOfPartners = "Number of mailpartners:";
inline constexpr const char* kNumberOfPersons = "Number of persons:";
// The three purge-mode labels, in the order of the run's messagesBefore, deletedThisSession and
// messagesAfter values.
inline constexpr const char* kMessagesBefore = "Messages before purging";
inline constexpr const char* kDeletedThisSession = "Deleted during this session";
inline constexpr const char* kMessagesAfter = "Messages after purging";

// completion() puts the run's whole seconds between this prefix and the suffix, so 42 seconds
// reads as the prefix, 42 and the suffix; the title depends on the mode or window.
inline constexpr const char* kCompletionPrefix = "The time for completion was: ";
inline constexpr const char* kCompletionSuffix = " seconds";
inline constexpr const char* kCountDoneTitle = " Count Messages ";
inline constexpr const char* kPurgeDoneTitle = " Obsolete Message Purging ";

// Asked only in an interactive purge of a database marked Delete, with Cancel as the default
// button; only OK goes on to the removal.
inline constexpr const char* kReallyDelete =
    "Do you really want to delete all messages in this database? If you do, the entire "
    "database directory will be removed.";
// Also titles any error text that the removal of the database reports.
inline constexpr const char* kReallyDeleteTitle = " Database marked for deletion!";

// diskOk builds the warning from this prefix, the free bytes with digit grouping, the middle part
// and the drive of the database top directory.
inline constexpr const char* kDiskPrefix = "You have only ";
inline constexpr const char* kDiskMiddle = " bytes free on disk  ";
inline constexpr const char* kDiskTitle = "Warning";

// Progress lines of counting and purging.
inline constexpr const char* kReceivers = "Updating message receiver information";
// Also the progress line of the last step of person merging, which recounts the persons after the
// duplicates were merged.
inline constexpr const char* kPersonCounts = "Updating message counts per person";
inline constexpr const char* kThreadCounts = "Updating message counts per thread";
inline constexpr const char* kSectionCounts = "Updating message counts per section";
inline constexpr const char* kMarkingAged = "Marking aged threads for deletion";
inline constexpr const char* kSettingAged = "Setting delete status to aged threads";
inline constexpr const char* kObsoleteThreads = "Deleting messages in obsolete threads";
inline constexpr const char* kObsoleteMessages = "Deleting obsolete messages";
inline constexpr const char* kObsoleteSections = "Deleting messages in obsolete sections";
inline constexpr const char* kTopicLinks = "Removing orphaned search indexes";
inline constexpr const char* kTopicCounts = "Updating key word index counts";
inline constexpr const char* kWordLinks = "Purging orphaned word indexes";
inline constexpr const char* kWordCounts = "Updating index counts per indexed word";
inline constexpr const char* kFlushing = "Flushing buffers";
inline constexpr const char* kRebuildingWordList = "Rebuilding word list";
inline constexpr const char* kNameLinks = "Removing orphan duplicates";
inline constexpr const char* kRoundingTimes = "Rounding mail times to the minute";

// ---- duplicate mail
inline constexpr const char* kIdentifyingDuplicates = "Identifying duplicate mail messages";
inline constexpr const char* kSetDeleteOnDuplicates = "Set delete status on duplicates";

// ---- the duplicate person window ("Duplicates")
inline constexpr const char* kMergeTitle = " Duplicate Merging [";
// Both merge titles end in an open bracket that DuplicatesWindow::title closes after the database
// description.
inline constexpr const char* kScheduledMergeTitle = " Scheduled Duplicate Merging [";
inline constexpr const char* kStartMerging = "Start the duplicate elimination process";
// The four labels of the duplicate window, in the order of PersonMerge's personsBefore,
// personsWithout, duplicatePersons and remainingPersons values.
inline constexpr const char* kPersonsBefore = "Number of persons before duplicate elimination";
inline constexpr const char* kPersonsWithout = "Number of persons without related messages";
inline constexpr const char* kDuplicatePersons = "Number of duplicate persons";
inline constexpr const char* kRemainingPersons = "Number of remaining persons";
// Shown by the first merge step after opening, which rewrites the address of persons found with an
// empty or unusable one.
inline constexpr const char* kCorrectingAddresses = "Correcting non wellformed CIS addresses";
// Step 1 finds how many messages each suspect sent; step 3 chooses the survivors. The suspect
// search between them shows no line of its own, so the previous line stays up.
inline constexpr const char* kMergeStep1 = "Processing Step 1";
inline constexpr const char* kMergeStep3 = "Processing Step 3";
inline constexpr const char* kRecoding = "Recoding Message Receiver ID";
inline constexpr const char* kDeletingDuplicates = "Deleting duplicate persons";
// Shown by the last merge step, after the forum record of a mail database got its message count.
inline constexpr const char* kMergeFinished = "The Duplicate Removal Process has finished!";
inline constexpr const char* kMergeDoneTitle = " Duplicate Elimination ";
// Asked by DuplicatesWindow::requestClose only while the run reports its counts at risk; No is the
// default and keeps the run going. The carriage return and line feed pairs break the question into
// lines.
inline constexpr const char* kMergeInterruptedTitle = "Duplicate Person elimination interrupted";
inline constexpr const char* kMergeInterrupted =
    "Stopping at this stage will cause message counts \r\nto be incorrect.\r\nIf you do quit, "
    "please run the Count Messages process to correct the numbers! Are you sure you want to "
    "quit?";

}  // namespace qv::mtexts
