/*
 * Sets TMPDIR to each value of a table and checks that temp_folder passes on absolute paths and
 * gives /tmp for the rest.
 */
#include "platform/os/fs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/os/env.h"

namespace vq::os {
namespace {

TEST(TempFolder, IsAlwaysAnAbsolutePath) {
  // The variable belongs to the whole process, so its first state, set or unset, is put back at
  // the end for later tests.
  const std::optional<std::string> saved = get_env("TMPDIR");
  struct Case {
    std::optional<std::string> tmpdir;
    std::string folder;
  };
  const Case cases[] = {
      {std::nullopt, "/tmp"},
      {"", "/tmp"},
      {"/var/tmp/x", "/var/tmp/x"},
      // A relative value would name another folder after every change of directory.
      {"rel-tmp", "/tmp"},
      {"./rel", "/tmp"},
  };
  for (const auto& c : cases) {
    if (c.tmpdir)
      (void)set_env("TMPDIR", *c.tmpdir);
    else
      (void)unset_env("TMPDIR");
    EXPECT_EQ(temp_folder(), c.folder) << c.tmpdir.value_or("<unset>");
  }
  if (saved)
    (void)set_env("TMPDIR", *saved);
  else
    (void)unset_env("TMPDIR");
}

}  // namespace
}  // namespace vq::os
