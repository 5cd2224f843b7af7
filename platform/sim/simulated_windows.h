// A simulated Windows for tests: an in-memory machine behind the services
// interface. It follows real Windows semantics where the installer relies on
// them: paths are case-insensitive, a read-only file cannot be written or
// deleted, an open file cannot be deleted or opened against its sharing
// mode, a folder must be empty to be removed, CREATE_ALWAYS empties a file.
//
// Besides the machine (drives with free space, a file tree with attributes,
// a registry with access rights, a Windows version) it scripts the user
// (message-box answers, folder-browser choices), records what the program
// did (messages, sleeps, launches, window messages). Faults ("fail the Nth
// call of service S, once or from then on") come from the fault-injecting
// wrapper the program's calls pass through.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/fault_injecting_services.h"
#include "platform/page_space.h"
#include "platform/service_calls.h"
#include "platform/sim/sim_file_bytes.h"
#include "platform/services.h"

namespace sim {

// The services that can be made to fail, by their call names.
using Call = platform::Call;
using platform::CallName;

// Windows versions as GetVersionExA reports them.
namespace versions {
constexpr platform::OsVersion Win95{4, 0, 950, platform::kPlatformWindows};
constexpr platform::OsVersion Win95Osr2{4, 0, 1111, platform::kPlatformWindows};
constexpr platform::OsVersion Win98{4, 10, 2222, platform::kPlatformWindows};
constexpr platform::OsVersion WinMe{4, 90, 3000, platform::kPlatformWindows};
constexpr platform::OsVersion Nt351{3, 51, 1057, platform::kPlatformNt};
constexpr platform::OsVersion Nt40{4, 0, 1381, platform::kPlatformNt};
constexpr platform::OsVersion Win2000{5, 0, 2195, platform::kPlatformNt};
constexpr platform::OsVersion WinXp{5, 1, 2600, platform::kPlatformNt};
constexpr platform::OsVersion Win10{6, 2, 9200, platform::kPlatformNt};
constexpr platform::OsVersion Win32s{3, 10, 0, platform::kPlatformWin32s};
}  // namespace versions

struct MessageRecord {
  std::string text;
  std::string caption;
  uint32_t type = 0;
  int answer = 0;
  platform::Window owner = nullptr;
};

// What the scripted user does in the folder browser.
struct BrowseAnswer {
  enum Kind { Cancel, Choose, ChooseVirtualItem } kind = Cancel;
  std::string path;  // for Choose: the folder's path as the shell gives it
};

struct BrowseRecord {
  std::string title;
  std::string preselection;  // what the callback selected with BFFM_SETSELECTIONA
  bool preselectionSent = false;
};

struct LaunchRecord {
  std::string application;
  std::string commandLine;
  std::string currentFolder;
  uint32_t flags = 0;
};

struct SentMessage {
  platform::Window window = nullptr;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

struct RegValue {
  uint32_t type = platform::kRegBinary;
  Bytes data;
  bool operator==(const RegValue& o) const { return type == o.type && data == o.data; }
};

// An entry of a file's rights on Windows NT: the SID in its text form
// ("S-1-5-32-544"), the access mask, and whether it denies rather than
// allows.
struct Ace {
  std::string sid;
  uint32_t mask = 0;
  bool deny = false;
  bool operator==(const Ace& o) const { return sid == o.sid && mask == o.mask && deny == o.deny; }
};

// Well-known SIDs, and the users the machine's tests play.
namespace sids {
constexpr char kAdministrators[] = "S-1-5-32-544";
constexpr char kSystem[] = "S-1-5-18";
constexpr char kUsers[] = "S-1-5-32-545";
constexpr char kAuthenticatedUsers[] = "S-1-5-11";
constexpr char kEveryone[] = "S-1-1-0";
// The administrator who runs the installer (by default), and a standard
// user who can write where the host's folder lets every user write.
constexpr char kAdmin[] = "S-1-5-21-1111-2222-3333-500";
constexpr char kStandardUser[] = "S-1-5-21-1111-2222-3333-1001";
}  // namespace sids

// Access masks of files.
constexpr uint32_t kFileAllAccess = 0x001F01FF;
constexpr uint32_t kFileReadAndExecute = 0x001200A9;
constexpr uint32_t kFileModify = 0x001301BF;

// The persistent state of the machine, for "left exactly as it was" checks.
struct Snapshot {
  struct Node {
    bool folder = false;
    uint32_t attributes = 0;
    Bytes data;
    std::string link;  // where a link leads; empty for a plain file or folder
    bool operator==(const Node& o) const {
      return folder == o.folder && attributes == o.attributes && data == o.data && link == o.link;
    }
  };
  std::map<std::string, Node> files;                    // upper-cased path -> node
  std::map<std::string, RegValue> registry;             // "ROOT\KEY|name" -> value
  std::set<std::string> registryKeys;                   // "ROOT\KEY"
  bool operator==(const Snapshot& o) const {
    return files == o.files && registry == o.registry && registryKeys == o.registryKeys;
  }
  bool operator!=(const Snapshot& o) const { return !(*this == o); }
  // A readable list of the differences, empty when equal.
  std::string DiffAgainst(const Snapshot& before) const;
};

class SimulatedWindows : public platform::Services {
 public:
  // A Windows XP machine with drive C: (1 GiB free, 512-byte sectors,
  // 8 sectors per cluster), the current folder C:\, and an empty registry.
  SimulatedWindows();
  ~SimulatedWindows() override;

