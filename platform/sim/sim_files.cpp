// Files and folders: set-up and inspection, and the file and folder calls
// with their Win32 rules (sharing, read-only, CREATE_ALWAYS, moves).
#include "platform/sim/simulated_windows.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim_machine_state.h"
#include "text/device_name.h"

namespace sim {

using namespace platform;

namespace {

constexpr uint32_t kSettableAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive |
                                         0x100 /* temporary */ | 0x1000 /* offline */ |
                                         0x2000 /* not content indexed */;

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and inspection

void SimulatedWindows::AddFolder(const std::string& path) {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w) || !w.volumeExists) return;
  impl_->MakeFolders(w.parsed, w.parsed.parts.size());
}

void SimulatedWindows::AddFile(const std::string& path, const Bytes& data, uint32_t attributes) {
  AddFile(path, FileBytes(data), attributes);
}

void SimulatedWindows::AddFile(const std::string& path, const FileBytes& data,
                               uint32_t attributes) {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w) || !w.volumeExists || w.IsRoot()) return;
  const Impl::Node* existing = impl_->Find(w.key);
  if (existing != nullptr && existing->folder) return;  // a folder stays a folder
  impl_->MakeFolders(w.parsed, w.parsed.parts.size() - 1);
  Impl::Node& n = impl_->Put(w, false);
  n.data = data;
  n.attributes = attributes & ~(kAttrNormal | kAttrDirectory);
}

void SimulatedWindows::AddLink(const std::string& path, const std::string& target, bool folder) {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w) || !w.volumeExists || w.IsRoot()) return;
  impl_->MakeFolders(w.parsed, w.parsed.parts.size() - 1);
  Impl::Node& n = impl_->Put(w, folder);
  n.data.clear();
  n.attributes = 0;
  n.linkTarget = target;
}

void SimulatedWindows::AddHardLink(const std::string& path, const std::string& existing) {
  Impl::Where from;
  if (!impl_->Resolve(existing.c_str(), currentFolder_, &from)) return;
  Impl::Node* original = impl_->Named(from);
  if (original == nullptr || original->folder) return;
  const Impl::Node copy = *original;
  AddFile(path, copy.data, copy.attributes);
  Impl::Where to;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &to)) return;
  Impl::Node* second = impl_->Named(to);
  if (second == nullptr) return;
  original->links += 1;
  second->links = original->links;
}

uint64_t SimulatedWindows::FileSize(const std::string& path) const {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w)) return 0;
  const Impl::Node* n = impl_->Named(w);
  return n != nullptr && !n->folder ? n->data.size() : 0;
}

Bytes SimulatedWindows::FileRange(const std::string& path, uint64_t offset, size_t count) const {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w)) return Bytes();
  const Impl::Node* n = impl_->Named(w);
  if (n == nullptr || n->folder || offset >= n->data.size()) return Bytes();
  Bytes out(static_cast<size_t>(std::min<uint64_t>(count, n->data.size() - offset)), '\0');
  n->data.Read(offset, &out[0], out.size());
  return out;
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
  return n != nullptr && !n->folder ? n->data.Whole() : Bytes();
}

uint32_t SimulatedWindows::Attributes(const std::string& path) const {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w) || !w.volumeExists)
    return kInvalidAttributes;
  if (w.IsRoot()) return kAttrDirectory;
  const Impl::Node* n = impl_->Named(w);
  if (n == nullptr) return kInvalidAttributes;
  uint32_t attributes = n->attributes;
  if (!n->linkTarget.empty() && version_.platformId == kPlatformNt && version_.major >= 5) {
    attributes |= kAttrReparsePoint;
  }
  if (n->folder) return attributes | kAttrDirectory;
  return attributes == 0 ? kAttrNormal : attributes;
}

std::string SimulatedWindows::StoredPath(const std::string& path) const {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w) || !w.volumeExists) return std::string();
  if (w.IsRoot()) return paths::Format(w.parsed);
  const Impl::Node* n = impl_->Named(w);
  return n == nullptr ? std::string() : n->path;
}

void SimulatedWindows::HoldRunning(const std::string& path) {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w)) return;
  impl_->held.emplace(w.key, Impl::Open{w.key, kGenericRead, kFileShareRead, true});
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

// ---------------------------------------------------------------------------
// Files

