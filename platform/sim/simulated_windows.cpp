#include "platform/sim/simulated_windows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/sim/sim_paths.h"
#include "text/path_text.h"

namespace sim {

using namespace platform;

namespace {

constexpr uint32_t kSettableAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive |
                                         0x100 /* temporary */ | 0x1000 /* offline */ |
                                         0x2000 /* not content indexed */;
constexpr uint32_t kKeyQueryValue = 0x1;
constexpr uint32_t kKeySetValue = 0x2;
constexpr long kErrorInvalidParameter = 87;

// Fixed values handed out for the one module and the one export.
Module const kKernel32 = reinterpret_cast<Module>(static_cast<uintptr_t>(0x7C800000u));
ProcAddress const kDiskFreeSpaceExProc =
    reinterpret_cast<ProcAddress>(static_cast<uintptr_t>(0x7C80F000u));
ShellAllocator const kShellMalloc =
    reinterpret_cast<ShellAllocator>(static_cast<uintptr_t>(0x5A110C00u));

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// A short readable form of some bytes for diffs: text when printable.
std::string Show(const Bytes& data) {
  bool text = true;
  size_t n = data.size();
  if (n > 0 && data[n - 1] == '\0') --n;  // a string's terminator
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c < 0x20 || c == 0x7F) text = false;
  }
  std::string out;
  if (text) {
    out = "\"" + data.substr(0, std::min<size_t>(n, 80)) + (n > 80 ? "...\"" : "\"");
  } else {
    out = "hex";
    for (size_t i = 0; i < data.size() && i < 32; ++i) {
      char buf[4];
      std::snprintf(buf, sizeof buf, " %02X", static_cast<unsigned char>(data[i]));
      out += buf;
    }
    if (data.size() > 32) out += " ...";
  }
  return out + " (" + std::to_string(data.size()) + " bytes)";
}

}  // namespace

const char* CallName(Call call) {
  // clang-format off
  static const char* const names[] = {
      "Any", "GetVersionEx", "RegOpenKeyEx", "RegQueryValueEx", "RegSetValueEx", "RegDeleteValue",
      "RegCloseKey", "CreateFile", "ReadFile", "WriteFile", "SetFilePointer", "GetFileSize",
      "CloseHandle", "GetFullPathName", "GetFileAttributes", "SetFileAttributes", "DeleteFile",
      "MoveFile", "FindFile", "CreateDirectory", "RemoveDirectory", "LoadLibrary",
      "GetProcAddress", "FreeLibrary", "GetDiskFreeSpaceEx", "GetDiskFreeSpace",
      "SHBrowseForFolder", "SHGetPathFromIDList", "SHGetMalloc", "CreateProcess", "HeapAlloc",
      "HeapFree", "SetEndOfFile"};
  // clang-format on
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(Call::kCount),
                "one name per call");
  size_t i = static_cast<size_t>(call);
  return i < static_cast<size_t>(Call::kCount) ? names[i] : "?";
}

// ---------------------------------------------------------------------------
// The machine's state.

struct SimulatedWindows::Impl {
  struct Volume {
    uint64_t freeBytes = 0;
    uint32_t bytesPerSector = 512;
    uint32_t sectorsPerCluster = 8;
  };
  struct Node {
    bool folder = false;
    uint32_t attributes = 0;  // stored low bits, without DIRECTORY and NORMAL
    Bytes data;
    std::string path;    // the full path with the case it was created with
    std::string name;    // its last component, likewise
    std::string parent;  // the parent's key (the volume key for top level)
    std::string volume;  // the volume's key
  };
  struct Open {
    std::string key;
    uint32_t access = 0;
    uint32_t share = 0;
  };
  enum class HandleKind { File, Process, Thread };
  struct HandleState {
    HandleKind kind = HandleKind::File;
    Open open;
    uint64_t position = 0;
  };
  using RegValues = std::map<std::string, RegValue>;  // folded name -> value
  struct RegOpen {
    std::string key;
    uint32_t access = 0;
  };
  struct Item {
    bool virtualItem = false;
    std::string path;
  };
  struct ArmedFault {
    Call call;
    int target;  // the call count at which it fires
    bool persistent;
  };

  std::map<std::string, Volume> volumes;  // "C:" or "\\SERVER\SHARE"
  std::map<std::string, Node> nodes;      // folded full path
  std::map<Handle, HandleState> handles;
  std::multimap<std::string, Open> held;  // other processes' opens, by key
  std::set<std::string> failingWrites;
  uintptr_t nextHandle = 0x1000;
  uint32_t nextProcessId = 1000;

  std::map<std::string, RegValues> regKeys;  // "HKLM\SOFTWARE\X"; a root only once it has values
  std::map<std::string, uint32_t> regLimits;
  std::map<RegKey, RegOpen> regHandles;

  std::map<ItemList, std::unique_ptr<Item>> items;
  Window activeBrowser = nullptr;
  size_t activeBrowse = 0;
  uintptr_t nextBrowser = 0xB000;

  std::array<int, static_cast<size_t>(Call::kCount)> calls{};
  std::vector<ArmedFault> faults;

  void* NewHandleValue() {
    void* h = reinterpret_cast<void*>(nextHandle);
    nextHandle += 4;
    return h;
  }

  // --- Paths ---------------------------------------------------------------
  struct Where {
    paths::Parsed parsed;
    std::string key;     // the node's key
    std::string parent;  // the parent's key
    std::string volume;  // the volume's key
    bool volumeExists = false;
    bool IsRoot() const { return parsed.IsRoot(); }
  };

  // Where the first `count` components of `parsed` lead.
  Where At(const paths::Parsed& parsed, size_t count) const {
    Where w;
    w.parsed = parsed;
    if (count < parsed.parts.size()) {
      w.parsed.parts.resize(count);
      w.parsed.trailingSeparator = false;
    }
    w.volume = paths::RootKey(w.parsed);
    w.key = paths::Key(w.parsed);
    w.parent = paths::Key(w.parsed, count == 0 ? 0 : count - 1);
    w.volumeExists = volumes.count(w.volume) != 0;
    return w;
  }

  bool Resolve(const char* path, const std::string& current, Where* w) const {
    paths::Parsed parsed;
    if (!paths::Parse(path, current, &parsed)) return false;
    *w = At(parsed, parsed.parts.size());
    return true;
  }

