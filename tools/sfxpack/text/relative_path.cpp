#include "tools/sfxpack/text/relative_path.h"

#include "package/records.h"
#include "text/device_name.h"
#include "text/path_rule.h"
#include "text/path_text.h"
#include "tools/sfxpack/text/text_cp932.h"

namespace sfxpack {

namespace {

bool CheckComponent(const std::string& component, std::string* error) {
  // The shared rule's faults of a component's spelling; a colon is looked
  // for over the whole path first (CheckColon), and a trailing dot or blank
  // and a device name by CheckWindowsName.
  switch (pathtext::CheckPathComponent(component.data(), component.size())) {
    case pathtext::PathFault::kEmpty:
      *error = "has an empty component";
      return false;
    case pathtext::PathFault::kDotDot:
      *error = "contains a '..' component";
      return false;
    case pathtext::PathFault::kDot:
      *error = "contains a '.' component";
      return false;
    default:
      break;
  }
  for (unsigned char c : component) {
    if (c < 0x20 || c == 0x7F) {
      *error = "contains a control character";
      return false;
    }
  }
  return true;
}

// A drive ("C:"), a drive-relative form ("C:name") or a stream name all
// show as a colon; none belongs in a relative path.
bool CheckColon(const std::string& path, bool doubleByteAware, std::string* error) {
  for (size_t i = 0; i < path.size();) {
    if (path[i] == ':') {
      *error = i == 1 ? "carries a drive" : "contains a colon";
      return false;
    }
    i += doubleByteAware ? pathtext::CharLength(path.c_str() + i) : 1;
  }
  return true;
}

// Names that Windows cannot create as asked: reserved characters, a
// trailing dot or blank (the system drops them, so the file would get
// another name than the package records), and the device names.
bool CheckWindowsName(const std::string& component, std::string* error) {
  if (component.find_first_of("<>\"|?*") != std::string::npos) {
    *error = "contains one of the characters < > \" | ? * that Windows file names cannot hold";
    return false;
  }
  const pathtext::PathFault fault = pathtext::CheckPathComponent(component.data(), component.size());
  if (fault == pathtext::PathFault::kTrailingDotOrBlank) {
    *error = "has a component that ends in a dot or a blank, which Windows drops";
    return false;
  }
  std::string device;
  if (fault == pathtext::PathFault::kDevice && IsWindowsDeviceName(component, &device)) {
    *error = "has a component named after the device " + device;
    return false;
  }
  return true;
}

}  // namespace

bool IsWindowsDeviceName(const std::string& name, std::string* device) {
  const size_t found = pathtext::DeviceNameLength(name.data(), name.size());
  if (found != 0 && device != nullptr) *device = pathtext::FoldCase(name.substr(0, found));
  return found != 0;
}

bool MakeRelativePath(const std::string& utf8, std::string* cp932, std::string* error) {
  if (utf8.empty()) {
    *error = "is empty";
    return false;
  }
  if (utf8[0] == '/' || utf8[0] == '\\') {
    *error = "is absolute";
    return false;
  }
  if (!CheckColon(utf8, false, error)) return false;
  std::string out;
  size_t start = 0;
  while (true) {
    size_t end = utf8.find_first_of("/\\", start);
    const std::string component =
        utf8.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!CheckComponent(component, error) || !CheckWindowsName(component, error)) return false;
    std::string converted;
    ConversionFailure failure;
    if (!Utf8ToCp932(component, &converted, &failure)) {
      *error = "contains " + DescribeFailure(failure);
      return false;
    }
    if (!out.empty()) out += '\\';
    out += converted;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (out.size() > package::kRelativePathWidth - 1) {
    *error = "is " + std::to_string(out.size()) + " bytes in code page 932; at most " +
             std::to_string(package::kRelativePathWidth - 1) + " fit";
    return false;
  }
  *cp932 = out;
  return true;
}

bool SplitRelativePath(const std::string& cp932, std::vector<std::string>* components,
                       std::string* error) {
  components->clear();
  if (cp932.empty()) {
    *error = "is empty";
    return false;
  }
  if (pathtext::IsSeparator(cp932[0])) {
    *error = "is absolute";
    return false;
  }
  if (!CheckColon(cp932, true, error)) return false;
  std::string component;
  for (size_t i = 0; i < cp932.size();) {
    const size_t length = pathtext::CharLength(cp932.c_str() + i);
    if (length == 2) {
      const unsigned char trail = static_cast<unsigned char>(cp932[i + 1]);
      if (trail < 0x40 || trail == 0x7F || trail > 0xFC) {
        *error = "holds a malformed double-byte character";
        return false;
      }
    } else if (pathtext::IsLeadByte(static_cast<unsigned char>(cp932[i]))) {
      *error = "ends inside a double-byte character";
      return false;
    }
    if (length == 1 && pathtext::IsSeparator(cp932[i])) {
      if (!CheckComponent(component, error) || !CheckWindowsName(component, error)) return false;
      components->push_back(component);
      component.clear();
    } else {
      component.append(cp932, i, length);
    }
    i += length;
  }
  if (!CheckComponent(component, error) || !CheckWindowsName(component, error)) return false;
  components->push_back(component);
  return true;
}

}  // namespace sfxpack
