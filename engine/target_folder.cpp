// ResolveTargetFolder: where the package's files go. With a host product
// key in the header, the host's uninstall entry gives its folder and its
// uninstall log, and the install-marker key tells whether this package was
// installed before; with none, the user picks a folder in the browser.
#include "engine/target_folder.h"

#include <cstring>

#include "engine/cstring_text.h"
#include "engine/install_job.h"
#include "engine/journal_recovery.h"
#include "engine/message_texts.h"
#include "engine/reg_key_holder.h"
#include "engine/show_message.h"
#include "package/field_text.h"
#include "platform/full_path.h"
#include "text/path_text.h"

using platform::Os;

namespace {

const char kUninstallRoot[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kUninstallValue[] = "UninstallString";

// Registry values are read into a buffer of this size; larger ones count
// as unreadable.
constexpr uint32_t kValueBufferSize = 1024;

// Reads a value of any type into a 1024-byte buffer; false when it is
// absent, unreadable or too large.
bool QueryValue(platform::RegKey key, const char* name, CString* text) {
  uint8_t buffer[kValueBufferSize];
  uint32_t type = 0;
  uint32_t size = sizeof buffer;
  if (Os().RegQueryValueExA(key, name, &type, buffer, &size) != platform::kErrorSuccess) {
    return false;
  }
  if (text != nullptr) {
    if (size > sizeof buffer) size = sizeof buffer;
    const char* chars = reinterpret_cast<const char*>(buffer);
    const size_t length = strnlen(chars, size);
    std::memcpy(text->GetBufferSetLength(static_cast<int>(length)), chars, length);
  }
  return true;
}

// The length of the folder part of `path`: from after its drive up to and
// including its last backslash or slash, in whole characters. The split
// keeps at most 255 bytes of it; a longer one would be cut.
size_t FolderPartLength(const char* path) {
  const char* rest = path;
  if (path[0] != '\0' && path[1] == ':' && !pathtext::IsLeadByte(static_cast<unsigned char>(path[0]))) {
    rest = path + 2;
  }
  size_t length = 0;
  for (const char* p = rest; *p != '\0'; p += pathtext::CharLength(p)) {
    if (*p == '\\' || *p == '/') length = static_cast<size_t>(p - rest) + 1;
  }
  return length;
}

// True when `path`, made absolute, names an existing file or folder.
bool PathExists(const char* path) {
  char full[platform::kMaxPathBuffer];
  if (!platform::FullPath(path, full)) return false;
  CFileStatus status;
  return CFile::GetStatus(full, status);
}

}  // namespace

// The host lookup, for a header that names a host product.
StepResult InstallJob::LookUpHost() {
  const package::PackageHeader& h = head.header;
  CString host = FieldString(h.hostProductKey);
  CString maker = FieldString(h.makerKey);
  CString packageId = FieldString(h.packageId);

  CString uninstallKey = kUninstallRoot + host;
  CString markerKeyPath = "Software\\" + maker;
  if (!pathtext::EndsWithBackslash(markerKeyPath.c_str())) markerKeyPath += '\\';
  markerKeyPath += host;

  // The uninstall entry is open only within this lookup; the holder closes
  // it on every return below.
  RegKeyHolder uninstallEntry;
  {
    platform::RegKey key = nullptr;
    if (Os().RegOpenKeyExA(platform::kHkeyLocalMachine, uninstallKey.c_str(),
                           platform::kKeyAllAccess, &key) != platform::kErrorSuccess) {
      return StopWithMessage(kRegistryError);
    }
    uninstallEntry.Attach(key);
  }

  // "UninstallString" is the uninstaller's path, an asterisk, and the
  // uninstall log's path. A value that does not have that shape names no
  // target folder, which the run cannot do without; nor does one whose
  // folder is longer than the split keeps, which would give a cut folder
  // (a parent of the host's, or a name without its backslash).
  CString value;
  if (!QueryValue(uninstallEntry.Get(), kUninstallValue, &value)) {
    return StopWithMessage(kRegistryError);
  }
  const char* asterisk = pathtext::FindChar(value.c_str(), '*');
  if (asterisk == nullptr || asterisk == value.c_str()) {
    return StopWithMessage(kRegistryError);
  }
  // The uninstaller's path: the value cut at its asterisk, in place (the
  // log's path after it stays where it is). Its drive and folder are where
  // it starts, and the target folder.
  value.GetBufferSetLength(static_cast<int>(asterisk - value.c_str()));
  const pathtext::DriveFolder parts = pathtext::FindDriveFolder(value);
  if (parts.folderLength == 0 || parts.folderLength != FolderPartLength(value)) {
    return StopWithMessage(kRegistryError);
  }

  uninstallLogPath = asterisk + 1;
  if (!PathExists(uninstallLogPath)) {
    return StopWithMessage(kFileOpenError);
  }
  targetFolder = value.Left(static_cast<int>(parts.driveLength + parts.folderLength));

  // The install-marker key is opened, never created.
  platform::RegKey opened = nullptr;
  if (Os().RegOpenKeyExA(platform::kHkeyCurrentUser, markerKeyPath.c_str(),
                         platform::kKeyAllAccess, &opened) != platform::kErrorSuccess) {
    return StopWithMessage(kRegistryError);
  }
  long closed = markerKey.Close();
  markerKey.Attach(opened);
  if (closed != platform::kErrorSuccess) {
    return StopWithMessage(kRegistryError);
  }

  this->markerKeyPath = markerKeyPath;
  // A run that was ended from outside is finished before this one is asked
  // for: undoing it may take the marker away.
  if (FinishInterruptedRun(targetFolder, host, uninstallLogPath, markerKeyPath, packageId) !=
      kGoOn) {
    return kStop;
  }

  // Only the marker's presence matters, not its content.
  if (!QueryValue(opened, packageId.c_str(), nullptr)) return kGoOn;
  return ShowMessage(kReinstallQuestion, platform::kMbYesNo) == platform::kIdYes ? kGoOn : kStop;
}

// The folder choice, for a header that names no host: the browser starts
// on the drive of the installer's own folder.
StepResult InstallJob::ChooseFolder() {
  targetFolder = DriveAndFolderOf(ownProgramPath);
  if (AskForTargetFolder(targetFolder) != kGoOn) return kStop;
  return FinishInterruptedRun(targetFolder, "", "", "", "");
}

StepResult InstallJob::ResolveTargetFolder() {
  if (head.header.hostProductKey[0] == '\0') return ChooseFolder();
  return LookUpHost();
}

StepResult AskForTargetFolder(CString& folder) {
  // Every browse of this call pre-selects the same drive root.
  const CString preselection = folder.Left(3);

  char chosen[platform::kMaxPathBuffer] = {};
  ShowMessage(kChooseFolderPrompt, platform::kMbOk);
  while (ShowFolderBrowser(nullptr, preselection.c_str(), chosen, sizeof chosen) != 1) {
    if (ShowMessage(kAbortQuestion, platform::kMbYesNo) == platform::kIdYes) return kStop;
    ShowMessage(kChooseFolderPrompt, platform::kMbOk);
  }
  folder = chosen;
  // A drive root such as C:\ already ends with its backslash.
  if (!pathtext::EndsWithBackslash(folder)) folder += '\\';
  return kGoOn;
}

int ShowFolderBrowser(platform::Window owner, const char* preselection, char* destination,
                      size_t capacity) {
  platform::BrowseRequest request;
  request.owner = owner;
  request.title = kBrowserTitle;
  request.callback = FolderBrowserCallback;
  request.callbackData = reinterpret_cast<intptr_t>(preselection);

  platform::ItemList items = Os().SHBrowseForFolderA(request);
  if (items == nullptr) return 2;

  char path[platform::kMaxPathBuffer] = {};
  bool hasPath = Os().SHGetPathFromIDListA(items, path);
  FreeItemIdList(items);
  // An item outside the file system (a virtual folder) gives no path.
  size_t length = strnlen(path, sizeof path);
  if (!hasPath || length == 0 || length == sizeof path) return 2;

  if (length >= capacity) return 2;
  std::memcpy(destination, path, length + 1);
  return 1;
}

int FolderBrowserCallback(platform::Window browser, unsigned message, intptr_t /*param*/,
                          intptr_t data) {
  if (message == platform::kBffmInitialized && data != 0) {
    // wParam 1: the data is a path, not an item list.
    Os().SendMessageA(browser, platform::kBffmSetSelectionA, 1, data);
  }
  return 0;
}

void FreeItemIdList(platform::ItemList items) {
  platform::ShellAllocator allocator = Os().SHGetMalloc();
  if (allocator == nullptr) return;
  Os().ShellFree(allocator, items);
  Os().ShellRelease(allocator);
}