Handle SimulatedWindows::CreateFileA(const char* path, uint32_t access, uint32_t share,
                                     uint32_t disposition) {
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w)) {
    return Fails(impl_->RefusalCode(path, currentFolder_), kInvalidHandle);
  }
  if (w.IsRoot()) return Fails(kErrorAccessDenied, kInvalidHandle);
  // A new file is never made where a link is, even one that leads nowhere;
  // any other open reaches the file a link leads to.
  const Impl::Node* named = impl_->Find(w.key);
  if (named != nullptr && !named->linkTarget.empty()) {
    if (disposition == kCreateNew) return Fails(kErrorFileExists, kInvalidHandle);
    if (!impl_->ResolveCall(path, currentFolder_, &w, false, true)) {
      return Fails(kErrorPathNotFound, kInvalidHandle);
    }
  }
  if (!impl_->ParentExists(w)) return Fails(kErrorPathNotFound, kInvalidHandle);
  if (w.parsed.trailingSeparator) return Fails(kErrorInvalidName, kInvalidHandle);  // no file name
  Impl::Node* node = impl_->Find(w.key);
  if (node != nullptr && node->folder) return Fails(kErrorAccessDenied, kInvalidHandle);
  const bool writes = (access & kGenericWrite) != 0;
  bool create = false;
  bool truncate = false;
  switch (disposition) {
    case kCreateNew:
      if (node != nullptr) return Fails(kErrorFileExists, kInvalidHandle);
      create = true;
      break;
    case kCreateAlways:
      create = node == nullptr;
      truncate = node != nullptr;
      // Overwriting fails on a read-only file and, as CreateFileA with
      // FILE_ATTRIBUTE_NORMAL does, on a hidden or system one.
      if (node != nullptr && (node->attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem))) {
        return Fails(kErrorAccessDenied, kInvalidHandle);
      }
      break;
    case kOpenExisting:
      if (node == nullptr) return Fails(kErrorFileNotFound, kInvalidHandle);
      break;
    case kOpenAlways:
      create = node == nullptr;
      break;
    case 5:  // TRUNCATE_EXISTING: needs write access
      if (node == nullptr) return Fails(kErrorFileNotFound, kInvalidHandle);
      if (!writes) return Fails(kErrorInvalidParameter, kInvalidHandle);
      truncate = true;
      break;
    default:
      return Fails(kErrorInvalidParameter, kInvalidHandle);
  }
  if (node != nullptr) {
    if (writes && (node->attributes & kAttrReadOnly)) return Fails(kErrorAccessDenied, kInvalidHandle);
    if (!impl_->SharingAllows(w.key, access, share)) {
      return Fails(kErrorSharingViolation, kInvalidHandle);
    }
  }
  if (create) {
    impl_->NoteEntry(w.key, w.parent);
    Impl::Node& n = impl_->Put(w, false);
    n.attributes = kAttrArchive;
    n.owner = processUser_;
  } else if (truncate) {
    impl_->NoteEntry(w.key, w.parent, true);
    node->Touch();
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
  if (done) *done = 0;
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr) return Fails(kErrorInvalidHandle, false);
  if (!(s->open.access & kGenericRead)) return Fails(kErrorAccessDenied, false);
  if (buffer == nullptr && count != 0) return Fails(kErrorInvalidParameter, false);
  largestTransfer_ = std::max<size_t>(largestTransfer_, count);
  const FileBytes& data = impl_->Find(s->open.key)->data;
  uint64_t available = s->position < data.size() ? data.size() - s->position : 0;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, available));
  if (n != 0) data.Read(s->position, buffer, n);
  s->position += n;
  if (done) *done = n;
  return true;
}

bool SimulatedWindows::WriteFile(Handle file, const void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr) return Fails(kErrorInvalidHandle, false);
  if (!(s->open.access & kGenericWrite)) return Fails(kErrorAccessDenied, false);
  if (buffer == nullptr && count != 0) return Fails(kErrorInvalidParameter, false);
  if (impl_->failingWrites.count(s->open.key)) return Fails(kErrorDiskFull, false);
  Impl::Node& node = *impl_->Find(s->open.key);
  largestTransfer_ = std::max<size_t>(largestTransfer_, count);
  if (count == 0) return true;
  uint64_t end = s->position + count;
  uint64_t growth = end > node.data.size() ? end - node.data.size() : 0;
  Impl::Volume& volume = impl_->volumes[node.volume];
  if (growth > volume.freeBytes) return Fails(kErrorDiskFull, false);
  volume.freeBytes -= growth;
  node.Touch();
  node.data.Write(s->position, buffer, count);
  s->position = end;
  node.attributes |= kAttrArchive;
  if (done) *done = count;
  return true;
}

