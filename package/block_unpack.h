// The installer's entry points to the LWC decoder: a data block expanded
// into a buffer of whole pages (VirtualAlloc: Windows 95 and 98 grant
// these beyond the 255.9 MB their heaps refuse in one block). They reach
// Windows only through platform::Os(); the decoder itself
// (lwc/decoder/lwc_decoder.h) uses no platform service.
#pragma once

#include <cstdint>

#include "lwc/decoder/lwc_decoder.h"
#include "platform/services.h"

// Expands `block` (blockLength bytes) into a buffer of pages, the block's
// frame read once. On 0 stores the buffer in *outData and its size in
// *outSize; the caller releases it with Freedatafile. On any other result
// nothing is allocated and *outData, *outSize keep their values. When
// `progress` is not null it is called with `context` as the decoding goes
// (after every lwc::kProgressInterval bytes and once at the end). The
// results are the decoder's codes as its callers know them
// (lwc::ResultCode: kOk, kOutOfMemory, kNotLwc, kBadArgument).
uint32_t UnpackBlock(const void* block, uint32_t blockLength, void** outData, uint32_t* outSize,
                     lwc::ProgressFn progress, void* context);

// The same with progress as window messages: when progressWindow is not
// null it is sent progressMessage (both parameters 0) at those points.
uint32_t Unpackdatafile(const void* block, uint32_t blockLength, void** outData, uint32_t* outSize,
                        platform::Window progressWindow, uint32_t progressMessage);

// Releases a buffer that Unpackdatafile returned: 0, or 6 when the system
// refuses. Null is accepted and gives 0.
uint32_t Freedatafile(void* data);