  // --- The machine ---------------------------------------------------------
  void SetVersion(const platform::OsVersion& version) { version_ = version; }
  void SetCommandLine(const std::string& line) { commandLine_ = line; }
  // The program's own file as GetModuleFileNameA gives it; while none is
  // set the call fails.
  void SetModulePath(const std::string& path) { modulePath_ = path; }
  // Free space is per volume (drive or share). GetDiskFreeSpaceA takes a
  // volume root with its backslash ("C:\", "\" for the current folder's
  // drive, "\\server\share\", which the first Windows 95 before OSR2
  // refuses) and gives whole free clusters, at most
  // 0x7FFF8000 bytes' worth on Windows 9x (kPlatformWindows); the extended
  // query takes any existing folder and gives the free bytes in full. The
  // capacity is the free bytes plus the bytes of the volume's files.
  void AddDrive(char letter, uint64_t freeBytes, uint32_t bytesPerSector = 512,
                uint32_t sectorsPerCluster = 8);
  void SetFreeBytes(char letter, uint64_t freeBytes);
  // A UNC share (\\server\share) as a volume of its own.
  void AddShare(const std::string& root, uint64_t freeBytes);
  void SetCurrentFolder(const std::string& folder) { currentFolder_ = folder; }
  // Whether KERNEL32 exports GetDiskFreeSpaceExA. By default it follows the
  // version: missing on Windows 95 before OSR2 (build below 1000).
  void SetHasDiskFreeSpaceEx(bool present) { diskFreeExOverride_ = present ? 1 : 0; }

