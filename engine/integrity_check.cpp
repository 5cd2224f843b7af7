// The installer's use of the integrity record during the run: each block,
// as read, is compared with its CRC before anything of it is written. (At
// start-up ReadPackage reads the record with the head and refuses a head
// the record does not match.)
#include "engine/install_job.h"
#include "package/crc32.h"

bool InstallJob::BlockMatchesRecord(uint32_t index, const void* block, uint32_t size) const {
  if (blockCrcs == nullptr) return true;
  if (index >= entryCount) return false;
  return package::Crc32(0, block, size) == blockCrcs[index];
}
