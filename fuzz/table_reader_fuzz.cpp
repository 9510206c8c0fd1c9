// Fuzz target: the dBase and FoxPro table reader and the four table readers on arbitrary bytes.
// The first two bytes give the length of the table; the rest is its memo file, written as
// .FPT or .DBT by the lowest bit of the third byte.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "forum_fuzz_support.h"
#include "storage/dbase_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  size_t tableSize = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  const uint8_t* table = data + 2;
  const uint8_t* memo = table + tableSize;
  size_t memoSize = size - 2 - tableSize;
  const bool fox = memoSize > 0 && (memo[0] & 1);
  std::filesystem::remove(qv::fuzz::fuzzDir() / "T.FPT");
  std::filesystem::remove(qv::fuzz::fuzzDir() / "T.DBT");
  const std::string path = qv::fuzz::writeInput("T.DBF", table, tableSize);
  qv::fuzz::writeInput(fox ? "T.FPT" : "T.DBT", memo, memoSize);

  qv::DbaseReader reader;
  if (reader.open(path)) {
    // Every record the header claims is attempted; those past the end fail.
    for (uint32_t i = 0; i < reader.recordCount() && i < 10000; ++i) {
      if (!reader.read(i)) continue;
      for (size_t c = 0; c < reader.columns().size(); ++c) reader.value(static_cast<int>(c));
    }
  }
  for (uint8_t format : {2, 10, 11, 31}) {
    for (bool mail : {false, true}) {
      qv::fuzz::ForumSink sink;
      sink.settings_.mail = mail;
      sink.settings_.forum = !mail;
      // Slices of 3 records: a table of N records ends within N / 3 + 2 calls, however many
      // it claims.
      qv::fuzz::readRegistered(format, sink, path, qv::kReaderStart, tableSize / 3 + 4);
    }
  }
  return 0;
}
