// The simulated Windows's kill: the program stops dead at a call, and as a
// power cut the disk keeps only what was flushed.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/simulated_windows.h"

namespace {

using namespace platform;

Handle OpenForWriting(Services& os, const char* path, uint32_t disposition) {
  return os.CreateFileA(path, kGenericRead | kGenericWrite, 0, disposition);
}

// ASSERT_TRUE in a helper leaves only the helper, so a failed write is reported while the calling
// test goes on.
void Write(Services& os, Handle h, const char* text) {
  uint32_t done = 0;
  ASSERT_TRUE(os.WriteFile(h, text, static_cast<uint32_t>(std::strlen(text)), &done));
}

TEST(SimKill, APowerCutKeepsWhatWasFlushedAndEveryNameChange) {
  for (bool loseUnflushed : {true, false}) {
    SCOPED_TRACE(loseUnflushed ? "power cut" : "kill only");
    sim::SimulatedWindows m;
    Services& os = m.Program();
    m.AddFile("C:\\Host\\old.txt", "old bytes");
    Handle a = OpenForWriting(os, "C:\\Host\\a.txt", kCreateNew);
    Write(os, a, "flushed");
    ASSERT_TRUE(os.FlushFileBuffers(a));
    Write(os, a, " and not");
    ASSERT_TRUE(os.CloseHandle(a));  // a close writes nothing through
    Handle old = OpenForWriting(os, "C:\\Host\\old.txt", kCreateAlways);  // emptied
    Write(os, old, "new");
    ASSERT_TRUE(os.MoveFileA("C:\\Host\\a.txt", "C:\\Host\\b.txt"));  // the bytes follow it
    ASSERT_TRUE(os.CreateDirectoryA("C:\\Host\\New"));
    // The count starts here, so none of the setup calls above use it up: the attribute query is
    // call 1 and the delete is call 2.
    m.KillAtCall(2, loseUnflushed);
    EXPECT_NE(os.GetFileAttributesA("C:\\Host"), kInvalidAttributes);  // call 1 still runs
    EXPECT_FALSE(m.Killed());
    EXPECT_FALSE(os.DeleteFileA("C:\\Host\\b.txt"));  // call 2: dead
    EXPECT_TRUE(m.Killed());
    EXPECT_FALSE(os.RemoveDirectoryA("C:\\Host\\New"));
    // A dead program still gets kIdYes back, but nothing is recorded, as the empty message list
    // shows.
    EXPECT_EQ(os.MessageBoxA(nullptr, "?", "t", kMbYesNo), kIdYes);
    EXPECT_TRUE(m.messages.empty());
    // The handle to old.txt is still open at this point; ending the process has to close it for
    // the count to reach 0.
    m.EndKilledProcess();
    EXPECT_EQ(0, m.OpenHandleCount());
    // The flush covered the first 7 bytes. The 8 written after it are lost in a power cut,
    // although the handle was closed and the file renamed.
    EXPECT_EQ(m.FileData("C:\\Host\\b.txt"), loseUnflushed ? "flushed" : "flushed and not");
    // Nothing was flushed after kCreateAlways emptied this file, so a power cut undoes the
    // emptying as well as the write.
    EXPECT_EQ(m.FileData("C:\\Host\\old.txt"), loseUnflushed ? "old bytes" : "new");
    EXPECT_FALSE(m.Exists("C:\\Host\\a.txt"));
    EXPECT_TRUE(m.IsFolder("C:\\Host\\New"));
    // The machine takes calls again.
    EXPECT_TRUE(os.DeleteFileA("C:\\Host\\b.txt"));
  }
}

TEST(SimKill, FlushNeedsWriteAccess) {
  sim::SimulatedWindows m;
  Services& os = m.Program();
  m.AddFile("C:\\Host\\a.txt", "a");
  Handle r = os.CreateFileA("C:\\Host\\a.txt", kGenericRead, kFileShareRead, kOpenExisting);
  // The handle is valid but was opened with kGenericRead alone, which is what makes the flush
  // fail.
  EXPECT_FALSE(os.FlushFileBuffers(r));
  EXPECT_FALSE(os.FlushFileBuffers(kInvalidHandle));
}

}  // namespace
