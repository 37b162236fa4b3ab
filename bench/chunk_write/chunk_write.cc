// The download slots' chunk path as the chunk commands run it (check the base64 text, decode it,
// append it to the slot's file), against OpenSSL's EVP_DecodeBlock and one write to the same kind
// of file, on the texts the catalogue sends: 2 MiB of random bytes as one line of base64 (about
// 2.8 MB of text) per chunk. The two sides take turns in rounds of 32 chunks each, the first side
// alternating from round to round, each round into a fresh file; every round gives the ratio of
// the two sides' rates. Prints each side's median rate, then, as the last line, the median ratio
// (above 1: the chunk path is faster).
//
//   build/bench/chunk_write/chunk_write [rounds]    (15 unless told)
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/os/fs.h"
#include "src/downloads/slot.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChunksPerRound = 32;

std::vector<std::string> make_texts() {
  std::mt19937 rng(2026);
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    std::string raw(2 << 20, '\0');
    for (char& c : raw) c = static_cast<char>(rng());
    std::string text(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                            reinterpret_cast<const unsigned char*>(raw.data()),
                            static_cast<int>(raw.size()));
    text.resize(static_cast<std::size_t>(n));
    texts.push_back(std::move(text));
  }
  return texts;
}

// Seconds for one round of the slot's chunk path, into a fresh file.
double chunk_path_round(const std::vector<std::string>& texts, const std::filesystem::path& file) {
  vq::downloads::GuardedSlot slot;
  (void)vq::os::write_file(file, "");
  (*slot.lock())->path = file;
  const auto start = Clock::now();
  for (int i = 0; i < kChunksPerRound; ++i) {
    auto r = vq::downloads::append_chunk(slot, texts[i % texts.size()]);
    if (!r) {
      std::fprintf(stderr, "chunk failed: %s\n", r.error().c_str());
      std::exit(1);
    }
  }
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::filesystem::remove(file);
  return s;
}

// The same with EVP_DecodeBlock: each chunk opens the file for appending, decodes into a reused
// buffer and writes it, as a plain caller of the one-shot decoder would.
double evp_round(const std::vector<std::string>& texts, const std::filesystem::path& file) {
  (void)vq::os::write_file(file, "");
  std::vector<unsigned char> out;
  const auto start = Clock::now();
  for (int i = 0; i < kChunksPerRound; ++i) {
    const std::string& text = texts[i % texts.size()];
    out.resize(text.size() / 4 * 3 + 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) std::exit(1);
    // EVP_DecodeBlock counts the bytes of the padding too.
    n -= static_cast<int>(std::count(text.end() - 2, text.end(), '='));
    auto f = vq::os::open_append(file);
    if (!f ||
        !f->write_all({reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n)})) {
      std::fprintf(stderr, "write failed\n");
      std::exit(1);
    }
  }
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::filesystem::remove(file);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::vector<std::string> texts = make_texts();
  double text_bytes = 0;
  for (int i = 0; i < kChunksPerRound; ++i) text_bytes += texts[i % texts.size()].size();

  std::string tmpl = (vq::os::temp_folder() / "vq-chunk-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::filesystem::path dir = tmpl;

  // One uncounted round each: the file system and the caches settle.
  (void)chunk_path_round(texts, dir / "ours.exe");
  (void)evp_round(texts, dir / "evp.exe");
  std::vector<double> ours, evp, ratio;
  for (int r = 0; r < rounds; ++r) {
    double a, b;
    if (r % 2 == 0) {
      a = chunk_path_round(texts, dir / "ours.exe");
      b = evp_round(texts, dir / "evp.exe");
    } else {
      b = evp_round(texts, dir / "evp.exe");
      a = chunk_path_round(texts, dir / "ours.exe");
    }
    ours.push_back(text_bytes / a);
    evp.push_back(text_bytes / b);
    ratio.push_back(b / a);
    std::printf(
        "round %2d: chunk path %5.0f MB/s, EVP_DecodeBlock + write %5.0f MB/s, ratio %.2f\n", r + 1,
        ours.back() / 1e6, evp.back() / 1e6, ratio.back());
  }
  std::filesystem::remove_all(dir);
  std::printf("chunk path:             %.0f MB/s of base64 text (median)\n", median(ours) / 1e6);
  std::printf("EVP_DecodeBlock + write: %.0f MB/s of base64 text (median)\n", median(evp) / 1e6);
  std::printf("ratio chunk path / EVP_DecodeBlock + write: %.2f (median of %d rounds)\n",
              median(ratio), rounds);
  return 0;
}
