// Word index benchmark: full indexing of a generated forum database, then timed queries.
//
// search_bench [--quick] [--messages N] [--dir DIR] [--keep] [--index-only]
//
// Generates N messages (default 100,000; --quick 10,000) of about 2 KB over a Zipf-like
// vocabulary, indexes them fully, and prints messages per second, index bytes per message and
// peak memory; then the median of 20 runs of each query for its first page of results. The
// figures are for reading; only a failing step ends the run with exit status 1.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "databases/databases.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/indexer.h"
#include "wordindex/search.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace qv {
namespace {

// Builds a forum database in a work directory, fills it with generated threads, messages and texts
// in batched transactions, indexes it fully with IndexRun, then times six searches. A seeded Rng
// feeds makeVocabulary and Zipf, so the same message count gives the same words, ranks and texts
// on every run. Generation writes through three store files opened together and committed every
// 2000 messages. The indexing loop calls tick until it returns false and charges CPU time to each
// status text. The query part first finds which frequent ranks are indexed, then builds each query
// on a fresh SearchEngine.
constexpr uint64_t kSeed = 0x5EA4C4B3u;
// Word count of the vocabulary and the size of the Zipf table over it.
constexpr int kVocabulary = 60000;
// Each text grows word by word until it reaches this length, so it ends a little past it.
constexpr size_t kTextBytes = 2000;
constexpr size_t kPage = 50;  // results in one page of a browse list

// next() advances the state by a fixed odd step and mixes the result, so the whole sequence
// depends only on the seed.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits of next() and divides by 2^53, giving a value in [0, 1) that never
  // reaches 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

 private:
  uint64_t s_;
};

// Pronounceable words, rank 0 the most frequent.
std::vector<std::string> makeVocabulary(Rng& r) {
  // Every syllable has two letters, so a word of 1 to 4 syllables has 2 to 8 letters.
  static const char* kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vi", "do", "pa",
                                     "ri", "to", "mu", "se", "na", "le", "bo", "gi", "fa", "zu"};
  std::vector<std::string> out;
  std::vector<std::string> seen;
  // The same word can be drawn more than once here; repeats are made distinct below.
  while (out.size() < kVocabulary) {
    int n = 1 + static_cast<int>(r.next() % 4);
    std::string w;
    for (int i = 0; i < n; ++i) w += kSyllables[r.next() % 20];
    if (w.size() < 2) continue;
    out.push_back(w + std::to_string(out.size() % 7 == 0 ? out.size() : 0).substr(0, 0));
  }
  // Make every word distinct by a suffix where needed.
  std::sort(out.begin(), out.end());
  // Sorting puts repeats side by side, and comparing with the prefix of the previous, possibly
  // suffixed, word catches every repeat in a run: kalo, kalo, kalo at sorted positions 0 to 2
  // become kalo, kalox1, kalox2. Syllables contain no x, so a suffixed word cannot equal another
  // word.
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i] == out[i - 1].substr(0, out[i].size())) out[i] += "x" + std::to_string(i);
  // Shuffles the sorted words so rank order is not alphabetical; rank 0 is whichever word lands
  // first.
  for (size_t i = out.size(); i > 1; --i) std::swap(out[i - 1], out[r.next() % i]);
  return out;
}

// Ranks drawn with probability ~ 1/(rank+1): inverse of the harmonic CDF by table.
class Zipf {
 public:
  // cdf_[i] holds the harmonic sum up to 1/(i+1) divided by the total, so the last entry is
  // exactly 1; for n = 3 the sums 1, 1.5 and 1.833 give 0.545, 0.818 and 1.0.
  explicit Zipf(size_t n) : cdf_(n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) cdf_[i] = (sum += 1.0 / static_cast<double>(i + 1));
    for (double& c : cdf_) c /= sum;
  }
  // Returns the first rank whose cumulative value is at least a uniform draw; with n = 3 a draw of
  // 0.6 gives rank 1. Since unit() stays below 1 and the last entry is 1, the result is always
  // below n. For 60000 words rank 0 comes up about once in 11.6 draws.
  size_t draw(Rng& r) const {
    return static_cast<size_t>(std::lower_bound(cdf_.begin(), cdf_.end(), r.unit()) - cdf_.begin());
  }

 private:
  std::vector<double> cdf_;
};