  // As Resolve, for the ANSI file calls: a full path of MAX_PATH bytes or
  // more (with the terminator) is refused, as without the "\\?\" prefix, and
  // so are names with characters Windows refuses (':' included: no streams).
  bool ResolveCall(const char* path, const std::string& current, Where* w,
                   bool wildcards = false) const {
    return Resolve(path, current, w) && paths::Format(w->parsed).size() < kMaxPathBuffer &&
           paths::ValidNames(w->parsed, wildcards);
  }

  Node* Find(const std::string& key) {
    auto it = nodes.find(key);
    return it == nodes.end() ? nullptr : &it->second;
  }
  const Node* Find(const std::string& key) const {
    auto it = nodes.find(key);
    return it == nodes.end() ? nullptr : &it->second;
  }

  // The node a path names; a file named with a trailing separator is not found.
  const Node* Named(const Where& w) const {
    if (!w.volumeExists || w.IsRoot()) return nullptr;
    const Node* n = Find(w.key);
    if (n != nullptr && !n->folder && w.parsed.trailingSeparator) return nullptr;
    return n;
  }
  Node* Named(const Where& w) { return const_cast<Node*>(std::as_const(*this).Named(w)); }

  // True when `key` is a folder: a volume root or a folder node.
  bool IsFolderKey(const std::string& key) const {
    if (volumes.count(key)) return true;
    const Node* n = Find(key);
    return n != nullptr && n->folder;
  }

  bool ParentExists(const Where& w) const { return w.volumeExists && IsFolderKey(w.parent); }

  // Is `key` at or below the folder `folder`? Walks the parent chain, since a
  // byte-wise prefix can mislead with double-byte names.
  bool IsWithin(const std::string& key, const std::string& folder) const {
    std::string k = key;
    while (true) {
      if (k == folder) return true;
      const Node* n = Find(k);
      if (n == nullptr) return false;
      k = n->parent;
    }
  }

  // Calls f(key, node) for the nodes whose key begins with the folder's key
  // and a backslash: everything inside, and possibly more (see IsWithin).
  template <typename F>
  void ForEachKeyBelow(const std::string& folder, F f) const {
    const std::string prefix = folder + "\\";
    for (auto it = nodes.lower_bound(prefix); it != nodes.end(); ++it) {
      if (it->first.compare(0, prefix.size(), prefix) != 0) break;
      f(it->first, it->second);
    }
  }

  std::vector<std::string> Descendants(const std::string& folder) const {
    std::vector<std::string> out;
    ForEachKeyBelow(folder, [&](const std::string& key, const Node& n) {
      if (IsWithin(n.parent, folder)) out.push_back(key);
    });
    return out;
  }

  std::vector<const Node*> Children(const std::string& folder) const {
    std::vector<const Node*> out;
    ForEachKeyBelow(folder, [&](const std::string&, const Node& n) {
      if (n.parent == folder) out.push_back(&n);
    });
    return out;
  }

  // --- Opens ------------------------------------------------------------------
  template <typename F>
  void ForEachOpen(F f) const {
    for (const auto& h : handles) {
      if (h.second.kind == HandleKind::File) f(h.second.open);
    }
    for (const auto& o : held) f(o.second);
  }

  bool IsOpen(const std::string& key) const {
    bool open = false;
    ForEachOpen([&](const Open& o) { open = open || o.key == key; });
    return open;
  }

  bool AnyOpenWithin(const std::string& folder) const {
    bool open = false;
    ForEachOpen([&](const Open& o) { open = open || IsWithin(o.key, folder); });
    return open;
  }

  // Whether a new open of `key` with `access` and `share` is compatible with
  // every open that exists. Opens without data access take no part.
  bool SharingAllows(const std::string& key, uint32_t access, uint32_t share) const {
    const uint32_t data = kGenericRead | kGenericWrite;
    if ((access & data) == 0) return true;
    bool ok = true;
    ForEachOpen([&](const Open& o) {
      if (o.key != key || (o.access & data) == 0) return;
      if ((access & kGenericRead) && !(o.share & kFileShareRead)) ok = false;
      if ((access & kGenericWrite) && !(o.share & kFileShareWrite)) ok = false;
      if ((o.access & kGenericRead) && !(share & kFileShareRead)) ok = false;
      if ((o.access & kGenericWrite) && !(share & kFileShareWrite)) ok = false;
    });
    return ok;
  }

  HandleState* FileHandle(Handle h) {
    auto it = handles.find(h);
    if (it == handles.end() || it->second.kind != HandleKind::File) return nullptr;
    if (Find(it->second.open.key) == nullptr) return nullptr;
    return &it->second;
  }

  // --- Volumes ----------------------------------------------------------------
  uint64_t UsedBytes(const std::string& volume) const {
    uint64_t used = 0;
    for (const auto& n : nodes) {
      if (n.second.volume == volume) used += n.second.data.size();
    }
    return used;
  }

  // --- Nodes ------------------------------------------------------------------
  Node& Put(const Where& w, bool folder) {
    Node& n = nodes[w.key];
    n.folder = folder;
    paths::Parsed named = w.parsed;
    named.trailingSeparator = false;
    n.path = paths::Format(named);
    n.name = named.parts.back();
    n.parent = w.parent;
    n.volume = w.volume;
    return n;
  }

  // Makes the first `count` components of `parsed` folders, creating the
  // missing ones (for the machine's set-up: a file in the way becomes one).
  void MakeFolders(const paths::Parsed& parsed, size_t count) {
    for (size_t i = 1; i <= count; ++i) {
      Where w = At(parsed, i);
      Node* n = Find(w.key);
      if (n == nullptr) {
        Put(w, true);
      } else if (!n->folder) {
        n->folder = true;
        n->data.clear();
        n->attributes = 0;
      }
    }
  }

  // --- Registry ---------------------------------------------------------------
  // Splits "HKLM\Software\X" into a folded key; false for an unknown root.
  static bool RegKeyName(const std::string& text, std::string* key) {
    std::vector<std::string> parts = paths::Components(text.c_str(), false);
    parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
    if (parts.empty()) return false;
    std::string root = paths::Fold(parts[0]);
    if (root == "HKEY_LOCAL_MACHINE") root = "HKLM";
    if (root == "HKEY_CURRENT_USER") root = "HKCU";
    if (root != "HKLM" && root != "HKCU") return false;
    *key = root;
    for (size_t i = 1; i < parts.size(); ++i) *key += "\\" + paths::Fold(parts[i]);
    return true;
  }

