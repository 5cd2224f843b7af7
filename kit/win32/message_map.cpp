/*
 * Searches an object's chained message tables entry by entry, ending at the root's empty one.
 */
#include "kit/win32/message_map.h"

namespace {
const MessageMapEntry kNoEntries[] = {{0, 0, 0, nullptr}};
}

const MessageMap CCmdTarget::messageMap = {nullptr, &kNoEntries[0]};

const MessageMapEntry* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
    for (const MessageMapEntry* e = map->entries; e->thunk != nullptr; ++e) {
      if (e->message != message) continue;
      // Other messages ignore code and id, so a derived class's entry hides its base's.
      if (message == WM_COMMAND && (e->code != code || e->id != id)) continue;
      return e;
    }
  }
  return nullptr;
}