bool SimulatedWindows::SetFilePointer(Handle file, int64_t distance, uint32_t method,
                                      uint64_t* newPosition) {
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr) return Fails(kErrorInvalidHandle, false);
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
      return Fails(kErrorInvalidParameter, false);
  }
  int64_t target = base + distance;
  if (target < 0) return Fails(131 /* ERROR_NEGATIVE_SEEK */, false);
  s->position = static_cast<uint64_t>(target);
  if (newPosition) *newPosition = s->position;
  return true;
}

bool SimulatedWindows::GetFileSize(Handle file, uint64_t* size) {
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr) return Fails(kErrorInvalidHandle, false);
  if (size) *size = impl_->Find(s->open.key)->data.size();
  return true;
}

bool SimulatedWindows::SetEndOfFile(Handle file) {
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr) return Fails(kErrorInvalidHandle, false);
  if (!(s->open.access & kGenericWrite)) return Fails(kErrorAccessDenied, false);
  Impl::Node& node = *impl_->Find(s->open.key);
  Impl::Volume& volume = impl_->volumes[node.volume];
  if (s->position > node.data.size()) {
    uint64_t growth = s->position - node.data.size();
    if (growth > volume.freeBytes) return Fails(kErrorDiskFull, false);
    volume.freeBytes -= growth;
  } else {
    volume.freeBytes += node.data.size() - s->position;
  }
  node.Touch();
  node.data.resize(s->position);
  return true;
}

// The flush runs on a thread of its own while the windows answer, as the
// real services run it: its wait is the one they make.
bool SimulatedWindows::FlushFileBuffers(Handle file) {
  WaitForFlushThread();
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr) return Fails(kErrorInvalidHandle, false);
  if (!(s->open.access & kGenericWrite)) return Fails(kErrorAccessDenied, false);
  // A folder's handle (OpenFolderA): the folder's entries reach the disk.
  if (impl_->IsFolderKey(s->open.key)) {
    impl_->FlushedFolder(s->open.key);
    const Impl::Node* folder = impl_->Find(s->open.key);
    durability.push_back("folder " + (folder != nullptr ? folder->path : s->open.key));
    return true;
  }
  Impl::Node& node = *impl_->Find(s->open.key);
  durability.push_back("file " + node.path);
  node.dirty = false;
  node.durable.clear();
  return true;
}

bool SimulatedWindows::GetFileInformationByHandle(Handle file, FileInformation* out) {
  Impl::HandleState* s = impl_->FileHandle(file);
  if (s == nullptr || out == nullptr) return Fails(kErrorInvalidHandle, false);
  // The handle is of what a link led to: its own attributes, no reparse bit.
  const Impl::Node& node = *impl_->Find(s->open.key);
  out->attributes = node.attributes == 0 ? kAttrNormal : node.attributes;
  out->links = node.links;
  return true;
}

bool SimulatedWindows::CloseHandle(Handle handle) {
  return impl_->handles.erase(handle) != 0 || Fails(kErrorInvalidHandle, false);
}

uint32_t SimulatedWindows::GetFullPathNameA(const char* path, char* buffer, uint32_t capacity) {
  paths::Parsed parsed;
  if (!paths::Parse(path, currentFolder_, &parsed)) return Fails(kErrorInvalidName, 0u);
  std::string full = paths::Format(parsed);
  // As Windows NT reads a path whose last name is a device's (with any
  // extension, in any folder): the device itself.
  if (!parsed.parts.empty()) {
    const std::string& last = parsed.parts.back();
    if (const size_t device = pathtext::DeviceNameLength(last.data(), last.size())) {
      full = "\\\\.\\" + pathtext::FoldCase(last.substr(0, device));
    }
  }
  uint32_t length = static_cast<uint32_t>(full.size());
  if (buffer == nullptr || capacity <= length) return length + 1;
  std::memcpy(buffer, full.c_str(), length + 1);
  return length;
}

uint32_t SimulatedWindows::GetFileAttributesA(const char* path) {
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w)) {
    return Fails(impl_->RefusalCode(path, currentFolder_), kInvalidAttributes);
  }
  const uint32_t attributes = Attributes(path);
  if (attributes == kInvalidAttributes) {
    return Fails(impl_->ParentExists(w) ? kErrorFileNotFound : kErrorPathNotFound, attributes);
  }
  return attributes;
}

