// A process that takes the device lock again and again and checks that nobody else holds it at
// the same time: while it holds the lock it creates a witness file exclusively, which fails if
// another holder's witness is still there.
//   lock_contender <dir> <rounds>
// Exit code 0: every round went fine; 3: two holders at once; 4: the lock was not taken.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/os/fs.h"
#include "shared-signin/src/net/lock.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  std::filesystem::path dir = argv[1];
  int rounds = std::atoi(argv[2]);
  for (int i = 0; i < rounds; ++i) {
    auto lock = vq::signin::acquire_device_lock(dir, std::chrono::seconds(30));
    if (!lock) return 4;
    auto witness = vq::os::create_exclusive(dir / "holder");
    if (!witness) return 3;
    witness->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    (void)vq::os::remove_file(dir / "holder");
    lock->release();
  }
  return 0;
}