  static bool IsRootKey(const std::string& key) { return key == "HKLM" || key == "HKCU"; }

  bool RegKeyExists(const std::string& key) const { return IsRootKey(key) || regKeys.count(key); }

  void MakeRegKey(const std::string& text) {
    std::string key;
    if (!RegKeyName(text, &key)) return;
    // The key and each parent below the root (a root is always there).
    std::vector<std::string> parts = paths::Components(key.c_str(), false);
    std::string prefix = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
      prefix += "\\" + parts[i];
      regKeys[prefix];
    }
  }

  // The key an open handle (or a root handle) stands for, and its access.
  bool RegHandle(RegKey h, std::string* key, uint32_t* access) const {
    if (h == kHkeyLocalMachine) {
      *key = "HKLM";
      *access = 0xFFFFFFFFu;
      return true;
    }
    if (h == kHkeyCurrentUser) {
      *key = "HKCU";
      *access = 0xFFFFFFFFu;
      return true;
    }
    auto it = regHandles.find(h);
    if (it == regHandles.end()) return false;
    *key = it->second.key;
    *access = it->second.access;
    return true;
  }
};

// ---------------------------------------------------------------------------
// Snapshot

std::string Snapshot::DiffAgainst(const Snapshot& before) const {
  std::string out;
  auto describe = [](const Node& n) {
    if (n.folder) return std::string("folder, attributes ") + Hex(n.attributes);
    return "file, attributes " + Hex(n.attributes) + ", " + Show(n.data);
  };
  for (const auto& b : before.files) {
    auto it = files.find(b.first);
    if (it == files.end()) {
      out += "removed " + b.first + " (" + describe(b.second) + ")\n";
    } else if (!(it->second == b.second)) {
      out += "changed " + b.first + ": " + describe(b.second) + " -> " + describe(it->second);
      const Bytes& was = b.second.data;
      const Bytes& now = it->second.data;
      if (was != now) {
        size_t at = 0;
        while (at < was.size() && at < now.size() && was[at] == now[at]) ++at;
        out += ", first difference at byte " + std::to_string(at);
      }
      out += "\n";
    }
  }
  for (const auto& a : files) {
    if (!before.files.count(a.first)) out += "added " + a.first + " (" + describe(a.second) + ")\n";
  }
  for (const auto& k : before.registryKeys) {
    if (!registryKeys.count(k)) out += "removed key " + k + "\n";
  }
  for (const auto& k : registryKeys) {
    if (!before.registryKeys.count(k)) out += "added key " + k + "\n";
  }
  auto value = [](const RegValue& v) {
    return "type " + std::to_string(v.type) + ", " + Show(v.data);
  };
  for (const auto& b : before.registry) {
    auto it = registry.find(b.first);
    if (it == registry.end()) {
      out += "removed value " + b.first + " (" + value(b.second) + ")\n";
    } else if (!(it->second == b.second)) {
      out +=
          "changed value " + b.first + ": " + value(b.second) + " -> " + value(it->second) + "\n";
    }
  }
  for (const auto& a : registry) {
    if (!before.registry.count(a.first))
      out += "added value " + a.first + " (" + value(a.second) + ")\n";
  }
  return out;
}

// ---------------------------------------------------------------------------
// Set-up and inspection

SimulatedWindows::SimulatedWindows() : impl_(new Impl) { AddDrive('C', uint64_t(1) << 30); }

SimulatedWindows::~SimulatedWindows() {
  for (auto& a : allocations_) std::free(a.first);
}

void SimulatedWindows::AddDrive(char letter, uint64_t freeBytes, uint32_t bytesPerSector,
                                uint32_t sectorsPerCluster) {
  std::string key = paths::Fold(std::string(1, letter) + ":");
  Impl::Volume& v = impl_->volumes[key];
  v.freeBytes = freeBytes;
  v.bytesPerSector = bytesPerSector;
  v.sectorsPerCluster = sectorsPerCluster;
}

void SimulatedWindows::SetFreeBytes(char letter, uint64_t freeBytes) {
  std::string key = paths::Fold(std::string(1, letter) + ":");
  auto it = impl_->volumes.find(key);
  if (it != impl_->volumes.end()) it->second.freeBytes = freeBytes;
}

void SimulatedWindows::AddShare(const std::string& root, uint64_t freeBytes) {
  paths::Parsed p;
  if (!paths::Parse(root.c_str(), std::string(), &p)) return;
  impl_->volumes[paths::RootKey(p)].freeBytes = freeBytes;
}

void SimulatedWindows::AddFolder(const std::string& path) {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w) || !w.volumeExists) return;
  impl_->MakeFolders(w.parsed, w.parsed.parts.size());
}

void SimulatedWindows::AddFile(const std::string& path, const Bytes& data, uint32_t attributes) {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w) || !w.volumeExists || w.IsRoot()) return;
  const Impl::Node* existing = impl_->Find(w.key);
  if (existing != nullptr && existing->folder) return;  // a folder stays a folder
  impl_->MakeFolders(w.parsed, w.parsed.parts.size() - 1);
  Impl::Node& n = impl_->Put(w, false);
  n.data = data;
  n.attributes = attributes & ~(kAttrNormal | kAttrDirectory);
}

bool SimulatedWindows::Exists(const std::string& path) const {
  return Attributes(path) != kInvalidAttributes;
}

bool SimulatedWindows::IsFolder(const std::string& path) const {
  uint32_t a = Attributes(path);
  return a != kInvalidAttributes && (a & kAttrDirectory);
}

Bytes SimulatedWindows::FileData(const std::string& path) const {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w)) return Bytes();
  const Impl::Node* n = impl_->Named(w);
  return n != nullptr && !n->folder ? n->data : Bytes();
}

uint32_t SimulatedWindows::Attributes(const std::string& path) const {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w) || !w.volumeExists)
    return kInvalidAttributes;
  if (w.IsRoot()) return kAttrDirectory;
  const Impl::Node* n = impl_->Named(w);
  if (n == nullptr) return kInvalidAttributes;
  if (n->folder) return n->attributes | kAttrDirectory;
  return n->attributes == 0 ? kAttrNormal : n->attributes;
}

std::string SimulatedWindows::StoredPath(const std::string& path) const {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w) || !w.volumeExists) return std::string();
  if (w.IsRoot()) return paths::Format(w.parsed);
  const Impl::Node* n = impl_->Named(w);
  return n == nullptr ? std::string() : n->path;
}

