// Message maps: a static table per class of {message, notification code,
// control id, handler}, chained to the base class's table. The window's
// procedure looks a message up from the most derived table to the base and
// calls the first handler that matches; a WM_COMMAND entry matches on both
// the notification code and the control id.
#pragma once

#include <windows.h>

class CCmdTarget;

// How a handler is called and what it gives back.
enum class MapSig {
  kEnd,        // ends a table
  kVoid,       // void Handler()
  kIcon,       // HCURSOR Handler(): the result goes back as the message's value
  kSysCommand  // void Handler(UINT id, LPARAM lParam)
};

using MapHandler = void (CCmdTarget::*)();

struct MessageMapEntry {
  UINT message;
  UINT code;  // WM_COMMAND: notification code (BN_CLICKED is 0)
  UINT id;    // WM_COMMAND: control or command id
  MapSig sig;
  MapHandler handler;
};

struct MessageMap {
  const MessageMap* base;
  const MessageMapEntry* entries;
};

// The root of everything that has a message map.
class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  virtual const MessageMap* GetMessageMap() const { return &messageMap; }

  // The first entry for this message in this class's map or a base's.
  const MessageMapEntry* FindMessageEntry(UINT message, UINT code, UINT id) const;
  // Routes a command (as WM_COMMAND would) through the map; TRUE when a
  // handler took it.
  BOOL OnCmdMsg(UINT id, UINT code);

 protected:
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

#define END_MESSAGE_MAP() {0, 0, 0, MapSig::kEnd, nullptr}};

#define KIT_MAP_HANDLER(fn) reinterpret_cast<MapHandler>(&ThisClass::fn)

// Entries. Handler names are those of the kit's.
#define ON_COMMAND(id, fn) {WM_COMMAND, 0, (id), MapSig::kVoid, KIT_MAP_HANDLER(fn)},
#define ON_BN_DOUBLECLICKED(id, fn) \
  {WM_COMMAND, BN_DOUBLECLICKED, (id), MapSig::kVoid, KIT_MAP_HANDLER(fn)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, MapSig::kVoid, KIT_MAP_HANDLER(OnPaint)},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, MapSig::kIcon, KIT_MAP_HANDLER(OnQueryDragIcon)},
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, MapSig::kSysCommand, KIT_MAP_HANDLER(OnSysCommand)},
