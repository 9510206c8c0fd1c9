// Small reads of a message's stored text by its number.
#include "storage/message_text.h"

#include "storage/records.h"
#include "storage/session.h"

namespace qv {

bool readText(Session& s, uint32_t number) {
  StoreFile& texts = *s.file(kMsgText);
  texts.clear();
  texts.rec<MsgText>().MSGNUMBER = number;
  return texts.get(MsgText::IdKey) == kStoreOk;
}

}  // namespace qv