  // --- Files and folders ---------------------------------------------------
  // Parents are created as needed. Paths are full paths such as C:\Host\a.txt.
  // A file's attributes are stored as given (NORMAL means none) and read back
  // as NORMAL when none is set; the data takes no free space (see FreeBytes).
  // The inspection helpers below do not count as calls and never fault.
  //
  // The file calls follow Win32: names compare without case (ASCII letters
  // only, double-byte characters as they are); '\' and '/' separate; full
  // paths of MAX_PATH bytes or more and names with control characters or
  // < > : " | ? * are refused; a drive or share exists only when added.
  // Files created or overwritten get the archive attribute, and a write sets it.
  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, const Bytes& data,
               uint32_t attributes = platform::kAttrArchive);
  // A file whose bytes are held sparsely (see sim_file_bytes.h), for files
  // of hundreds of megabytes; the files the program writes are held so too.
  void AddFile(const std::string& path, const FileBytes& data,
               uint32_t attributes = platform::kAttrArchive);
  // Links. A folder link (a junction, a symbolic link to a folder, a mount
  // point) or a file link (a symbolic link to a file) at `path` leads to
  // `target`, a full path that need not exist: every call follows a link
  // among the components before the last; of the last, only opening a
  // file's contents follows it, while the attribute, delete, rename and
  // folder calls act on the link itself. Windows NT 5 and later report a
  // link's FILE_ATTRIBUTE_REPARSE_POINT (kAttrReparsePoint); Windows 95, 98,
  // Me and NT 4.0 never set the bit.
  void AddLink(const std::string& path, const std::string& target, bool folder);
  // A second name for the file at `existing` (a hard link): both names
  // count two links (GetFileInformationByHandle). The bytes are copied, not
  // shared: tests look at what the program does to either name.
  void AddHardLink(const std::string& path, const std::string& existing);
  bool Exists(const std::string& path) const;
  bool IsFolder(const std::string& path) const;
  Bytes FileData(const std::string& path) const;  // empty when absent
  uint64_t FileSize(const std::string& path) const;  // 0 when absent
  // Up to `count` bytes from `offset` on (fewer at the end of the file).
  Bytes FileRange(const std::string& path, uint64_t offset, size_t count) const;
  uint32_t Attributes(const std::string& path) const;  // kInvalidAttributes when absent
  // Another process holds the file open with the given sharing (0 = none)
  // and access (by default read access, as a running program or a viewer).
  void HoldOpen(const std::string& path, uint32_t share = 0,
                uint32_t access = platform::kGenericRead);
  void ReleaseHeld(const std::string& path);
  // A program runs from the file: another process holds it open for
  // reading, sharing only reading. On Windows NT it can still be renamed
  // (the hold follows it), never deleted; on Windows 9x neither.
  void HoldRunning(const std::string& path);
  // Files whose every write fails from now on (a full or failing disk).
  void FailWritesTo(const std::string& path);
  // Handles the program holds: open files, and the process and thread
  // handles of launched programs, until CloseHandle.
  int OpenHandleCount() const;
  int OpenFileCount() const;  // open file handles only
  // The stored paths of the files open through the program's handles, one
  // per handle, for failure messages.
  std::vector<std::string> OpenFilePaths() const;
  // The path with the case of the names as stored (as created), or empty.
  std::string StoredPath(const std::string& path) const;
  // The drive's free bytes now (0 for a drive that does not exist). Files
  // added with AddFile take none; writes take it and deletes give it back.
  uint64_t FreeBytes(char letter) const;

  // --- Owners and rights ------------------------------------------------------
  // Windows NT keeps an owner and rights (a DACL) for every file and folder
  // on NTFS. A file or folder the machine is given is owned by
  // Administrators and takes its folder's rights; a volume's root grants
  // Administrators and SYSTEM full access and Users read and execute. A file
  // the program creates is owned by the user it runs as and takes its
  // folder's rights, or those of the descriptor it is created with: on
  // Windows 2000 and later merged with its folder's unless the descriptor
  // marks its DACL protected, on NT 4.0 as given. A rename keeps both. A
  // volume that keeps no rights (FAT) reports the system's stand-in: owner
  // Everyone, no DACL. Windows 9x has none of it: its ADVAPI32 exports the
  // security calls as stubs that fail with ERROR_CALL_NOT_IMPLEMENTED.
  void SetProcessUser(const std::string& sid) { processUser_ = sid; }
  const std::string& ProcessUser() const { return processUser_; }
  void SetOwner(const std::string& path, const std::string& sid);
  std::string Owner(const std::string& path) const;  // empty when absent
  // The rights of a file or folder of its own (what is created inside it
  // then takes them), and the rights in force.
  void SetRights(const std::string& path, const std::vector<Ace>& dacl);
  std::vector<Ace> Rights(const std::string& path) const;
  void SetKeepsRights(char letter, bool keeps);
  // Whether ADVAPI32 exports the security calls at all (by default it does,
  // on every version).
  void SetHasSecurityCalls(bool present) { securityCallsOverride_ = present ? 1 : 0; }

