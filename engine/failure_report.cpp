#include "engine/failure_report.h"

#include "kit/cstring.h"
#include "platform/services.h"

using platform::Os;

void ReportFailure(const char* call, const char* path, uint32_t code) {
  CString line;
  line.Format("sfx: %s failed, error %u: %s\r\n", call, code, path != nullptr ? path : "");
  Os().OutputDebugStringA(line);
}

void ReportFailure(const char* call, const char* path) {
  ReportFailure(call, path, Os().GetLastError());
}
