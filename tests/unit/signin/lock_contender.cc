// A process that takes the device lock again and again and checks that nobody else holds it at
// the same time: while it holds the lock it creates a witness file exclusively, which fails if
// another holder's witness is still there, and it appends a start and an end stamp to a shared
// file, which shows any overlap with another holder.
//   lock_contender <dir> <rounds> [<stamps> <start-at> <plant-every> <wait-ms>]
// stamps: file that gets "S <pid> <ns>" and "E <pid> <ns>" lines (O_APPEND); start-at: wall
// clock in ns to sleep until, so that several contenders start together (0: at once);
// plant-every: after every that many rounds, leave a stale lock file behind, as a holder that
// died would (0: never); wait-ms: the wait for each take (default 30 s).
// Exit code 0: every round went fine; 3: two holders at once; 4: the lock was not taken.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/os/fs.h"
#include "shared-signin/src/net/lock.h"

namespace {

std::int64_t clock_ns(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void stamp(int fd, char kind) {
  if (fd < 0) return;
  std::string line = std::string(1, kind) + " " + std::to_string(getpid()) + " " +
                     std::to_string(clock_ns(CLOCK_MONOTONIC)) + "\n";
  (void)!write(fd, line.data(), line.size());
}

// A lock file a minute old, as a holder that died a minute ago leaves it.
void plant_stale(const std::filesystem::path& lock) {
  auto file = vq::os::create_exclusive(lock);
  if (!file) return;  // someone holds the lock right now
  (void)file->write_all("0\n");
  file->close();
  std::int64_t then = clock_ns(CLOCK_REALTIME) - 60'000'000'000;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = then / 1'000'000'000;
  times[0].tv_nsec = times[1].tv_nsec = then % 1'000'000'000;
  utimensat(AT_FDCWD, lock.c_str(), times, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 7) return 64;
  std::filesystem::path dir = argv[1];
  int rounds = std::atoi(argv[2]);
  int stamps = -1;
  int plant_every = 0;
  std::chrono::milliseconds wait(30'000);
  if (argc == 7) {
    stamps = open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (stamps < 0) return 65;
    std::int64_t start_at = std::atoll(argv[4]);
    plant_every = std::atoi(argv[5]);
    wait = std::chrono::milliseconds(std::atoll(argv[6]));
    std::int64_t now = clock_ns(CLOCK_REALTIME);
    if (start_at > now) std::this_thread::sleep_for(std::chrono::nanoseconds(start_at - now));
  }
  for (int i = 0; i < rounds; ++i) {
    auto lock = vq::signin::acquire_device_lock(dir, wait);
    if (!lock) return 4;
    stamp(stamps, 'S');
    auto witness = vq::os::create_exclusive(dir / "holder");
    if (!witness) return 3;
    witness->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)vq::os::remove_file(dir / "holder");
    stamp(stamps, 'E');
    lock->release();
    if (plant_every > 0 && (i + 1) % plant_every == 0) plant_stale(dir / "device.lock");
  }
  return 0;
}
