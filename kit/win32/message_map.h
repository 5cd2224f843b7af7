// Message maps: a static table per class of {message, notification code,
// control id, handler}, chained to the base class's table. The window's
// procedure looks a message up from the most derived table to the base and
// calls the first handler that matches; a WM_COMMAND entry matches on both
// the notification code and the control id.
#pragma once

#include "platform/win32/windows_api.h"

class CCmdTarget;

// Calls one handler on `target` (which is of the class whose map holds the
// entry) and gives the message's value. Each entry's thunk is made by the
// ON_... macros below, so the handler is called with its own type.
using MapThunk = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
  UINT message;    // 0 with a null thunk ends a table
  UINT code;       // WM_COMMAND: notification code (BN_CLICKED is 0)
  UINT id;         // WM_COMMAND: control or command id
  MapThunk thunk;
};

struct MessageMap {
  const MessageMap* base;
  const MessageMapEntry* entries;
};

// The root of everything that has a message map.
class CCmdTarget {
 public:
  virtual const MessageMap* GetMessageMap() const { return &messageMap; }

  // The first entry for this message in this class's map or a base's.
  const MessageMapEntry* FindMessageEntry(UINT message, UINT code, UINT id) const;

 protected:
  // The kit's objects are destroyed as what they are (on the stack, as
  // statics, deleted through their own class), never through a base: no
  // virtual destructor, so no deleting destructors in the virtual tables.
  ~CCmdTarget() = default;
  static const MessageMap messageMap;
};

// In the class: DECLARE_MESSAGE_MAP(ThisClassName).
#define DECLARE_MESSAGE_MAP(theClass)                         \
 protected:                                                   \
  using ThisClass = theClass;                                 \
  static const MessageMapEntry messageEntries[];              \
  static const MessageMap messageMap;                         \
                                                              \
 public:                                                      \
  const MessageMap* GetMessageMap() const override;           \
                                                              \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                         \
  const MessageMap* theClass::GetMessageMap() const { return &theClass::messageMap; } \
  const MessageMap theClass::messageMap = {&baseClass::messageMap,                    \
                                           &theClass::messageEntries[0]};              \
  const MessageMapEntry theClass::messageEntries[] = {

#define END_MESSAGE_MAP() {0, 0, 0, nullptr}};

// A thunk that calls `call` on the target as this class.
#define KIT_MAP_THUNK(call)                                    \
  [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT { \
    (void)wParam;                                              \
    (void)lParam;                                              \
    ThisClass* self = static_cast<ThisClass*>(target);         \
    call;                                                      \
  }

// Entries. Handler names are those of the kit's.
#define ON_COMMAND(id, fn) \
  {WM_COMMAND, 0, (id), KIT_MAP_THUNK(self->fn(); return 0)},
#define ON_BN_DOUBLECLICKED(id, fn) \
  {WM_COMMAND, BN_DOUBLECLICKED, (id), KIT_MAP_THUNK(self->fn(); return 0)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, KIT_MAP_THUNK(self->OnPaint(); return 0)},
// The icon handle goes back as the message's value.
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0,    \
   KIT_MAP_THUNK(return reinterpret_cast<LRESULT>(self->OnQueryDragIcon()))},
// The handler's BOOL goes back as the message's value: FALSE refuses the
// session's end.
#define ON_WM_QUERYENDSESSION() \
  {WM_QUERYENDSESSION, 0, 0, KIT_MAP_THUNK(return self->OnQueryEndSession())},
#define ON_WM_SYSCOMMAND()                                                            \
  {WM_SYSCOMMAND, 0, 0,                                                               \
   KIT_MAP_THUNK(self->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0)},