void SimulatedWindows::HoldOpen(const std::string& path, uint32_t share, uint32_t access) {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w)) return;
  impl_->held.emplace(w.key, Impl::Open{w.key, access, share});
}

void SimulatedWindows::ReleaseHeld(const std::string& path) {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w)) return;
  impl_->held.erase(w.key);
}

void SimulatedWindows::FailWritesTo(const std::string& path) {
  Impl::Where w;
  if (impl_->Resolve(path.c_str(), currentFolder_, &w)) impl_->failingWrites.insert(w.key);
}

int SimulatedWindows::OpenHandleCount() const { return static_cast<int>(impl_->handles.size()); }

int SimulatedWindows::OpenFileCount() const {
  int n = 0;
  for (const auto& h : impl_->handles) n += h.second.kind == Impl::HandleKind::File;
  return n;
}

std::vector<std::string> SimulatedWindows::OpenFilePaths() const {
  std::vector<std::string> out;
  for (const auto& h : impl_->handles) {
    if (h.second.kind != Impl::HandleKind::File) continue;
    const Impl::Node* n = impl_->Find(h.second.open.key);
    out.push_back(n != nullptr ? n->path : h.second.open.key);
  }
  return out;
}

uint64_t SimulatedWindows::FreeBytes(char letter) const {
  auto it = impl_->volumes.find(paths::Fold(std::string(1, letter) + ":"));
  return it == impl_->volumes.end() ? 0 : it->second.freeBytes;
}

void SimulatedWindows::AddRegKey(const std::string& key) { impl_->MakeRegKey(key); }

void SimulatedWindows::SetRegValue(const std::string& key, const std::string& name,
                                   const RegValue& value) {
  std::string k;
  if (!Impl::RegKeyName(key, &k)) return;
  impl_->MakeRegKey(key);
  impl_->regKeys[k][paths::Fold(name)] = value;
}

void SimulatedWindows::SetRegString(const std::string& key, const std::string& name,
                                    const std::string& text) {
  SetRegValue(key, name, RegValue{kRegSz, text + std::string(1, '\0')});
}

bool SimulatedWindows::HasRegKey(const std::string& key) const {
  std::string k;
  return Impl::RegKeyName(key, &k) && impl_->RegKeyExists(k);
}

bool SimulatedWindows::HasRegValue(const std::string& key, const std::string& name) const {
  std::string k;
  if (!Impl::RegKeyName(key, &k)) return false;
  auto it = impl_->regKeys.find(k);
  return it != impl_->regKeys.end() && it->second.count(paths::Fold(name));
}

RegValue SimulatedWindows::GetRegValue(const std::string& key, const std::string& name) const {
  std::string k;
  if (!Impl::RegKeyName(key, &k)) return RegValue();
  auto it = impl_->regKeys.find(k);
  if (it == impl_->regKeys.end()) return RegValue();
  auto v = it->second.find(paths::Fold(name));
  return v == it->second.end() ? RegValue() : v->second;
}

std::string SimulatedWindows::GetRegString(const std::string& key, const std::string& name) const {
  Bytes data = GetRegValue(key, name).data;
  size_t end = data.find('\0');
  return end == std::string::npos ? data : data.substr(0, end);
}

void SimulatedWindows::LimitRegAccess(const std::string& key, uint32_t allowed) {
  std::string k;
  if (Impl::RegKeyName(key, &k)) impl_->regLimits[k] = allowed;
}

int SimulatedWindows::OpenKeyCount() const { return static_cast<int>(impl_->regHandles.size()); }

std::vector<std::string> SimulatedWindows::MessageTexts() const {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.text);
  return out;
}

int SimulatedWindows::LiveItemLists() const { return static_cast<int>(impl_->items.size()); }

// ---------------------------------------------------------------------------
// Fault injection

void SimulatedWindows::FailCall(Call call, int nth, bool persistent) {
  if (nth < 1) nth = 1;
  impl_->faults.push_back({call, CallCount(call) + nth, persistent});
}

void SimulatedWindows::ClearFaults() { impl_->faults.clear(); }

int SimulatedWindows::CallCount(Call call) const {
  size_t i = static_cast<size_t>(call);
  return i < impl_->calls.size() ? impl_->calls[i] : 0;
}

bool SimulatedWindows::Fault(Call call) {
  auto& calls = impl_->calls;
  ++calls[static_cast<size_t>(call)];
  if (call != Call::Any) ++calls[static_cast<size_t>(Call::Any)];
  bool fire = false;
  auto& faults = impl_->faults;
  for (auto it = faults.begin(); it != faults.end();) {
    if (it->call != call && it->call != Call::Any) {
      ++it;
      continue;
    }
    int count = calls[static_cast<size_t>(it->call)];
    bool hit = it->persistent ? count >= it->target : count == it->target;
    if (hit) {
      fire = true;
      if (!it->persistent) {
        it = faults.erase(it);
        continue;
      }
    }
    ++it;
  }
  if (fire) ++faultsFired_;
  return fire;
}

// ---------------------------------------------------------------------------
// State

Snapshot SimulatedWindows::TakeSnapshot() const {
  Snapshot s;
  for (const auto& n : impl_->nodes) {
    Snapshot::Node node;
    node.folder = n.second.folder;
    node.attributes = n.second.folder
                          ? (n.second.attributes | kAttrDirectory)
                          : (n.second.attributes == 0 ? kAttrNormal : n.second.attributes);
    node.data = n.second.data;
    s.files[n.first] = node;
  }
  for (const auto& k : impl_->regKeys) {
    if (!Impl::IsRootKey(k.first)) s.registryKeys.insert(k.first);
    for (const auto& v : k.second) s.registry[k.first + "|" + v.first] = v.second;
  }
  return s;
}

// ---------------------------------------------------------------------------
// Version and command line

bool SimulatedWindows::GetVersionExA(OsVersion* out) {
  if (Fault(Call::GetVersionEx) || out == nullptr) return false;
  *out = version_;
  return true;
}

const char* SimulatedWindows::GetCommandLineA() { return commandLine_.c_str(); }

// ---------------------------------------------------------------------------
// Registry