// User plus system CPU seconds this process has used so far.
double cpuNow() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Peak resident size as getrusage reports it; as a peak it never falls, so a later reading covers
// every earlier one.
long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A named file that cannot be sized adds nothing instead of failing the run.
int64_t dirBytes(const std::string& dir, std::initializer_list<const char*> names) {
  int64_t n = 0;
  std::error_code ec;
  for (const char* f : names) {
    auto sz = fs::file_size(dir + "/" + f, ec);
    if (!ec) n += static_cast<int64_t>(sz);
  }
  return n;
}

// std::exit runs no destructors of local objects, so the work directory is left in place.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "search_bench: %s\n", what.c_str());
  std::exit(1);
}

int run(int argc, char** argv) {
  int64_t messages = 100000;
  std::string dir;
  bool keep = false, indexOnly = false;
  // Any argument not listed ends the run with the usage text.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick")
      messages = 10000;
    else if (a == "--messages" && i + 1 < argc)
      messages = std::stoll(argv[++i]);
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--keep")
      keep = true;
    else if (a == "--index-only")
      indexOnly = true;
    else
      die("usage: search_bench [--quick] [--messages N] [--dir DIR] [--keep] [--index-only]");
  }
  // Without --dir, the work directory is named after the process id under the system temporary
  // directory.
  if (dir.empty())
    dir = (fs::temp_directory_path() / ("qv_search_bench_" + std::to_string(getpid()))).string();
  // The directory is emptied before use, including one given with --dir.
  fs::remove_all(dir);
  fs::create_directories(dir);
  HeadlessRuntime runtime;
  // Paired with main's catch of qv::FatalStop, which prints the stop's text and returns 1.
  runtime.setThrowOnStop(true);
  Session s(dir, runtime);
  std::string error;
  if (initArchive(s, error)) die(error);
  AutoPath(s, 1);
  WSVars(s, 1);
  // The new database is selected by the id save() gave it, so the files opened below are its
  // files.
  AddForumDatabase add(s);
  if (!add.save("Bench Forum")) die("cannot add the database");
  SelectDatabase(s, add.lastId());

  // ---- generate
  Rng rng(kSeed);
  std::vector<std::string> vocab = makeVocabulary(rng);
  Zipf zipf(vocab.size());
  auto t0 = Clock::now();
  // Opens the message, thread and text files together; they are closed with kOpClose after the
  // last commit.
  OP_CLOSE(s, kOpOpenShared, {kMsgNmbr, kThreads, kMsgText});
  StoreFile *msg = s.file(kMsgNmbr), *thr = s.file(kThreads), *txt = s.file(kMsgText);
  StoreFile* files[] = {msg, thr, txt};
  uint32_t number = 300000, thread = 0;
  int64_t textBytes = 0;
  for (int64_t i = 0; i < messages; ++i) {
    // One transaction per 2000 messages: at i = 0 only begin runs, at 2000, 4000 and so on the
    // previous batch is committed first, and the last batch is committed after the loop; 10000
    // messages make five transactions.
    if (i % 2000 == 0) {
      if (i) s.store().commit();
      if (s.store().begin(files)) die("begin");
    }
    // Each thread takes 20 consecutive messages; thread numbers start at 1 and the subject is two
    // Zipf-drawn words.
    if (i % 20 == 0) {
      thr->clear();
      thr->rec<Threads>().THREADNUMBER = ++thread;
      std::string subject = vocab[zipf.draw(rng)] + " " + vocab[zipf.draw(rng)];
      setField(thr->rec<Threads>().HEADING, subject);
      if (thr->add()) die("thread add");
    }
    msg->clear();
    MsgNmbr& m = msg->rec<MsgNmbr>();
    // Message numbers start at 300001, and the text record carries the same number and date as its
    // message.
    m.MSGNUMBER = ++number;
    m.THREADNUMBER = thread;
    m.DATE = 80000 + static_cast<int32_t>(i / 50);
    setField(m.FROMALPHA, "Sender");
    if (msg->add()) die("message add");
    std::string text;
    text.reserve(kTextBytes + 64);
    int line = 0;
    // Every twelfth word ends a line with a full stop and CRLF; the others are followed by a
    // space.
    while (text.size() < kTextBytes) {
      text += vocab[zipf.draw(rng)];
      text += ++line % 12 == 0 ? ".\r\n" : " ";
    }
    textBytes += static_cast<int64_t>(text.size());
    txt->clear();
    txt->rec<MsgText>().MSGNUMBER = number;
    txt->rec<MsgText>().DATE = m.DATE;
    txt->text() = text;
    if (txt->add()) die("text add");
  }
  s.store().commit();
  OP_CLOSE(s, kOpClose, {kMsgNmbr, kThreads, kMsgText});
  double genSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("generated %lld messages (%.0f bytes of text each) in %.1f s\n",
              static_cast<long long>(messages), static_cast<double>(textBytes) / messages,
              genSeconds);

  // ---- index
  long rssBefore = peakKb();
  // CPU and wall time of the indexing alone are measured from here.
  rusage cpu0{};
  getrusage(RUSAGE_SELF, &cpu0);
  IndexBookkeeping book;
  auto t1 = Clock::now();
  IndexRun indexRun(s, true, 40, book);
  // CPU seconds by the window text shown while the tick ran, to see which phase costs what.
  std::map<std::string, double> phaseCpu;
  // The status is read before each tick, so a tick's CPU time goes to the text shown when it
  // began.
  for (bool more = true; more;) {
    std::string phase = indexRun.status();
    double c0 = cpuNow();
    more = indexRun.tick();
    phaseCpu[phase] += cpuNow() - c0;
  }
  double indexSeconds = std::chrono::duration<double>(Clock::now() - t1).count();
  // Success is checked only after the wall time has been taken.
  if (indexRun.result() != IndexRun::kDone) die("indexing failed");
  rusage cpu1{};
  getrusage(RUSAGE_SELF, &cpu1);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  double cpuSeconds =
      secs(cpu1.ru_utime) - secs(cpu0.ru_utime) + secs(cpu1.ru_stime) - secs(cpu0.ru_stime);
  std::string idxDir = dir + "/F1";
  // Index size is the sum of these three files in the database's directory; an absent file counts
  // as zero.
  int64_t indexBytes = dirBytes(idxDir, {"IDX028.DAT", "IDX029.TPS", "IDX033.DAT"});
  std::printf(
      "full indexing: %.2f s wall (%.2f s CPU), %.0f messages/s wall (%.0f per CPU second), "
      "%.0f index bytes/message, peak RSS %ld MB (%ld MB before indexing)\n",
      indexSeconds, cpuSeconds, messages / indexSeconds, messages / cpuSeconds,
      static_cast<double>(indexBytes) / messages, peakKb() / 1024, rssBefore / 1024);
  // Phases print in the map's alphabetical order, not in run order; those under 10 ms of CPU are
  // left out, and an empty status shows as (start).
  for (const auto& [phase, cpu] : phaseCpu)
    if (cpu >= 0.01)
      std::printf("  %-36s %.2f s CPU\n", phase.empty() ? "(start)" : phase.c_str(), cpu);

  // --index-only stops here; the directory is removed unless --keep was given.
  if (indexOnly) {
    s.closeAllFiles();
    if (!keep) fs::remove_all(dir);
    return 0;
  }

  // ---- queries
  SearchEngine probe(s);
  if (!probe.open()) die("cannot open the index");
  IndexFiles& f = probe.files();
  auto word = [&](size_t rank) {
    IndexFiles::Word w;
    if (f.findWord(upper1252(vocab[rank]), w)) die("word " + vocab[rank] + " is not indexed");
    return QueryEntry{false, w.word, w.count, w.id, false};
  };
  // The most frequent words may have gone to the stop list under the common-word rule.
  size_t commonRank = 3;
  // Ranks 0 to 2 are never tried; from rank 3 on, the first word the index finds becomes the
  // common word.
  for (IndexFiles::Word w; f.findWord(upper1252(vocab[commonRank]), w) != IndexFiles::kOk;)
    ++commonRank;
  // The phrase: the common word followed by the next frequent word still indexed.
  size_t phraseRank = commonRank + 1;
  // The phrase's second word is the next higher rank the index also finds.
  for (IndexFiles::Word w; f.findWord(upper1252(vocab[phraseRank]), w) != IndexFiles::kOk;)
    ++phraseRank;
  // word() ends the run if the rank-20000 word was never generated, which a small --messages makes
  // more likely.
  QueryEntry common = word(commonRank), rare = word(20000);
  std::printf("common word: rank %zu, in %d messages\n", commonRank, common.count);
  // First three letters of the rank-50 word, upper-cased, followed by *.
  std::string prefix = upper1252(vocab[50].substr(0, 3)) + "*";
  struct Query {
    const char* name;
    std::function<void(SearchEngine&)> build;
  } queries[] = {
      {"common word", [&](SearchEngine& e) { e.andQ = {common}; }},
      {"rare word", [&](SearchEngine& e) { e.andQ = {rare}; }},
      {"wildcard prefix",
       [&](SearchEngine& e) {
         LookupResult r;
         lookupWords(s, e.files(), prefix, LookupMode::kExact, 0, r);
         e.add(r, true);
       }},
      {"two-word phrase",
       [&](SearchEngine& e) {
         LookupResult r;
         lookupWords(s, e.files(), vocab[commonRank] + " " + vocab[phraseRank], LookupMode::kPhrase,
                     0, r);
         e.add(r, false);
       }},
      {"common AND rare",
       [&](SearchEngine& e) {
         e.andQ = {common, rare};
       }},
      {"NOT-only",
       [&](SearchEngine& e) {
         // The common word's entry with its first field set to true, the only difference from the
         // common-word query.
         e.andQ = {QueryEntry{true, common.word, common.count, common.id, false}};
       }},
  };
  // Each query runs 20 times on a fresh engine, timed from construction through open, build and
  // search, so opening the index is part of every figure.
  for (const Query& q : queries) {
    std::vector<double> ms;
    size_t hits = 0;
    for (int i = 0; i < 20; ++i) {
      runtime.clearShown();
      auto t = Clock::now();
      SearchEngine e(s);
      // Returning false at the first pause ends the search after one page of kPage results.
      e.onPause = [](size_t) { return false; };  // the first page only
      e.pageSize = kPage;
      if (!e.open()) die("cannot open the index");
      q.build(e);
      std::vector<uint32_t> found;
      std::vector<std::string> hitWords;
      e.search(found, hitWords);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
      // The printed hit count is the last run's.
      hits = found.size();
    }
    // The median of 20 sorted times is the mean of the 10th and 11th, indexes 9 and 10.
    std::sort(ms.begin(), ms.end());
    std::printf("%-16s median %8.2f ms  (%zu results on the first page)\n", q.name,
                (ms[9] + ms[10]) / 2, hits);
  }
  std::printf("peak RSS at the end: %ld MB\n", peakKb() / 1024);
  // Files are closed before the directory is removed.
  s.closeAllFiles();
  if (!keep) fs::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace qv

// A FatalStop thrown anywhere in run() ends with its text on stderr and status 1; other failures
// leave through die().
int main(int argc, char** argv) {
  try {
    return qv::run(argc, argv);
  } catch (const qv::FatalStop& stop) {
    std::fprintf(stderr, "search_bench: %s\n", stop.text.c_str());
    return 1;
  }
}
