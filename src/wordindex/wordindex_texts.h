// The fixed message texts and titles of the word definition, the word index and the search.
#pragma once

namespace qv::wtexts {

// Word Index Setup Wizard.
inline constexpr const char* kSaveSetPrefix = "This will save the set: |";
// chooseSet builds its question as kSaveSetPrefix, then the set's name, then this suffix.
inline constexpr const char* kSaveSetSuffix =
    "|as your current word definition.|Is that what you want to do?";
inline constexpr const char* kSaveSetTitle = "Save Word Definition";
// chooseSet shows this, under kNoChangesTitle, when the chosen set equals the working rules.
inline constexpr const char* kNothingChanged = "Nothing has changed!|No save needed.";
inline constexpr const char* kNoChangesTitle = "No Changes";
// save() asks this with an empty title and No as the default button, only when the rules changed
// and at least one database is indexed.
inline constexpr const char* kSureReindex =
    "Are you SURE you want to save and REINDEX?|It may take hours!|Searching will not work until "
    "you reindex.";
// save() shows this under kNotSavedTitle both when a setting or the rules fail to store and when
// removing an index directory fails.
inline constexpr const char* kNotSaved = "Unable to save changes.";
inline constexpr const char* kNotSavedTitle = "Not Saved";

// Recommendations.
inline constexpr const char* kNoIndexingNeeded = "No indexing needed!";
// The recommendation texts share kRecommendedTitle.
inline constexpr const char* kFullIndexingNeeded = "Full indexing needed!";
inline constexpr const char* kPartialRecommended = "Partial indexing recommended!";
inline constexpr const char* kRecommendedTitle = "Recommended Action";
// This uses kDiskErrorTitle.
inline constexpr const char* kUnableToRead =
    "Unable to read forum data!|Indexing not possible now.";
inline constexpr const char* kDiskErrorTitle = "Disk Error";
// The three run titles differ only in the kind of database, and each ends with an opening bracket.
inline constexpr const char* kTitleForum = " Indexing of Forum database [";
inline constexpr const char* kTitleMail = " Indexing of Mail database [";
inline constexpr const char* kTitleNews = " Indexing of Newsgroup database [";

// The indexing run.
inline constexpr const char* kDeleteWarning =
    "This will DELETE the current Wordlist & Master Index.|All messages in the file will be "
    "indexed.|Are you SURE you want to continue?";
// kWarningTitle heads kDeleteWarning above.
inline constexpr const char* kWarningTitle = "Warning";
// The progress texts from here down to kDeletingWords are single lines with no "|".
inline constexpr const char* kPreparing = "Preparing for Word Indexing";
inline constexpr const char* kIndexing = "Indexing messages";
inline constexpr const char* kMovingToStop = "Moving Word to Stop List...";
inline constexpr const char* kFlushing = "Flushing Buffers/Building Indexes";
inline constexpr const char* kFinished = "Indexing finished!";
inline constexpr const char* kDeleteCleanup = "Word delete cleanup process";
inline constexpr const char* kMovingDeleted = "Moving deleted index words to Ignore list";
inline constexpr const char* kDeletingOrphaned = "Deleting orphaned word indexes";
inline constexpr const char* kPurgingDeletedWords = "Purging deleted index words";
inline constexpr const char* kPurgingOrphaned = "Purging orphaned word indexes";
inline constexpr const char* kRebuildingFile = "Rebuilding index file";
inline constexpr const char* kRebuildingKeys = "Rebuilding index keys";
inline constexpr const char* kDeletingWords = "Deleting index words";
// The four file-error texts each end with "on Message#". kWordEquals starts with "|", like the
// separators inside these texts.
inline constexpr const char* kFileErrorMasIdx = "Unexpected file error:MASIDX||on Message#";
inline constexpr const char* kFileErrorMasIdxBuild =
    "Unexpected file error:MASIDX(Build)||on Message#";
inline constexpr const char* kFileErrorWordlist = "Unexpected file error:Wordlist||on Message#";
inline constexpr const char* kFileErrorWordlistGet =
    "Unexpected file error:Wordlist(Get)||on Message#";
inline constexpr const char* kWordEquals = "|Word=";
// kUnexpectedTitle heads the file errors above.
inline constexpr const char* kUnexpectedTitle = "Unexpected Error";
// The two corruption texts share kCorruptTitle; kWillRollback has its own kRollbackTitle.
inline constexpr const char* kUnableToRollback =
    "Unable to rollback changes.|The data set is corrupt.|Please restore from a backup.";
inline constexpr const char* kUnwrittenData =
    "There is unwritten data in memory.|The data set is corrupt.|Please restore from a backup.";
inline constexpr const char* kCorruptTitle = "Corrupt Data";
inline constexpr const char* kWillRollback = "Will try to rollback changes.";
inline constexpr const char* kRollbackTitle = "Rollback";

// Search.
inline constexpr const char* kSearchProblem =
    "Wildcards can not be used in|phrases, soundex or approximate searches.";
// kSearchProblemTitle heads kSearchProblem.
inline constexpr const char* kSearchProblemTitle = "Search Problem";
// The two too-few-letters texts share kTooFewTitle.
inline constexpr const char* kSoundexTooFew = "To use Soundex you must type at least 2 letters.";
inline constexpr const char* kApproxTooFew =
    "To use Approximate Matching you must type at least 2 letters.";
inline constexpr const char* kTooFewTitle = "Too Few Letters";
inline constexpr const char* kOnlyLetters =
    "Soundex Search Requests May Only Contain Letters and Must be a Single Word.";
inline constexpr const char* kOnlyLettersTitle = "Only Letters Please";
inline constexpr const char* kNoSoundex =
    "There is no Soundex equivalent for that word.  Please choose a different search word.";
inline constexpr const char* kSoundexErrorTitle = "Soundex Error";
inline constexpr const char* kAllStopWords =
    "All of the words are on the stoplist (non-indexed).|Please type valid words or cancel!";
inline constexpr const char* kAllStopWordsTitle = "No valid searchwords";
// kTheWord and kIsNonIndexed form a pair: the second begins with a space and the first ends with
// one.
inline constexpr const char* kTheWord = "The word: ";
inline constexpr const char* kIsNonIndexed =
    " is a Non-Indexed Word.|It has been removed from the search.";
inline constexpr const char* kNonIndexedTitle = "Non-Indexed Word";
// kNoMatchesLookup is a short label; kNoMatches below is the full sentence with its own title.
inline constexpr const char* kNoMatchesLookup = "No matches";
inline constexpr const char* kBlankSearchTitle = "Blank Search";
inline constexpr const char* kBlankSearch =
    "No searchwords!|Please type a what you want to find or press cancel.";
// kPickOne and the two kNothingSelected texts differ only in what the user was trying to do.
inline constexpr const char* kPickOne =
    "Please Pick an Entry in one of the Lists Above to Delete and Try Again.";
inline constexpr const char* kPickOneTitle = "Pick One First";
inline constexpr const char* kNothingSelectedDelete =
    "Please Click on a Search Word in one of the Lists Above to Delete and Try Again.";
inline constexpr const char* kNothingSelectedNot =
    "Please Click on a Search Word in one of the Lists Above to NOT and Try Again.";
inline constexpr const char* kNothingSelectedTitle = "Nothing Selected";
inline constexpr const char* kNoSearchWords =
    "Please use the Insert Button to Locate words of Interest!|Then Try Again.";
inline constexpr const char* kNoSearchWordsTitle = "No Search Words";
// kNotOnOr goes with kInternalErrorTitle.
inline constexpr const char* kNotOnOr = "Logic Error - should not have NOTS on OR list here!";
inline constexpr const char* kInternalErrorTitle = "Internal Error";
// kSearchHitsSuffix begins with a space and carries no count of its own.
inline constexpr const char* kSearchHitsSuffix =
    " search hits found!|But there are more records to search.|Would you like to search more "
    "records now?";
inline constexpr const char* kSearchMoreTitle = "Search More?";
// kTooManyPrefix ends with "The 1st " and kTooManySuffix begins with a space, so the two form a
// pair around whatever sits between them.
inline constexpr const char* kTooManyPrefix =
    "The Search you have requested has too many matches.|The 1st ";
inline constexpr const char* kTooManySuffix =
    " will be found or try a more restrictive Search.|Would you like to Continue or Cancel the "
    "Search?";
inline constexpr const char* kTooManyTitle = "Too Many Matches";
inline constexpr const char* kNoPhrase = "No documents contain the phrase. Sorry!";
inline constexpr const char* kNoPhraseTitle = "Try again";
inline constexpr const char* kNoMatches = "No Messages Match your Search Criteria. Sorry!";
inline constexpr const char* kNoMatchesTitle = "No Matches";
inline constexpr const char* kNothingMore = "Nothing (More) to Search for!";
inline constexpr const char* kNoSearchTitle = "No Search";
// Unlike the other texts, this one separates its lines with "\r\n" instead of "|".
inline constexpr const char* kNotIndexed =
    "This database is not indexed.\r\nUnable to allocate memory for Search.";
inline constexpr const char* kNotAvailable = "Search Could not be initialized.|Try Again Later.";
inline constexpr const char* kNotAvailableTitle = "Search Not Available";
// kInitFailed and kErrorReadingAndQ share kSearchFailureTitle.
inline constexpr const char* kInitFailed = "Search Initialization Failed!";
inline constexpr const char* kSearchFailureTitle = "Search Failure";
inline constexpr const char* kErrorReadingAndQ = "Error Reading AndQ";
inline constexpr const char* kNoFileToSearch = "The File to be Searched Does Not Exist!";
inline constexpr const char* kNoFileToSearchTitle = "No File to Search";

}  // namespace qv::wtexts
