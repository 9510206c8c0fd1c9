// The registry of readers by format number.
#include "import/reader_api.h"

#include <array>

#include "storage/file_access.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

// Format numbers run from 1 to 50; slot 0 is never used.
std::array<ReaderFactory, 51>& registry() {
  static std::array<ReaderFactory, 51> table;
  return table;
}

}  // namespace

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

ReaderRegistration::ReaderRegistration(uint8_t format, ReaderFactory factory) {
  if (format < registry().size()) registry()[format] = std::move(factory);
}

ReaderFactory readerFor(uint8_t format) {
  if (format >= registry().size()) return {};
  return registry()[format];
}

}  // namespace qv
