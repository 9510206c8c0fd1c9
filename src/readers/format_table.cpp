// The table of source formats: one row per catalogue number with its name, the kinds of
// message its files hold, its default file mask, how a file is opened, and the maker of its
// reader. The import's format catalogue and its dispatch read this table and nothing else.
//
// Adding a reader: write it as one file pair named after the format (internet/aol_reader.h
// and .cpp), give it a maker `std::unique_ptr<Reader> (ReadSink&, const std::string& path)`,
// include its header below and put the maker into the format's row, as in
//     {source_format::kAol, "AOL", "M", "*.*", B, kSelFiles, makeAolReader},
// A row without a maker is a format that the program lists but cannot read yet: the import
// refuses it with its message.
#include "import/formats.h"
#include "readers/capture/capture_reader.h"
#include "readers/capture/golden_compass_reader.h"
#include "readers/forum/cabinet_reader.h"
#include "readers/forum/cim_reader.h"
#include "readers/forum/ciscomm_reader.h"
#include "readers/forum/navcis_reader.h"
#include "readers/forum/oui_reader.h"
#include "readers/internet/aol_reader.h"
#include "readers/internet/dbx_reader.h"
#include "readers/internet/eudora_reader.h"
#include "readers/internet/generic_mail_reader.h"
#include "readers/internet/gravity_reader.h"
#include "readers/internet/ie_news_reader.h"
#include "readers/internet/mbx_mail_reader.h"
#include "readers/internet/mime_mail_reader.h"
#include "readers/internet/netscape_news_reader.h"
#include "readers/internet/outlook_reader.h"
#include "readers/internet/pegasus_reader.h"
#include "readers/internet/thebat_reader.h"
#include "readers/internet/virtual_access_reader.h"
#include "readers/internet/winvn_reader.h"

namespace qv {

namespace {

// The makers of the readers that serve several formats, one per format.
template <uint8_t N>
std::unique_ptr<Reader> captureReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<capture::CaptureReader>(sink, N, path);
}
std::unique_ptr<Reader> goldenCompassReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<capture::GoldenCompassReader>(sink, path);
}
template <uint8_t N>
std::unique_ptr<Reader> mbxMailReader(ReadSink& sink, const std::string& path) {
  return makeMbxMailReader(sink, path, N);
}
template <uint8_t N>
std::unique_ptr<Reader> genericMailReader(ReadSink& sink, const std::string& path) {
  return makeGenericMailReader(sink, path, N);
}
template <uint8_t N>
std::unique_ptr<Reader> winvnReader(ReadSink& sink, const std::string& path) {
  return makeWinvnReader(sink, path, N);
}
template <uint8_t N>
std::unique_ptr<Reader> dbxReader(ReadSink& sink, const std::string& path) {
  return makeDbxReader(sink, path, N);
}
template <uint8_t N>
std::unique_ptr<Reader> virtualAccessReader(ReadSink& sink, const std::string& path) {
  return makeVirtualAccessReader(sink, path, N);
}
template <uint8_t N>
std::unique_ptr<Reader> ieNewsReader(ReadSink& sink, const std::string& path) {
  return makeIeNewsReader(sink, path, N);
}
template <uint8_t N>
std::unique_ptr<Reader> aolReader(ReadSink& sink, const std::string& path) {
  return makeAolReader(sink, path, N);
}
template <uint8_t N>
std::unique_ptr<Reader> navCisReader(ReadSink& sink, const std::string& path) {
  return forum::makeNavCisReader(sink, path, N);
}
template <std::unique_ptr<ReaderFrame> (*Make)(ReadSink&, const std::string&)>
std::unique_ptr<Reader> frameReader(ReadSink& sink, const std::string& path) {
  return Make(sink, path);
}

using namespace source_format;
constexpr OpenMethod T = OpenMethod::kTextLines, B = OpenMethod::kBlocks, D = OpenMethod::kDbase,
                     O = OpenMethod::kOutlook;
// The selection methods of the wizard: files only (its selection-method page is skipped), a
// directory by default, or files by default.
constexpr FormatRow::Selection Only = FormatRow::kFilesOnly, Dir = FormatRow::kDirectoryFirst,
                               Files = FormatRow::kFilesFirst;