long SimulatedWindows::RegOpenKeyExA(RegKey root, const char* subKey, uint32_t access,
                                     RegKey* out) {
  if (Fault(Call::RegOpenKeyEx)) return kErrorAccessDenied;
  if (out == nullptr) return kErrorInvalidParameter;
  std::string base;
  uint32_t baseAccess = 0;
  if (!impl_->RegHandle(root, &base, &baseAccess)) return kErrorInvalidHandle;
  std::string key = base;
  if (subKey != nullptr && subKey[0] != '\0') {
    if (!Impl::RegKeyName(base + "\\" + subKey, &key)) return kErrorFileNotFound;
  }
  if (!impl_->RegKeyExists(key)) return kErrorFileNotFound;
  auto limit = impl_->regLimits.find(key);
  if (limit != impl_->regLimits.end() && (access & ~limit->second) != 0) return kErrorAccessDenied;
  RegKey h = impl_->NewHandleValue();
  impl_->regHandles[h] = Impl::RegOpen{key, access};
  *out = h;
  return kErrorSuccess;
}

long SimulatedWindows::RegQueryValueExA(RegKey key, const char* name, uint32_t* type, uint8_t* data,
                                        uint32_t* size) {
  if (Fault(Call::RegQueryValueEx)) return kErrorAccessDenied;
  std::string k;
  uint32_t access = 0;
  if (!impl_->RegHandle(key, &k, &access)) return kErrorInvalidHandle;
  if (!(access & kKeyQueryValue)) return kErrorAccessDenied;
  if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
  auto node = impl_->regKeys.find(k);
  if (node == impl_->regKeys.end()) return kErrorFileNotFound;
  auto v = node->second.find(paths::Fold(name ? name : ""));
  if (v == node->second.end()) return kErrorFileNotFound;
  const RegValue& value = v->second;
  uint32_t needed = static_cast<uint32_t>(value.data.size());
  if (type != nullptr) *type = value.type;
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return kErrorSuccess;
  }
  if (*size < needed) {
    *size = needed;
    return kErrorMoreData;
  }
  std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return kErrorSuccess;
}

long SimulatedWindows::RegSetValueExA(RegKey key, const char* name, uint32_t type,
                                      const uint8_t* data, uint32_t size) {
  if (Fault(Call::RegSetValueEx)) return kErrorAccessDenied;
  std::string k;
  uint32_t access = 0;
  if (!impl_->RegHandle(key, &k, &access)) return kErrorInvalidHandle;
  if (!(access & kKeySetValue)) return kErrorAccessDenied;
  if (data == nullptr && size != 0) return kErrorInvalidParameter;
  impl_->regKeys[k][paths::Fold(name ? name : "")] =
      RegValue{type, Bytes(reinterpret_cast<const char*>(data), data ? size : 0)};
  return kErrorSuccess;
}

long SimulatedWindows::RegDeleteValueA(RegKey key, const char* name) {
  if (Fault(Call::RegDeleteValue)) return kErrorAccessDenied;
  std::string k;
  uint32_t access = 0;
  if (!impl_->RegHandle(key, &k, &access)) return kErrorInvalidHandle;
  if (!(access & kKeySetValue)) return kErrorAccessDenied;
  auto node = impl_->regKeys.find(k);
  if (node == impl_->regKeys.end()) return kErrorFileNotFound;
  if (node->second.erase(paths::Fold(name ? name : "")) == 0) return kErrorFileNotFound;
  return kErrorSuccess;
}

long SimulatedWindows::RegCloseKey(RegKey key) {
  // A faulted close still releases the handle (see the header).
  bool faulted = Fault(Call::RegCloseKey);
  if (key == kHkeyLocalMachine || key == kHkeyCurrentUser) {
    return faulted ? kErrorInvalidHandle : kErrorSuccess;
  }
  if (impl_->regHandles.erase(key) == 0) return kErrorInvalidHandle;
  return faulted ? kErrorInvalidHandle : kErrorSuccess;
}

// ---------------------------------------------------------------------------
// Files

Handle SimulatedWindows::CreateFileA(const char* path, uint32_t access, uint32_t share,
                                     uint32_t disposition) {
  if (Fault(Call::CreateFile)) return kInvalidHandle;
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w) || w.IsRoot()) return kInvalidHandle;
  if (!impl_->ParentExists(w)) return kInvalidHandle;     // path not found
  if (w.parsed.trailingSeparator) return kInvalidHandle;  // no file name
  Impl::Node* node = impl_->Find(w.key);
  if (node != nullptr && node->folder) return kInvalidHandle;  // access denied
  const bool writes = (access & kGenericWrite) != 0;
  bool create = false;
  bool truncate = false;
  switch (disposition) {
    case kCreateNew:
      if (node != nullptr) return kInvalidHandle;  // file exists
      create = true;
      break;
    case kCreateAlways:
      create = node == nullptr;
      truncate = node != nullptr;
      // Overwriting fails on a read-only file and, as CreateFileA with
      // FILE_ATTRIBUTE_NORMAL does, on a hidden or system one.
      if (node != nullptr && (node->attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem))) {
        return kInvalidHandle;
      }
      break;
    case kOpenExisting:
      if (node == nullptr) return kInvalidHandle;
      break;
    case kOpenAlways:
      create = node == nullptr;
      break;
    case 5:  // TRUNCATE_EXISTING: needs write access
      if (node == nullptr || !writes) return kInvalidHandle;
      truncate = true;
      break;
    default:
      return kInvalidHandle;
  }
  if (node != nullptr) {
    if (writes && (node->attributes & kAttrReadOnly)) return kInvalidHandle;
    if (!impl_->SharingAllows(w.key, access, share)) return kInvalidHandle;
  }
  if (create) {
    Impl::Node& n = impl_->Put(w, false);
    n.attributes = kAttrArchive;
  } else if (truncate) {
    impl_->volumes[node->volume].freeBytes += node->data.size();
    node->data.clear();
    node->attributes = kAttrArchive;
  }
  Handle h = impl_->NewHandleValue();
  Impl::HandleState& s = impl_->handles[h];
  s.kind = Impl::HandleKind::File;
  s.open = Impl::Open{w.key, access, share};
  return h;
}

bool SimulatedWindows::ReadFile(Handle file, void* buffer, uint32_t count, uint32_t* done) {
  if (Fault(Call::ReadFile)) {
    if (done) *done = 0;
    return false;
  }
  if (done) *done = 0;
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr || !(s->open.access & kGenericRead)) return false;
  if (buffer == nullptr && count != 0) return false;
  const Bytes& data = impl_->Find(s->open.key)->data;
  uint64_t available = s->position < data.size() ? data.size() - s->position : 0;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, available));
  if (n != 0) std::memcpy(buffer, data.data() + s->position, n);
  s->position += n;
  if (done) *done = n;
  return true;
}