  // --- Registry -------------------------------------------------------------
  // Keys are written "HKLM\Software\..." or "HKCU\Software\..." and created
  // with their parents.
  void AddRegKey(const std::string& key);
  void SetRegValue(const std::string& key, const std::string& name, const RegValue& value);
  // A REG_SZ value stored with its terminating NUL, as RegSetValueExA with
  // strlen + 1 bytes stores it.
  void SetRegString(const std::string& key, const std::string& name, const std::string& text);
  bool HasRegKey(const std::string& key) const;
  bool HasRegValue(const std::string& key, const std::string& name) const;
  RegValue GetRegValue(const std::string& key, const std::string& name) const;
  // The value's data up to its first NUL.
  std::string GetRegString(const std::string& key, const std::string& name) const;
  // Open requests on `key` (that key only, not its subkeys) that ask for
  // more than `allowed` are refused with access denied. An open handle
  // allows queries only with KEY_QUERY_VALUE and writes and deletions only
  // with KEY_SET_VALUE in its access; the root handles allow everything.
  void LimitRegAccess(const std::string& key, uint32_t allowed);
  int OpenKeyCount() const;

  // --- Deletion at the next restart ------------------------------------------
  // Windows NT keeps the files to delete at the next start in the registry
  // value PendingFileRenameOperations (kSessionManagerKey), a REG_MULTI_SZ
  // of pairs: "\??\" and the path, then an empty new name. MoveFileExA
  // with MOVEFILE_DELAY_UNTIL_REBOOT and no new name appends a pair; only
  // an administrator may (RefuseDelayedMoves: the user is none), and only
  // where the key exists. On Windows 9x MoveFileExA is a stub that fails;
  // WININIT.INI in the Windows folder names the files in its [rename]
  // section, "NUL=<short path>".
  //
  // Short (8.3) names: a name that is one already is its own, upper-cased;
  // any other gets the first six characters of its letters (blanks, dots
  // and + , ; = [ ] left out, letters upper-cased), "~N" and the first three
  // of its last extension, N counting such names alike in the same folder in
  // the order of their keys.
  void SetWindowsFolder(const std::string& folder) { windowsFolder_ = folder; }
  const std::string& WindowsFolder() const { return windowsFolder_; }
  void RefuseDelayedMoves(bool refuse) { refuseDelayedMoves_ = refuse; }
  // The profile files whose cached copy the program had written to the
  // disk (the machine keeps no such copy; the flush reports FALSE).
  std::vector<std::string> profileFlushes;
  // The paths scheduled for deletion, as written: from the registry value
  // (without "\??\") and then from WININIT.INI's "NUL=" lines.
  std::vector<std::string> ScheduledDeletions() const;
  // The machine starts again: other programs end (every file they held is
  // released), then the scheduled deletions are carried out as the system
  // does at its start: the registry value's pairs, which it then removes;
  // WININIT.INI's "NUL=" lines naming a file by its short path (long paths
  // are not processed), after which WININIT.INI becomes WININIT.BAK. The
  // program's own handles must be closed before.
  void Restart();

  // --- The scripted user ----------------------------------------------------
  // Answers for message boxes, in order. A box with only an OK button is
  // answered IDOK and takes no queued answer; a Yes/No box (or any other)
  // with none queued fails the test run: answered IDNO (IDCANCEL where the
  // box has Cancel) and counted in unexpectedPrompts.
  std::deque<int> messageAnswers;
  // The folder browser records its title, calls the callback with
  // BFFM_INITIALIZED (a BFFM_SETSELECTIONA sent back to the browser's window
  // is recorded as the preselection), then takes the next answer.
  std::deque<BrowseAnswer> browseAnswers;  // none queued: the user cancels

