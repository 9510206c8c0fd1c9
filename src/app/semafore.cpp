// SemaFore: the library's dispatcher.
#include "app/semafore.h"

#include "databases/persons.h"

namespace qv {

SemaForeTable::SemaForeTable() {
  // Recounting reports its own failures; a mail database or none is left alone.
  add(kSemaRecountPersons, [](Session& s) { RecountPersons(s); });
}

int SemaFore(const SemaForeTable& table, Session& s, int code) {
  const SemaForeTable::Procedure* p = table.find(code);
  if (!p || !*p) return 0;
  (*p)(s);
  return 1;
}

}  // namespace qv
