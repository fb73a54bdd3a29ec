#include "http/log_path.h"

#include <gtest/gtest.h>

namespace com::corvane::connectivity::plugins {
namespace {

TEST(LogPathTest, LeavesOutTheUserInformationOfAUri) {
  EXPECT_EQ(withoutCredentials("http://user:p@ss@host:1/x?q@r"), "http://host:1/x?q@r");
  EXPECT_EQ(withoutCredentials("https://user@host"), "https://host");
  EXPECT_EQ(withoutCredentials("https://user:secret@host?q"), "https://host?q");
}

TEST(LogPathTest, ShowsAllElse) {
  for (const char* path : {"", "/x", "/a@b", "/go?to=http://user@host/", "http://host/a@b", "a@b",
                           "mailto:a@b", "://", "http://"}) {
    EXPECT_EQ(withoutCredentials(path), path);
  }
}

}  // namespace
}  // namespace com::corvane::connectivity::plugins
