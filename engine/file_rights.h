// Who may change what the installer acts on, on Windows NT. The run's
// journal is created with rights that let only Administrators, SYSTEM and
// the user the installer runs as change it; the recovery acts only on a
// journal that one of them owns and no one else may change, and moves back
// only a set-aside copy in a volume's root that one of them owns (a copy
// keeps the rights its host file had, which others may have had too).
//
// The security calls are ADVAPI32's, looked up at run time. Where they are
// missing or not implemented (Windows 95, 98 and Me), or the file lies on a
// volume that keeps no owners (FAT, whose stand-in owner is Everyone), there
// are no rights to give or check, and everyone who can write the folder can
// write every file in it anyway: the installer goes on as without them.
#pragma once

#include <cstdint>

// The security descriptor the journal is created with: no owner (the
// system's default for the process), a protected DACL (nothing inherited
// from the folder) granting Administrators, SYSTEM and the process's user
// full access and no one else anything.
class JournalDescriptor {
 public:
  enum Result {
    kNoRights,  // the system gives none: create the journal without one
    kReady,     // Get() is the descriptor
    kFailed,    // the process's user could not be learnt
  };
  Result Build();
  const void* Get() const { return bytes_; }

 private:
  alignas(4) uint8_t bytes_[160];
};

// True when the recovery may act on the file at `path`: its owner is
// Administrators, SYSTEM or the process's user, and with `rightsToo` no one
// else is allowed to write it, change its rights or take it over. True as
// well where the system keeps no rights (above); false when its descriptor
// cannot be read.
bool TrustedFile(const char* path, bool rightsToo);
