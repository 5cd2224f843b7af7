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

uint32_t UnpackBlock(const void* block, uint32_t blockLength, void** outData, uint32_t* outSize,
                     lwc::ProgressFn progress, void* context) {
  if (block == nullptr || outData == nullptr || outSize == nullptr || blockLength == 0)
    return lwc::kBadArgument;
  const auto* bytes = static_cast<const uint8_t*>(block);
  uint32_t size = 0;
  uint32_t rc = lwc::ReadHeader(bytes, blockLength, &size);
  if (rc != lwc::kOk) return lwc::ResultCode(rc);

  auto* buffer = static_cast<uint8_t*>(platform::Os().VirtualAlloc(size));
  if (buffer == nullptr) return lwc::kOutOfMemory;

  rc = lwc::DecodeInto(bytes, blockLength, buffer, size, progress, context);
  if (rc != lwc::kOk) {
    platform::Os().VirtualFree(buffer);
    return lwc::ResultCode(rc);
  }
  *outData = buffer;
  *outSize = size;
  return lwc::kOk;
}

uint32_t Unpackdatafile(const void* block, uint32_t blockLength, void** outData, uint32_t* outSize,
                        platform::Window progressWindow, uint32_t progressMessage) {
  ProgressTarget target{progressWindow, progressMessage};
  return UnpackBlock(block, blockLength, outData, outSize,
                     progressWindow != nullptr ? SendProgress : nullptr, &target);
}

uint32_t Freedatafile(void* data) {
  if (data == nullptr) return lwc::kOk;
  return platform::Os().VirtualFree(data) ? lwc::kOk : lwc::kBadArgument;
}
