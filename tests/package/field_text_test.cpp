// The bounded reader of fixed-width text fields: it stops at the terminator
// and never reads past the field, terminated or not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "package/field_text.h"
#include "package/records.h"

namespace package {
namespace {

TEST(FieldText, StopsAtTheTerminatorOrTheFieldsEnd) {
  struct Case {
    const char* name;
    std::string bytes;  // the field's bytes, exactly its width
    std::string text;
    bool terminated;
  } cases[] = {
      {"text then zeros", std::string("abc\0\0\0", 6), "abc", true},
      {"empty", std::string(6, '\0'), "", true},
      {"terminator in the last byte", std::string("abcde\0", 6), "abcde", true},
      {"no terminator", "abcdef", "abcdef", false},
      {"bytes after the terminator", std::string("ab\0cd\0", 6), "ab", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The field is followed by more text, which a reader must not take.
    std::string memory = c.bytes + "NEXT";
    bool terminated = !c.terminated;
    EXPECT_EQ(FieldText(memory.data(), 6, &terminated), c.text);
    EXPECT_EQ(terminated, c.terminated);
    EXPECT_EQ(FieldLength(memory.data(), 6), c.text.size());
    EXPECT_EQ(FieldTerminated(memory.data(), 6), c.terminated);
  }
}

TEST(FieldText, AnArrayFieldIsBoundedByItsOwnWidth) {
  PackageHeader header;
  std::memset(&header, 'D', sizeof header);
  std::memset(header.title, 'T', sizeof header.title);  // no terminator
  bool terminated = true;
  EXPECT_EQ(FieldText(header.title, &terminated), std::string(kTitleWidth, 'T'));
  EXPECT_FALSE(terminated);
  EXPECT_FALSE(FieldTerminated(header.title));
  header.description[3] = '\0';
  EXPECT_EQ(FieldText(header.description), "DDD");
  EXPECT_TRUE(FieldTerminated(header.description));
}

}  // namespace
}  // namespace package