bool SimulatedWindows::WriteFile(Handle file, const void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (Fault(Call::WriteFile)) return false;
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr || !(s->open.access & kGenericWrite)) return false;
  if (buffer == nullptr && count != 0) return false;
  if (impl_->failingWrites.count(s->open.key)) return false;
  Impl::Node& node = *impl_->Find(s->open.key);
  if (count == 0) return true;
  uint64_t end = s->position + count;
  uint64_t growth = end > node.data.size() ? end - node.data.size() : 0;
  Impl::Volume& volume = impl_->volumes[node.volume];
  if (growth > volume.freeBytes) return false;  // disk full
  volume.freeBytes -= growth;
  if (end > node.data.size()) node.data.resize(end, '\0');
  std::memcpy(&node.data[s->position], buffer, count);
  s->position = end;
  node.attributes |= kAttrArchive;
  if (done) *done = count;
  return true;
}

bool SimulatedWindows::SetFilePointer(Handle file, int64_t distance, uint32_t method,
                                      uint64_t* newPosition) {
  if (Fault(Call::SetFilePointer)) return false;
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr) return false;
  int64_t base = 0;
  switch (method) {
    case kFileBegin:
      base = 0;
      break;
    case kFileCurrent:
      base = static_cast<int64_t>(s->position);
      break;
    case kFileEnd:
      base = static_cast<int64_t>(impl_->Find(s->open.key)->data.size());
      break;
    default:
      return false;
  }
  int64_t target = base + distance;
  if (target < 0) return false;  // a negative seek
  s->position = static_cast<uint64_t>(target);
  if (newPosition) *newPosition = s->position;
  return true;
}

bool SimulatedWindows::GetFileSize(Handle file, uint64_t* size) {
  if (Fault(Call::GetFileSize)) return false;
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr) return false;
  if (size) *size = impl_->Find(s->open.key)->data.size();
  return true;
}

bool SimulatedWindows::SetEndOfFile(Handle file) {
  if (Fault(Call::SetEndOfFile)) return false;
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr || !(s->open.access & kGenericWrite)) return false;
  Impl::Node& node = *impl_->Find(s->open.key);
  Impl::Volume& volume = impl_->volumes[node.volume];
  if (s->position > node.data.size()) {
    uint64_t growth = s->position - node.data.size();
    if (growth > volume.freeBytes) return false;  // disk full
    volume.freeBytes -= growth;
  } else {
    volume.freeBytes += node.data.size() - s->position;
  }
  node.data.resize(s->position, '\0');
  return true;
}

bool SimulatedWindows::CloseHandle(Handle handle) {
  // A faulted close still releases the handle, so that the machine's state
  // stays consistent; only the result reports the failure.
  bool faulted = Fault(Call::CloseHandle);
  if (impl_->handles.erase(handle) == 0) return false;
  return !faulted;
}

uint32_t SimulatedWindows::GetFullPathNameA(const char* path, char* buffer, uint32_t capacity) {
  if (Fault(Call::GetFullPathName)) return 0;
  paths::Parsed parsed;
  if (!paths::Parse(path, currentFolder_, &parsed)) return 0;
  std::string full = paths::Format(parsed);
  uint32_t length = static_cast<uint32_t>(full.size());
  if (buffer == nullptr || capacity <= length) return length + 1;
  std::memcpy(buffer, full.c_str(), length + 1);
  return length;
}

uint32_t SimulatedWindows::GetFileAttributesA(const char* path) {
  if (Fault(Call::GetFileAttributes)) return kInvalidAttributes;
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w)) return kInvalidAttributes;
  return Attributes(path);
}

bool SimulatedWindows::SetFileAttributesA(const char* path, uint32_t attributes) {
  if (Fault(Call::SetFileAttributes)) return false;
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w)) return false;
  Impl::Node* n = impl_->Named(w);
  if (n == nullptr) return false;
  n->attributes = attributes & kSettableAttributes;
  return true;
}

bool SimulatedWindows::DeleteFileA(const char* path) {
  if (Fault(Call::DeleteFile)) return false;
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w)) return false;
  Impl::Node* n = impl_->Named(w);
  if (n == nullptr || n->folder) return false;
  if (n->attributes & kAttrReadOnly) return false;
  if (impl_->IsOpen(w.key)) return false;  // sharing violation
  impl_->volumes[n->volume].freeBytes += n->data.size();
  impl_->nodes.erase(w.key);
  return true;
}

bool SimulatedWindows::MoveFileA(const char* from, const char* to) {
  if (Fault(Call::MoveFile)) return false;
  Impl::Where src, dst;
  if (!impl_->ResolveCall(from, currentFolder_, &src) ||
      !impl_->ResolveCall(to, currentFolder_, &dst)) {
    return false;
  }
  Impl::Node* node = impl_->Named(src);
  if (node == nullptr) return false;
  if (dst.IsRoot() || !impl_->ParentExists(dst)) return false;
  const bool sameName = src.key == dst.key;
  if (!sameName && impl_->Find(dst.key) != nullptr) return false;  // the target exists
  if (node->folder) {
    if (src.volume != dst.volume) return false;  // folders move within a volume only
    if (!sameName && impl_->IsWithin(dst.parent, src.key)) return false;  // into itself
    if (impl_->AnyOpenWithin(src.key)) return false;
  } else if (impl_->IsOpen(src.key)) {
    return false;
  }
  if (src.volume != dst.volume) {
    // A file moves across volumes as a copy and a delete.
    Impl::Volume& target = impl_->volumes[dst.volume];
    if (node->data.size() > target.freeBytes) return false;
    target.freeBytes -= node->data.size();
    impl_->volumes[src.volume].freeBytes += node->data.size();
  }
  Impl::Node moved = *node;
  std::vector<std::pair<std::string, Impl::Node>> below;
  if (moved.folder && !sameName) {
    for (const std::string& k : impl_->Descendants(src.key)) {
      below.emplace_back(k, impl_->nodes[k]);
      impl_->nodes.erase(k);
    }
  }
  impl_->nodes.erase(src.key);
  Impl::Node& n = impl_->Put(dst, moved.folder);
  n.attributes = moved.attributes;
  n.data = std::move(moved.data);
  // Re-key what was inside a moved folder: the old key prefix becomes the new.
  const std::string newPath = n.path;
  for (auto& b : below) {
    std::string key = dst.key + b.first.substr(src.key.size());
    Impl::Node child = std::move(b.second);
    child.parent = dst.key + child.parent.substr(src.key.size());
    child.path = newPath + child.path.substr(moved.path.size());
    child.volume = dst.volume;
    impl_->nodes[key] = std::move(child);
  }
  return true;
}