bool SimulatedWindows::SetFileAttributesA(const char* path, uint32_t attributes) {
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w)) {
    return Fails(impl_->RefusalCode(path, currentFolder_), false);
  }
  Impl::Node* n = impl_->Named(w);
  if (n == nullptr) return Fails(impl_->NotFoundCode(w), false);
  impl_->NoteEntry(w.key, n->parent, true);
  n->attributes = attributes & kSettableAttributes;
  return true;
}

bool SimulatedWindows::DeleteFileA(const char* path) {
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w)) {
    return Fails(impl_->RefusalCode(path, currentFolder_), false);
  }
  Impl::Node* n = impl_->Named(w);
  if (n == nullptr) return Fails(impl_->NotFoundCode(w), false);
  if (n->folder || (n->attributes & kAttrReadOnly)) return Fails(kErrorAccessDenied, false);
  if (impl_->IsOpen(w.key)) return Fails(kErrorSharingViolation, false);
  impl_->NoteEntry(w.key, n->parent);
  impl_->volumes[n->volume].freeBytes += n->data.size();
  impl_->nodes.erase(w.key);
  return true;
}

bool SimulatedWindows::MoveFileA(const char* from, const char* to) {
  Impl::Where src, dst;
  if (!impl_->ResolveCall(from, currentFolder_, &src)) {
    return Fails(impl_->RefusalCode(from, currentFolder_), false);
  }
  if (!impl_->ResolveCall(to, currentFolder_, &dst)) {
    return Fails(impl_->RefusalCode(to, currentFolder_), false);
  }
  Impl::Node* node = impl_->Named(src);
  if (node == nullptr) return Fails(impl_->NotFoundCode(src), false);
  if (dst.IsRoot()) return Fails(kErrorAccessDenied, false);
  if (!impl_->ParentExists(dst)) return Fails(kErrorPathNotFound, false);
  const bool sameName = src.key == dst.key;
  if (!sameName && impl_->Find(dst.key) != nullptr) return Fails(kErrorAlreadyExists, false);
  if (node->folder) {
    // Folders move within a volume only, and not into themselves.
    if (src.volume != dst.volume) return Fails(kErrorNotSameDevice, false);
    if (!sameName && impl_->IsWithin(dst.parent, src.key)) return Fails(kErrorAccessDenied, false);
    if (impl_->AnyOpenWithin(src.key)) return Fails(kErrorAccessDenied, false);
  } else if (impl_->IsOpen(src.key)) {
    // Windows NT renames a running program's file (not Windows 9x); any
    // other open prevents the rename.
    if (version_.platformId != kPlatformNt || !impl_->OnlyImagesOpen(src.key)) {
      return Fails(kErrorSharingViolation, false);
    }
    if (src.volume != dst.volume) return Fails(kErrorSharingViolation, false);
  }
  if (src.volume != dst.volume) {
    // A file moves across volumes as a copy and a delete.
    Impl::Volume& target = impl_->volumes[dst.volume];
    if (node->data.size() > target.freeBytes) return Fails(kErrorDiskFull, false);
    target.freeBytes -= node->data.size();
    impl_->volumes[src.volume].freeBytes += node->data.size();
  }
  // A rename keeps the owner and the rights the file had where it was.
  if (!node->ownRights) {
    node->rights = impl_->RightsOf(src.key);
    node->ownRights = true;
  }
  impl_->NoteEntry(src.key, node->parent);
  if (!sameName) impl_->NoteEntry(dst.key, dst.parent);
  Impl::Node moved = *node;
  std::vector<std::pair<std::string, Impl::Node>> below;
  if (moved.folder && !sameName) {
    for (const std::string& k : impl_->Descendants(src.key)) {
      impl_->NoteEntry(k, impl_->nodes[k].parent);
      below.emplace_back(k, impl_->nodes[k]);
      impl_->nodes.erase(k);
    }
  }
  impl_->nodes.erase(src.key);
  // A running program's hold follows its renamed file.
  if (!moved.folder && !sameName) {
    std::vector<Impl::Open> following;
    for (auto it = impl_->held.find(src.key); it != impl_->held.end() && it->first == src.key;) {
      following.push_back(it->second);
      it = impl_->held.erase(it);
    }
    for (Impl::Open& o : following) {
      o.key = dst.key;
      impl_->held.emplace(dst.key, o);
    }
  }
  Impl::Node& n = impl_->Put(dst, moved.folder);
  n.attributes = moved.attributes;
  n.linkTarget = moved.linkTarget;
  n.links = moved.links;
  n.data = std::move(moved.data);
  n.dirty = moved.dirty;
  n.durable = std::move(moved.durable);
  n.owner = std::move(moved.owner);
  n.ownRights = true;
  n.rights = std::move(moved.rights);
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
  Impl::Where w;
  if (!impl_->ResolveCall(pattern, currentFolder_, &w, true)) {
    return Fails(impl_->RefusalCode(pattern, currentFolder_), false);
  }
  if (!w.volumeExists) return Fails(kErrorPathNotFound, false);
  // An empty file name finds nothing; a drive root has no entry of its own.
  if (w.parsed.trailingSeparator || w.IsRoot()) return Fails(kErrorFileNotFound, false);
  // A name ending in "\." looks for the folder's own "." entry; the parser
  // has already folded it away, so w names that folder.
  const std::string& last = w.parsed.parts.back();
  if (!paths::HasWildcards(last)) return impl_->Named(w) != nullptr || Fails(impl_->NotFoundCode(w), false);
  if (!impl_->IsFolderKey(w.parent)) return Fails(kErrorPathNotFound, false);
  // Folders other than a root hold "." and "..", which wildcards match too.
  if (w.parent != w.volume &&
      (paths::WildcardMatch(last, ".") || paths::WildcardMatch(last, ".."))) {
    return true;
  }
  for (const Impl::Node* child : impl_->Children(w.parent)) {
    if (paths::WildcardMatch(last, child->name)) return true;
  }
  return Fails(kErrorFileNotFound, false);
}

