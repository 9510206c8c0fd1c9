// The registry of readers by format number.
#include "import/reader_api.h"

#include <array>

namespace qv {

namespace {

// Format numbers run from 1 to 50; slot 0 is never used.
std::array<ReaderFactory, 51>& registry() {
  static std::array<ReaderFactory, 51> table;
  return table;
}

}  // namespace

ReaderRegistration::ReaderRegistration(uint8_t format, ReaderFactory factory) {
  if (format < registry().size()) registry()[format] = std::move(factory);
}

ReaderFactory readerFor(uint8_t format) {
  if (format >= registry().size()) return {};
  return registry()[format];
}

}  // namespace qv