bool SimulatedWindows::FindFile(const char* pattern) {
  if (Fault(Call::FindFile)) return false;
  Impl::Where w;
  if (!impl_->ResolveCall(pattern, currentFolder_, &w, true) || !w.volumeExists) return false;
  if (w.parsed.trailingSeparator) return false;  // an empty file name finds nothing
  if (w.IsRoot()) return false;                  // a drive root has no entry of its own
  // A name ending in "\." looks for the folder's own "." entry; the parser
  // has already folded it away, so w names that folder.
  const std::string& last = w.parsed.parts.back();
  if (!paths::HasWildcards(last)) return impl_->Named(w) != nullptr;
  if (!impl_->IsFolderKey(w.parent)) return false;
  // Folders other than a root hold "." and "..", which wildcards match too.
  if (w.parent != w.volume &&
      (paths::WildcardMatch(last, ".") || paths::WildcardMatch(last, ".."))) {
    return true;
  }
  for (const Impl::Node* child : impl_->Children(w.parent)) {
    if (paths::WildcardMatch(last, child->name)) return true;
  }
  return false;
}

bool SimulatedWindows::CreateDirectoryA(const char* path) {
  if (Fault(Call::CreateDirectory)) return false;
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w) || w.IsRoot()) return false;
  if (!impl_->ParentExists(w)) return false;        // path not found
  if (impl_->Find(w.key) != nullptr) return false;  // already exists
  impl_->Put(w, true);
  return true;
}

bool SimulatedWindows::RemoveDirectoryA(const char* path) {
  if (Fault(Call::RemoveDirectory)) return false;
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w) || w.IsRoot()) return false;
  Impl::Node* n = impl_->Named(w);
  if (n == nullptr || !n->folder) return false;
  if (n->attributes & kAttrReadOnly) return false;
  if (!impl_->Children(w.key).empty()) return false;  // not empty
  impl_->nodes.erase(w.key);
  return true;
}

// ---------------------------------------------------------------------------
// Free space

Module SimulatedWindows::LoadLibraryA(const char* name) {
  if (Fault(Call::LoadLibrary) || name == nullptr) return nullptr;
  std::string n = paths::Fold(name);
  if (n != "KERNEL32.DLL" && n != "KERNEL32") return nullptr;
  ++loadedModules_;
  return kKernel32;
}

ProcAddress SimulatedWindows::GetProcAddress(Module module, const char* name) {
  if (Fault(Call::GetProcAddress)) return nullptr;
  if (module != kKernel32 || loadedModules_ == 0) return nullptr;
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;  // an ordinal
  // Export names compare case-sensitively.
  if (std::strcmp(name, "GetDiskFreeSpaceExA") != 0) return nullptr;
  bool present = diskFreeExOverride_ >= 0
                     ? diskFreeExOverride_ == 1
                     : !(version_.platformId == kPlatformWindows && version_.minor == 0 &&
                         (version_.build & 0xFFFF) < 1000);
  return present ? kDiskFreeSpaceExProc : nullptr;
}

bool SimulatedWindows::FreeLibrary(Module module) {
  if (Fault(Call::FreeLibrary)) return false;
  if (module != kKernel32 || loadedModules_ == 0) return false;
  --loadedModules_;
  return true;
}

bool SimulatedWindows::CallGetDiskFreeSpaceEx(ProcAddress proc, const char* root,
                                              uint64_t* freeToCaller, uint64_t* totalBytes,
                                              uint64_t* totalFree) {
  if (Fault(Call::GetDiskFreeSpaceEx)) return false;
  if (proc != kDiskFreeSpaceExProc) return false;
  Impl::Where w;
  if (!impl_->Resolve(root != nullptr ? root : "\\", currentFolder_, &w) || !w.volumeExists) {
    return false;
  }
  if (!impl_->IsFolderKey(w.key)) return false;  // any folder of the volume
  const Impl::Volume& v = impl_->volumes[w.volume];
  if (freeToCaller) *freeToCaller = v.freeBytes;
  if (totalBytes) *totalBytes = v.freeBytes + impl_->UsedBytes(w.volume);
  if (totalFree) *totalFree = v.freeBytes;
  return true;
}

bool SimulatedWindows::GetDiskFreeSpaceA(const char* root, uint32_t* sectorsPerCluster,
                                         uint32_t* bytesPerSector, uint32_t* freeClusters,
                                         uint32_t* totalClusters) {
  if (Fault(Call::GetDiskFreeSpace)) return false;
  const char* r = root != nullptr ? root : "\\";
  Impl::Where w;
  // The classic query takes a root with its trailing backslash.
  if (!impl_->Resolve(r, currentFolder_, &w) || !w.volumeExists || !w.IsRoot()) return false;
  if (!pathtext::EndsWithBackslash(r)) return false;
  const Impl::Volume& v = impl_->volumes[w.volume];
  uint64_t cluster = uint64_t(v.bytesPerSector) * v.sectorsPerCluster;
  if (cluster == 0) return false;
  // Windows 9x caps the classic figures at 2 GiB; others at 32-bit counts.
  uint64_t cap = version_.platformId == kPlatformWindows ? 0x7FFF8000u / cluster : 0xFFFFFFFFu;
  uint64_t freeC = std::min<uint64_t>(v.freeBytes / cluster, cap);
  uint64_t totalC = std::min<uint64_t>((v.freeBytes + impl_->UsedBytes(w.volume)) / cluster, cap);
  if (sectorsPerCluster) *sectorsPerCluster = v.sectorsPerCluster;
  if (bytesPerSector) *bytesPerSector = v.bytesPerSector;
  if (freeClusters) *freeClusters = static_cast<uint32_t>(freeC);
  if (totalClusters) *totalClusters = static_cast<uint32_t>(totalC);
  return true;
}

// ---------------------------------------------------------------------------
// Shell