  // The clock: GetTickCount returns tickCount, which then advances by
  // ticksPerCall (0: time stands still but for the pauses, which add
  // their length).
  uint32_t tickCount = 0;
  uint32_t ticksPerCall = 0;

  // --- What happened --------------------------------------------------------
  std::vector<MessageRecord> messages;
  std::vector<BrowseRecord> browses;
  // The pauses the program asked for (Sleep), in order.
  std::vector<uint32_t> sleeps;
  // How each pause and each flush passed: the waits for input they made
  // (MsgWaitForMultipleObjects) and the plain sleeps and waits they fell
  // back to, over the clock above (tickCount). A wait whose mask holds a
  // flag the version lacks is refused (WAIT_FAILED) at once and costs 1 ms
  // of the clock; one that is accepted lasts its whole time (no input ever
  // arrives), or, for a flush's thread, ends at once (the flush is done).
  // Windows 95, 98, Me and NT before XP know the flags 0x1FF (QS_KEY to
  // QS_ALLPOSTMESSAGE), XP adds QS_RAWINPUT (0x400), Windows 8 QS_TOUCH and
  // QS_POINTER.
  struct Wait {
    uint32_t milliseconds = 0;
    uint32_t mask = 0;
    bool refused = false;
    uint32_t objects = 0;  // 1: a flush's thread
  };
  std::vector<Wait> waits;
  std::vector<uint32_t> plainSleeps;
  int plainWaits = 0;  // WaitForSingleObject calls
  // Every wait is refused from now on, whatever its mask.
  void RefuseEveryWait(bool refuse) { refuseEveryWait_ = refuse; }
  // The refused waits so far.
  size_t RefusedWaits() const;
  std::vector<LaunchRecord> launches;
  std::vector<SentMessage> sentMessages;
  // The lines the program wrote to the debug channel (OutputDebugStringA).
  std::vector<std::string> debugLines;
  // The thread's last error as GetLastError gives it: the file, folder,
  // process and memory calls set the Win32 code of each failure
  // (ERROR_SHARING_VIOLATION for a file another handle holds,
  // ERROR_DIR_NOT_EMPTY, ERROR_PATH_NOT_FOUND, ERROR_NOT_ENOUGH_MEMORY and so
  // on), and a faulted call its fault's code; the registry calls return
  // theirs.
  uint32_t LastError() const { return lastError_; }
  int unexpectedPrompts = 0;
  // Message-box texts in order, for compact assertions.
  std::vector<std::string> MessageTexts() const;

  // --- Memory -----------------------------------------------------------------
  // HeapAlloc gives real memory filled with 0xCD (the heap does not clear
  // it). Windows 95, 98 and Me refuse a single block of 256 MB less 104
  // bytes or more (kNineXHeapCeiling). Allocations larger than the heap
  // limit fail too (default: no limit).
  void SetHeapLimit(size_t bytes) { heapLimit_ = bytes; }
  // VirtualAlloc gives cleared real memory, whole pages, and takes its
  // blocks, rounded up to the 64 KiB of the allocation granularity, from
  // the address space a 32-bit process has for them: on Windows 95, 98 and
  // Me the private arena of 4 MB to 2 GB less the program's image, heap
  // and stack (kNineXAddressSpace); on Windows NT the largest block the
  // installer was granted under Wine (kNtAddressSpace), since the system's
  // DLLs split the 2 GB there. SetAddressSpace replaces the version's figure.
  void SetAddressSpace(uint64_t bytes) { addressSpaceOverride_ = bytes; }
  uint64_t AddressSpace() const;
  // Blocks of either kind not yet released, and the most bytes both kinds
  // held at once.
  size_t LiveAllocations() const { return allocations_.size(); }
  size_t PeakHeapBytes() const { return peakHeap_; }
  // The most bytes one ReadFile or WriteFile was asked to move.
  size_t LargestTransfer() const { return largestTransfer_; }

