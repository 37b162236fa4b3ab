// A test-owned PATH holding small fake programs.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/os/env.h"
#include "tests/support/temp_dir.h"

namespace vq::testing {

class FakePath {
 public:
  FakePath() : dir_(folder_.path().string()) {
    saved_ = os::get_env("PATH");
    // The usual system folders stay behind the fakes, for the tools the fake scripts use.
    (void)os::set_env("PATH", dir_ + ":/usr/bin:/bin");
  }
  ~FakePath() {
    if (saved_) (void)os::set_env("PATH", *saved_);
  }
  // Writes an executable shell script named name into the PATH folder.
  void add(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  const std::string& dir() const { return dir_; }

 private:
  test::TempDir folder_{"vq-path"};
  std::string dir_;
  std::optional<std::string> saved_;
};

}  // namespace vq::testing