// Kinds: "M" mail, "F" forum, "N" newsgroup; "MoF" mail or forum, into one chosen database.
constexpr FormatRow kRows[] = {
    {kAutosig, "AUTOSIG", "MoF", "*.ATO", T, Only, captureReader<kAutosig>},
    {kCisComm, "CISCOMM", "MoF", "*.DBF", D, Only, forum::makeCisCommReader},
    {kCompuServe34, "CompuServe 3 and 4", "MF", "FCABINET.DAT", B, Only,
     forum::makeCabinetReader},
    {kCsNav, "CSNav", "MF", "*.THD;*.MSG;*.PLX", B, Dir, forum::makeCimReader},
    {kDosCim, "DOSCIM", "MF", "*.THD;*.MSG;*.PLX", B, Dir, forum::makeCimReader},
    {kEudora, "Eudora", "M", "*.MBX", B, Files, frameReader<makeEudoraReader>},
    {kGoldenCompass, "GoldenCompass", "MoF", "*.MSG", B, Only, goldenCompassReader},
    {kIeMail, "IE Mail", "M", "*.MBX", B, Files, mbxMailReader<kIeMail>},
    {kIeNews, "IE News", "N", "*.NCH", B, Files, ieNewsReader<kIeNews>},
    {kNavCis16, "NavCIS 1.6x", "MF", "RECV.DBF", D, Only, navCisReader<kNavCis16>},
    {kNavCis17, "NavCIS 1.7x-", "MF", "HRECV.DBF", D, Only, navCisReader<kNavCis17>},
    {kOzCis, "OzCIS", "MoF", "*.MSG;*.PRG;*.OBS", T, Only, captureReader<kOzCis>},
    {kOzWin1, "OzWin I", "MF", "*.MSG;*.PRG;*.OBS", T, Files, captureReader<kOzWin1>},
    {kOzWin2, "OzWin II", "MF", "*.MSG;*.PRG;*.OBS", T, Files, captureReader<kOzWin2>},
    {kTapcis5, "TAPCIS 5.x", "MoF", "*.MSG;*.OLD", T, Only, captureReader<kTapcis5>},
    {kVirtualAccess, "VirtualAccess", "MFN", "*.", B, Files, virtualAccessReader<kVirtualAccess>},
    {kWinCim, "WinCIM", "MF", "*.THD;*.MSG;*.PLX", B, Dir, forum::makeCimReader},
    {kAgentNews, "Agent News", "N", "*.*", B, Files, virtualAccessReader<kAgentNews>},
    {kTapcis6, "TAPCIS 6.x", "MoF", "*.MSG;*.OLD", T, Only, captureReader<kTapcis6>},
    {kPegasus, "Pegasus", "M", "*.PMM", B, Files, frameReader<makePegasusReader>},
    {kNetscapeNews, "Netscape News", "N", "*.SNM", B, Files, frameReader<makeNetscapeNewsReader>},
    {kNetscapeMail, "Netscape Mail", "M", "*.*", B, Files, mbxMailReader<kNetscapeMail>},
    {kOutlookExpress4Mail, "Outlook Express 4 Mail", "M", "*.MBX", B, Files,
     mbxMailReader<kOutlookExpress4Mail>},
    {kOutlookExpress4News, "Outlook Express 4 News", "N", "*.NCH", B, Files,
     ieNewsReader<kOutlookExpress4News>},
    {kNavCisSave, "NavCIS Save format", "MF", "*.SAV", T, Files, captureReader<kNavCisSave>},
    {kGenericMail1, "Generic Mail Type 1", "M", "*.*", B, Files, genericMailReader<kGenericMail1>},
    {kBecky, "Becky Mail", "M", "*.MBX", B, Files, genericMailReader<kBecky>},
    {kUnixNews, "Unix News", "N", "*.*", B, Files, virtualAccessReader<kUnixNews>},
    {kGravity, "Gravity", "N", "*.*", B, Files, frameReader<makeGravityReader>},
    {kAgentMail, "Agent Mail", "M", "*.*", B, Files, genericMailReader<kAgentMail>},
    {kOui, "OUI", "MN", "MESSAGE.DBF", D, Only, forum::makeOuiReader},
    {kOutlookExpress5Mail, "Outlook Express 5 Mail", "M", "*.DBX", B, Files,
     dbxReader<kOutlookExpress5Mail>},
    {kOutlookMail, "Outlook Mail", "M", "", O, Only, makeOutlookMailReader},
    {kOutlookExpress5News, "Outlook Express 5 News", "N", "*.DBX", B, Files,
     dbxReader<kOutlookExpress5News>},
    {kGenericMail2, "Generic Mail Type 2", "M", "*.*", B, Files, winvnReader<kGenericMail2>},
    {kAol, "AOL", "M", "*.*", B, Files, aolReader<kAol>},
    {kWinvn, "Winvn", "N", "*.*", B, Files, winvnReader<kWinvn>},
    {kCompuServe2000, "CompuServe 2000", "M", "*.*", B, Files, aolReader<kCompuServe2000>},
    {kPocoMail, "Poco Mail", "M", "*.MBX", B, Files, winvnReader<kPocoMail>},
    {kTheBat, "TheBat", "M", "*.TBB", B, Files, frameReader<makeTheBatReader>},
    {kInternetMail, "Internet Mail (MIME)", "M", "*.*", B, Files, makeMimeMailReader},
};

constexpr bool inNumberOrder() {
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].number != i + 1) return false;
  return true;
}
static_assert(inNumberOrder(), "the rows run from format 1 without a gap");

}  // namespace

std::span<const FormatRow> formatRows() {
  return kRows;
}

const OutlookAccess& outlookAccess() {
  return outlookFolderAccess();
}

}  // namespace qv
