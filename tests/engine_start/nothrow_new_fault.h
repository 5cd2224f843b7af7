// Makes the next nothrow array allocation of the process fail, for the
// out-of-memory paths of the start-up code.
#pragma once

namespace start_test {
// The next `new (std::nothrow) T[n]` returns null, once.
void FailNextNothrowArrayNew();
// Whether the armed failure has been used.
bool NothrowArrayNewFailed();
}  // namespace start_test
