// The simulated Windows's state and the helpers its calls share: volumes,
// the file tree and its open handles, the registry and its handles, the
// shell's item lists. Private to the sources of platform/sim.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim_file_bytes.h"
#include "platform/sim/sim_paths.h"
#include "platform/sim/simulated_windows.h"

namespace sim {

using namespace platform;

// MoveFileExA as GetProcAddress hands it out (sim_volumes.cpp) and the
// delayed move takes it (sim_restart.cpp).
inline ProcAddress const kMoveFileExProc =
    reinterpret_cast<ProcAddress>(static_cast<uintptr_t>(0x7C80F100u));

// ADVAPI32 and its security calls, as LoadLibraryA and GetProcAddress hand
// them out (sim_volumes.cpp) and the calls take them (sim_security.cpp).
inline Module const kAdvapi32 = reinterpret_cast<Module>(static_cast<uintptr_t>(0x77DD0000u));
inline ProcAddress const kOpenProcessTokenProc =
    reinterpret_cast<ProcAddress>(static_cast<uintptr_t>(0x77DD1000u));
inline ProcAddress const kGetTokenInformationProc =
    reinterpret_cast<ProcAddress>(static_cast<uintptr_t>(0x77DD1100u));
inline ProcAddress const kGetFileSecurityProc =
    reinterpret_cast<ProcAddress>(static_cast<uintptr_t>(0x77DD1200u));

// ---------------------------------------------------------------------------
// The machine's state.

struct SimulatedWindows::Impl {
  struct Volume {
    uint64_t freeBytes = 0;
    uint32_t bytesPerSector = 512;
    uint32_t sectorsPerCluster = 8;
    bool keepsRights = true;  // NTFS; false: FAT
  };
  struct Node {
    bool folder = false;
    uint32_t attributes = 0;  // stored low bits, without DIRECTORY and NORMAL
    FileBytes data;
    std::string path;    // the full path with the case it was created with
    std::string name;    // its last component, likewise
    std::string parent;  // the parent's key (the volume key for top level)
    std::string volume;  // the volume's key
    // A link (junction, symbolic link, mount point): the full path it leads
    // to; empty for a plain file or folder. And the file's number of names
    // (hard links).
    std::string linkTarget;
    uint32_t links = 1;
    // Whether the data has changed since it last reached the disk, and what
    // the disk holds then: a power cut (a kill that loses what was not
    // flushed) gives the file back its durable bytes.
    bool dirty = false;
    FileBytes durable;
    // Owner (a SID's text; empty: Administrators) and rights on Windows NT;
    // without rights of its own it takes its folder's (sim_security.cpp).
    std::string owner;
    bool ownRights = false;
    std::vector<Ace> rights;
    // Called before every change of the data.
    void Touch() {
      if (dirty) return;
      durable = data;
      dirty = true;
    }
  };
  struct Open {
    std::string key;
    uint32_t access = 0;
    uint32_t share = 0;
    bool image = false;  // a running program's file (HoldRunning)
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

  // --- What a power cut can lose beyond file bytes --------------------------
  // A change of a folder's entry (a name made or removed, or the entry's
  // attributes) that no flush of that folder has made durable yet, with
  // what the entry was before it. Kept only while names are tracked.
  struct EntryChange {
    std::string folder;  // the key of the folder holding the entry
    std::string key;
    bool existed = false;
    bool attributesOnly = false;
    Node before;
  };
  bool trackNames = false;
  std::vector<EntryChange> entryChanges;
  // Notes the entry `key` in `folder` before it changes.
  void NoteEntry(const std::string& key, const std::string& folder, bool attributesOnly = false) {
    if (!trackNames) return;
    EntryChange c;
    c.folder = folder;
    c.key = key;
    const Node* n = Find(key);
    c.existed = n != nullptr;
    c.attributesOnly = attributesOnly;
    if (n != nullptr) c.before = *n;
    entryChanges.push_back(std::move(c));
  }
  // A flush of the folder `folder` makes its entries' changes durable.
  void FlushedFolder(const std::string& folder) {
    entryChanges.erase(std::remove_if(entryChanges.begin(), entryChanges.end(),
                                      [&](const EntryChange& c) { return c.folder == folder; }),
                       entryChanges.end());
  }
  // The registry of each root (HKCU, HKLM) as it last reached the disk, kept
  // from its first change after a RegFlushKey while the registry is tracked.
  bool trackRegistry = false;
  std::map<std::string, std::map<std::string, RegValues>> regDurable;
  static std::string RegRootOf(const std::string& key) { return key.substr(0, key.find('\\')); }
  void TouchRegistry(const std::string& key) {
    if (!trackRegistry) return;
    const std::string root = RegRootOf(key);
    if (regDurable.count(root)) return;
    auto& copy = regDurable[root];
    for (const auto& k : regKeys) {
      if (RegRootOf(k.first) == root) copy.insert(k);
    }
  }