  // --- Processes --------------------------------------------------------------
  // CreateProcessA records every launch it is asked for (except a faulted
  // one), then starts any existing file as the program (the application, or
  // the command line's first token without one) in an existing folder; with
  // launchFails set every launch fails after being recorded. The process and
  // thread handles count in OpenHandleCount until CloseHandle.
  bool launchFails = false;

  // --- Fault injection --------------------------------------------------------
  // The machine's own calls never fail by injection. The program reaches it
  // through Program(): a FaultInjectingServices around the machine (it is
  // what ScopedSimulation installs), which counts the calls and fails the
  // ones asked for here, as it would the real Windows's (see
  // platform/fault_injecting_services.h for how each call fails).
  // MessageBoxA, Sleep, GetTickCount, SendMessageA, GetCommandLineA,
  // ShellFree and ShellRelease cannot fail and are not counted.
  platform::FaultInjectingServices& Program() { return program_; }
  // Fails the nth call (1-based) of `call` made through Program() counted
  // from now; with `persistent`, that call and every later one of the same
  // service fail (for Call::Any: every later faultable call).
  // The faulted call reports `code` as its reason (GetLastError, or the
  // registry call's result).
  void FailCall(Call call, int nth = 1, bool persistent = false,
                uint32_t code = platform::kErrorAccessDenied) {
    program_.FailCall(call, nth, persistent, code);
  }
  void ClearFaults() { program_.ClearFaults(); }
  // Calls made so far through Program() of one service (or of all, with Call::Any).
  int CallCount(Call call) const { return program_.CallCount(call); }
  // How many injected faults have fired.
  int FaultsFired() const { return program_.FaultsFired(); }

  // --- The kill ---------------------------------------------------------------
  // Ends the program dead at its nth faultable call from now (1-based), as
  // the Task Manager, a crash or a power cut would: that call and every
  // later one fail without reaching the machine, message boxes are answered
  // (Yes, OK) without being shown, sleeps are not recorded, and nothing the
  // program still does changes the machine. With `loseUnflushed` the kill
  // is a power cut: every file gives back what it held at its last
  // FlushFileBuffers (or before its first change), so bytes written and not
  // flushed are lost; without it they stay, as the system's cache writes
  // them out after a process ends. Folder and name changes (creating,
  // renaming, deleting, attributes) and the registry are kept either way.
  void KillAtCall(int nth, bool loseUnflushed = true);
  // What else a power cut loses, for file systems and registries that keep
  // less: with LoseUnflushedNames (strict: FAT without ordered metadata) a
  // folder's entry changes (names made, renamed or removed, attributes) are
  // lost unless a FlushFileBuffers on the folder's handle (OpenFolderA) came
  // after them; with LoseUnflushedRegistry a root's (HKCU's, HKLM's) changes
  // are lost unless a RegFlushKey of one of its keys came after them. Set
  // before the run, so that the changes are followed.
  void LoseUnflushedNames(bool lose);
  void LoseUnflushedRegistry(bool lose);
  // RegFlushKey succeeds and writes nothing, as Wine 8's does.
  void RegFlushKeyWritesNothing(bool nothing) { regFlushWritesNothing_ = nothing; }
  // The flushes and registry writes of the run, in order: "file PATH" and
  // "folder PATH" (FlushFileBuffers), "key KEY" (RegFlushKey), "set
  // KEY\NAME" (RegSetValueExA), keys as the machine folds them.
  std::vector<std::string> durability;
  bool Killed() const { return killed_; }
  // Once the killed program's code has returned: its process is gone, with
  // its handles, keys and heap; the faults are cleared and the machine
  // takes calls again.
  void EndKilledProcess();

  // --- State ------------------------------------------------------------------
  Snapshot TakeSnapshot() const;

