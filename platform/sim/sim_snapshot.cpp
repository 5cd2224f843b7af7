// Snapshots of the machine's persistent state, and their readable differences.
#include "platform/sim/simulated_windows.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/sim/sim_machine_state.h"

namespace sim {

using namespace platform;

namespace {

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
// State

Snapshot SimulatedWindows::TakeSnapshot() const {
  Snapshot s;
  for (const auto& n : impl_->nodes) {
    Snapshot::Node node;
    node.folder = n.second.folder;
    node.attributes = n.second.folder
                          ? (n.second.attributes | kAttrDirectory)
                          : (n.second.attributes == 0 ? kAttrNormal : n.second.attributes);
    node.data = n.second.data.Whole();
    node.link = n.second.linkTarget;
    s.files[n.first] = node;
  }
  for (const auto& k : impl_->regKeys) {
    if (!Impl::IsRootKey(k.first)) s.registryKeys.insert(k.first);
    for (const auto& v : k.second) s.registry[k.first + "|" + v.first] = v.second;
  }
  return s;
}

}  // namespace sim
