#include "package/block_unpack.h"

namespace {

struct ProgressTarget {
  platform::Window window;
  uint32_t message;
};

void SendProgress(void* context) {
  auto* target = static_cast<ProgressTarget*>(context);
  platform::Os().SendMessageA(target->window, target->message, 0, 0);
}

}  // namespace

uint32_t Unpackdatafile(const void* block, uint32_t blockLength, void** outData, uint32_t* outSize,
                        platform::Window progressWindow, uint32_t progressMessage) {
  if (block == nullptr || outData == nullptr || outSize == nullptr || blockLength == 0)
    return lwc::kBadArgument;
  const auto* bytes = static_cast<const uint8_t*>(block);
  uint32_t size = 0;
  uint32_t rc = lwc::ReadHeader(bytes, blockLength, &size);
  if (rc != lwc::kOk) return rc;

  auto* buffer = static_cast<uint8_t*>(platform::Os().VirtualAlloc(size));
  if (buffer == nullptr) return lwc::kOutOfMemory;

  ProgressTarget target{progressWindow, progressMessage};
  rc = lwc::DecodeInto(bytes, blockLength, buffer, size,
                       progressWindow != nullptr ? SendProgress : nullptr, &target);
  if (rc != lwc::kOk) {
    platform::Os().VirtualFree(buffer);
    return rc;
  }
  *outData = buffer;
  *outSize = size;
  return lwc::kOk;
}

uint32_t Freedatafile(void* data) {
  if (data == nullptr) return lwc::kOk;
  return platform::Os().VirtualFree(data) ? lwc::kOk : lwc::kBadArgument;
}