  // --- platform::Services ---------------------------------------------------
  // The table's rows name the interface's types as platform:: does.
  using OsVersion = platform::OsVersion;
  using RegKey = platform::RegKey;
  using Handle = platform::Handle;
  using FileInformation = platform::FileInformation;
  using Window = platform::Window;
  using Module = platform::Module;
  using ItemList = platform::ItemList;
  using ShellAllocator = platform::ShellAllocator;
  using ProcAddress = platform::ProcAddress;
  using BrowseRequest = platform::BrowseRequest;
  using ProcessInfo = platform::ProcessInfo;
#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) \
  result method parameters override;
#define PLAIN_CALL(result, method, parameters, arguments) result method parameters override;
#include "platform/service_calls.def"

  // The thread a flush runs on, as its wait names it.
  inline static Handle const kFlushThread =
      reinterpret_cast<Handle>(static_cast<uintptr_t>(0xF1F1u));

  // Shell item lists and allocators handed out and not yet freed/released.
  int LiveItemLists() const;
  int LiveShellAllocators() const { return liveAllocators_; }
  int LoadedModules() const { return loadedModules_; }
  // The reason given to ShutdownBlockReasonCreate (code page 932) and its
  // window, while it stands (USER32 has the call from Windows Vista, NT 6.0,
  // on); every reason given, in order.
  bool HasShutdownBlockReason() const { return blockWindow_ != nullptr; }
  platform::Window ShutdownBlockWindow() const { return blockWindow_; }
  std::vector<std::string> shutdownBlockReasons;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;

  // Sets the last error to `code` and gives `result`: a call that fails.
  template <typename T>
  T Fails(uint32_t code, T result) {
    lastError_ = code;
    return result;
  }

  platform::OsVersion version_ = versions::WinXp;
  uint32_t lastError_ = 0;
  std::string commandLine_;
  std::string modulePath_;
  std::string currentFolder_ = "C:\\";
  int diskFreeExOverride_ = -1;
  int securityCallsOverride_ = -1;
  std::string processUser_ = sids::kAdmin;
  bool refuseEveryWait_ = false;
  bool regFlushWritesNothing_ = false;
  size_t heapLimit_ = SIZE_MAX;
  uint64_t addressSpaceOverride_ = 0;
  struct Block {
    size_t size = 0;
    bool pages = false;  // from VirtualAlloc
  };
  std::map<void*, Block> allocations_;
  uint64_t pageBytes_ = 0;  // VirtualAlloc's blocks, rounded to the granularity
  size_t heapBytes_ = 0;
  size_t peakHeap_ = 0;
  size_t largestTransfer_ = 0;
  int liveAllocators_ = 0;
  int loadedModules_ = 0;
  platform::FaultInjectingServices program_{*this};
  std::string windowsFolder_ = "C:\\WINDOWS";
  platform::Window blockWindow_ = nullptr;
  bool refuseDelayedMoves_ = false;
  bool killed_ = false;
  bool loseUnflushed_ = false;
  static void OnKill(void* machine);
  // A flush's wait for its thread, as the real services make it.
  void WaitForFlushThread();
};

// The memory figures the machine follows (platform/page_space.h).
constexpr size_t kNineXHeapCeiling = platform::kNineXHeapCeiling;
constexpr uint64_t kNineXAddressSpace = platform::kNineXPageSpace;
constexpr uint64_t kNtAddressSpace = platform::kNtPageSpace;

// Where Windows NT keeps the files to move or delete at its next start.
constexpr char kSessionManagerKey[] = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingRenames[] = "PendingFileRenameOperations";

// Installs a simulated Windows as the process's services for one scope.
class ScopedSimulation {
 public:
  explicit ScopedSimulation(SimulatedWindows& machine) {
    platform::SetServices(&machine.Program());
  }
  ~ScopedSimulation() { platform::SetServices(nullptr); }
};

}  // namespace sim