ItemList SimulatedWindows::SHBrowseForFolderA(const BrowseRequest& request) {
  if (Fault(Call::SHBrowseForFolder)) return nullptr;
  browses.push_back(BrowseRecord{request.title ? request.title : "", std::string(), false});
  Window window = reinterpret_cast<Window>(impl_->nextBrowser);
  impl_->nextBrowser += 4;
  impl_->activeBrowser = window;
  impl_->activeBrowse = browses.size() - 1;
  if (request.callback != nullptr) {
    request.callback(window, kBffmInitialized, 0, request.callbackData);
  }
  impl_->activeBrowser = nullptr;
  BrowseAnswer answer;
  if (!browseAnswers.empty()) {
    answer = browseAnswers.front();
    browseAnswers.pop_front();
  }
  if (answer.kind == BrowseAnswer::Cancel) return nullptr;
  auto item = std::make_unique<Impl::Item>();
  item->virtualItem = answer.kind == BrowseAnswer::ChooseVirtualItem;
  item->path = answer.path;
  ItemList list = item.get();
  impl_->items[list] = std::move(item);
  return list;
}

bool SimulatedWindows::SHGetPathFromIDListA(ItemList items, char* path) {
  if (path != nullptr) path[0] = '\0';
  if (Fault(Call::SHGetPathFromIDList)) return false;
  auto it = impl_->items.find(items);
  if (it == impl_->items.end() || path == nullptr) return false;
  const Impl::Item& item = *it->second;
  if (item.virtualItem || item.path.size() >= kMaxPathBuffer) return false;
  std::memcpy(path, item.path.c_str(), item.path.size() + 1);
  return true;
}

ShellAllocator SimulatedWindows::SHGetMalloc() {
  if (Fault(Call::SHGetMalloc)) return nullptr;
  ++liveAllocators_;
  return kShellMalloc;
}

void SimulatedWindows::ShellFree(ShellAllocator allocator, void* memory) {
  if (allocator != kShellMalloc || liveAllocators_ == 0) return;
  impl_->items.erase(memory);
}

void SimulatedWindows::ShellRelease(ShellAllocator allocator) {
  if (allocator == kShellMalloc && liveAllocators_ > 0) --liveAllocators_;
}

// ---------------------------------------------------------------------------
// Processes

bool SimulatedWindows::CreateProcessA(const char* application, char* commandLine, uint32_t flags,
                                      const char* currentFolder, ProcessInfo* out) {
  if (Fault(Call::CreateProcess)) return false;
  LaunchRecord record;
  record.application = application ? application : "";
  record.commandLine = commandLine ? commandLine : "";
  record.currentFolder = currentFolder ? currentFolder : "";
  record.flags = flags;
  launches.push_back(record);
  if (launchFails) return false;
  // The program: the application, else the command line's first token.
  std::string program = record.application;
  if (application == nullptr) {
    const std::string& line = record.commandLine;
    if (!line.empty() && line[0] == '"') {
      size_t end = line.find('"', 1);
      program = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
      program = line.substr(0, line.find(' '));
    }
  }
  Impl::Where w;
  if (!impl_->Resolve(program.c_str(), currentFolder_, &w)) return false;
  const Impl::Node* exe = impl_->Named(w);
  if (exe == nullptr || exe->folder) return false;
  if (currentFolder != nullptr) {
    Impl::Where cw;
    if (!impl_->Resolve(currentFolder, currentFolder_, &cw) || !cw.volumeExists) return false;
    if (!impl_->IsFolderKey(cw.key)) return false;
  }
  Handle process = impl_->NewHandleValue();
  Handle thread = impl_->NewHandleValue();
  impl_->handles[process].kind = Impl::HandleKind::Process;
  impl_->handles[thread].kind = Impl::HandleKind::Thread;
  if (out != nullptr) {
    out->process = process;
    out->thread = thread;
    out->processId = impl_->nextProcessId++;
    out->threadId = impl_->nextProcessId++;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The heap

void* SimulatedWindows::HeapAlloc(size_t size) {
  if (Fault(Call::HeapAlloc)) return nullptr;
  if (size > heapLimit_) return nullptr;
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) return nullptr;
  std::memset(p, 0xCD, size);  // not cleared, as the real heap
  allocations_[p] = size;
  heapBytes_ += size;
  peakHeap_ = std::max(peakHeap_, heapBytes_);
  return p;
}

bool SimulatedWindows::HeapFree(void* memory) {
  if (Fault(Call::HeapFree)) return false;
  if (memory == nullptr) return true;  // as the NT heap does
  auto it = allocations_.find(memory);
  if (it == allocations_.end()) return false;
  heapBytes_ -= it->second;
  std::free(it->first);
  allocations_.erase(it);
  return true;
}

// ---------------------------------------------------------------------------
// User interaction and time

int SimulatedWindows::MessageBoxA(Window owner, const char* text, const char* caption,
                                  uint32_t type) {
  MessageRecord record;
  record.text = text ? text : "";
  record.caption = caption ? caption : "";
  record.type = type;
  record.owner = owner;
  const uint32_t buttons = type & 0xF;
  if (buttons == kMbOk) {
    record.answer = kIdOk;  // an OK box never takes a queued answer
  } else if (!messageAnswers.empty()) {
    record.answer = messageAnswers.front();
    messageAnswers.pop_front();
  } else {
    ++unexpectedPrompts;
    // The negative answer of each button set.
    switch (buttons) {
      case 1:
        record.answer = kIdCancel;
        break;  // OK/Cancel
      case 2:
        record.answer = 3;
        break;  // Abort/Retry/Ignore: Abort
      case 3:
        record.answer = kIdCancel;
        break;  // Yes/No/Cancel
      case 5:
        record.answer = kIdCancel;
        break;  // Retry/Cancel
      default:
        record.answer = kIdNo;
        break;
    }
  }
  messages.push_back(record);
  return record.answer;
}

void SimulatedWindows::Sleep(uint32_t milliseconds) { sleeps.push_back(milliseconds); }

intptr_t SimulatedWindows::SendMessageA(Window window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
  if (window != nullptr && window == impl_->activeBrowser && message == kBffmSetSelectionA) {
    BrowseRecord& record = browses[impl_->activeBrowse];
    if (wParam != 0) {
      const char* path = reinterpret_cast<const char*>(lParam);
      record.preselection = path ? path : "";
    } else {
      auto it = impl_->items.find(reinterpret_cast<ItemList>(lParam));
      record.preselection = it != impl_->items.end() ? it->second->path : std::string();
    }
    record.preselectionSent = true;
    return 0;
  }
  sentMessages.push_back(SentMessage{window, message, wParam, lParam});
  return 0;
}

}  // namespace sim
