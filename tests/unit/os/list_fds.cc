// A fake program for the process tests: prints the descriptors it was started with, in
// ascending order, one a line; to the file named by its first argument, if any.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return 1;
  std::vector<int> fds;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != dirfd(d)) fds.push_back(fd);  // the listing's own descriptor is not inherited
  }
  closedir(d);
  std::sort(fds.begin(), fds.end());
  std::FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
  if (out == nullptr) return 1;
  for (int fd : fds) std::fprintf(out, "%d\n", fd);
  return std::fclose(out) == 0 ? 0 : 1;
}
