// The installer's use of the integrity record during the run: the CRC of
// each block, computed as it is read (WriteEntryData), is compared with the
// record's before anything of the block is written. (At start-up
// ReadPackage reads the record with the head and refuses a head the record
// does not match.)
#include "engine/install_job.h"

bool InstallJob::BlockMatchesRecord(uint32_t index, uint32_t blockCrc) const {
  if (blockCrcs == nullptr) return true;
  if (index >= head.entryCount) return false;
  return blockCrc == blockCrcs[index];
}