  std::map<ItemList, std::unique_ptr<Item>> items;
  Window activeBrowser = nullptr;
  size_t activeBrowse = 0;
  uintptr_t nextBrowser = 0xB000;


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

  // Follows the links among the components of `parsed` as the system does:
  // every one but the last, which is followed too with `last` (opening a
  // file's contents). False for a loop of links or a target that is no
  // full path.
  bool FollowLinks(paths::Parsed* parsed, bool last) const {
    for (int hops = 0; hops < 32; ++hops) {
      const size_t n = parsed->parts.size();
      const size_t limit = last ? n : (n == 0 ? 0 : n - 1);
      size_t at = 0;
      const Node* link = nullptr;
      for (size_t i = 1; i <= limit && link == nullptr; ++i) {
        const Node* node = Find(paths::Key(*parsed, i));
        if (node == nullptr) break;
        if (!node->linkTarget.empty()) {
          link = node;
          at = i;
        }
      }
      if (link == nullptr) return true;
      paths::Parsed target;
      if (!paths::Parse(link->linkTarget.c_str(), "C:\\", &target)) return false;
      target.parts.insert(target.parts.end(), parsed->parts.begin() + static_cast<long>(at),
                          parsed->parts.end());
      target.trailingSeparator = parsed->trailingSeparator;
      *parsed = target;
    }
    return false;
  }

  bool Resolve(const char* path, const std::string& current, Where* w,
               bool followLast = false) const {
    paths::Parsed parsed;
    if (!paths::Parse(path, current, &parsed) || !FollowLinks(&parsed, followLast)) return false;
    *w = At(parsed, parsed.parts.size());
    return true;
  }

  // As Resolve, for the ANSI file calls: a full path of MAX_PATH bytes or
  // more (with the terminator) is refused, as without the "\\?\" prefix, and
  // so are names with characters Windows refuses (':' included: no streams).
  bool ResolveCall(const char* path, const std::string& current, Where* w,
                   bool wildcards = false, bool followLast = false) const {
    Where named;
    if (!Resolve(path, current, &named) || paths::Format(named.parsed).size() >= kMaxPathBuffer ||
        !paths::ValidNames(named.parsed, wildcards)) {
      return false;
    }
    if (!followLast) {
      *w = named;
      return true;
    }
    return Resolve(path, current, w, true);
  }
  // Why ResolveCall refused `path`: too long, or a name Windows refuses.
  uint32_t RefusalCode(const char* path, const std::string& current) const {
    Where w;
    return Resolve(path, current, &w) && paths::Format(w.parsed).size() >= kMaxPathBuffer
               ? platform::kErrorFilenameExcedRange
               : platform::kErrorInvalidName;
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
  // The code of a call on a name that is not there.
  uint32_t NotFoundCode(const Where& w) const {
    return ParentExists(w) ? platform::kErrorFileNotFound : platform::kErrorPathNotFound;
  }

  // The rights in force for the node `key` (a volume's key: its root's),
  // following folders up to the first with rights of its own
  // (sim_security.cpp).
  std::vector<Ace> RightsOf(const std::string& key) const;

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

  // True when every open of `key` is a running program's image.
  bool OnlyImagesOpen(const std::string& key) const {
    bool only = true;
    ForEachOpen([&](const Open& o) { only = only && (o.key != key || o.image); });
    return only;
  }

  // --- Short names (sim_restart.cpp) ------------------------------------------
  // The short name of a node, among the other names of its folder.
  std::string ShortNameOf(const std::string& key) const;
  // The key of the node a short path names, or empty.
  std::string KeyOfShortPath(const std::string& path, const std::string& current) const;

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

}  // namespace sim