bool SimulatedWindows::CreateDirectoryA(const char* path) {
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w)) {
    return Fails(impl_->RefusalCode(path, currentFolder_), false);
  }
  if (w.IsRoot()) return Fails(kErrorAccessDenied, false);
  if (!impl_->ParentExists(w)) return Fails(kErrorPathNotFound, false);
  if (impl_->Find(w.key) != nullptr) return Fails(kErrorAlreadyExists, false);
  // The ANSI call takes folders of up to 248 bytes with the terminator
  // (MAX_PATH less room for an 8.3 name), a trailing backslash not counted.
  const size_t length = paths::Format(w.parsed).size() - (w.parsed.trailingSeparator ? 1 : 0);
  if (length + 1 > kMaxPathBuffer - 12) return Fails(kErrorFilenameExcedRange, false);
  impl_->NoteEntry(w.key, w.parent);
  impl_->Put(w, true);
  return true;
}

bool SimulatedWindows::RemoveDirectoryA(const char* path) {
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w)) {
    return Fails(impl_->RefusalCode(path, currentFolder_), false);
  }
  if (w.IsRoot()) return Fails(kErrorAccessDenied, false);
  Impl::Node* n = impl_->Named(w);
  if (n == nullptr) return Fails(impl_->NotFoundCode(w), false);
  if (!n->folder) return Fails(267 /* ERROR_DIRECTORY */, false);
  if (n->attributes & kAttrReadOnly) return Fails(kErrorAccessDenied, false);
  if (!impl_->Children(w.key).empty()) return Fails(kErrorDirNotEmpty, false);
  impl_->NoteEntry(w.key, n->parent);
  impl_->nodes.erase(w.key);
  return true;
}

}  // namespace sim

namespace sim {

// Windows NT opens a folder with FILE_FLAG_BACKUP_SEMANTICS; Windows 9x
// opens no folder at all.
Handle SimulatedWindows::OpenFolderA(const char* path) {
  if (version_.platformId != kPlatformNt) return kInvalidHandle;
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w) || !w.volumeExists) return kInvalidHandle;
  const std::string key = w.IsRoot() ? w.volume : w.key;
  if (!impl_->IsFolderKey(key)) return kInvalidHandle;
  Handle h = impl_->NewHandleValue();
  Impl::HandleState& s = impl_->handles[h];
  s.kind = Impl::HandleKind::File;
  s.open = Impl::Open{key, kGenericWrite, kFileShareRead | kFileShareWrite};
  return h;
}

}  // namespace sim
