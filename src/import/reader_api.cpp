// The reader contract's shared parts and the look-up of a format's reader.
#include "import/reader_api.h"

#include <map>

#include "import/formats.h"
#include "storage/file_access.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

// The readers that tests put over formats' readers.
std::map<uint8_t, ReaderFactory>& overrides() {
  static std::map<uint8_t, ReaderFactory> table;
  return table;
}

}  // namespace

void ReadSink::keepOriginal(uint32_t, uint32_t, std::string_view, std::string_view) {}

std::string ReadSink::scratchDirectory() {
  return session().tempDir;
}

std::string ReadSink::databaseName(uint32_t id) {
  Session& s = session();
  if (id == 0) return {};
  OP_CLOSE(s, kOpOpenShared, {kForums});
  std::string name;
  StoreFile& forums = *s.file(kForums);
  Forums keep = forums.rec<Forums>();  // the list's buffer may be in use by the caller
  forums.clear();
  forums.rec<Forums>().ID = id;
  if (forums.get(Forums::ForumKey) == kStoreOk) name = trimmed(forums.rec<Forums>().DESCRIPTION);
  forums.rec<Forums>() = keep;
  OP_CLOSE(s, kOpClose, {kForums});
  return name;
}

ReaderFactory readerFor(uint8_t format) {
  if (auto it = overrides().find(format); it != overrides().end()) return it->second;
  for (const FormatRow& row : formatRows())
    if (row.number == format) return row.reader ? ReaderFactory(row.reader) : ReaderFactory();
  return {};
}

ReaderOverride::ReaderOverride(uint8_t format, ReaderFactory factory) : format_(format) {
  overrides()[format] = std::move(factory);
}

ReaderOverride::~ReaderOverride() {
  overrides().erase(format_);
}

}  // namespace qv
