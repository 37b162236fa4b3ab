// Writes the smallest well-formed 64-bit Windows executable we need as a signing fixture: one
// code section whose entry point returns 0. Usage: tiny_pe <output>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

class Image {
 public:
  explicit Image(std::size_t size) : bytes_(size, 0) {}
  void u16(std::size_t at, std::uint16_t v) { put(at, v, 2); }
  void u32(std::size_t at, std::uint32_t v) { put(at, v, 4); }
  void u64(std::size_t at, std::uint64_t v) { put(at, v, 8); }
  void raw(std::size_t at, const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes_[at + i] = static_cast<std::uint8_t>(s[i]);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void put(std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  constexpr std::size_t kPe = 0x40, kOpt = kPe + 24, kSection = kOpt + 240;
  Image img(0x400);
  img.raw(0, "MZ", 2);
  img.u32(0x3c, kPe);
  img.raw(kPe, "PE\0\0", 4);
  img.u16(kPe + 4, 0x8664);    // x86-64
  img.u16(kPe + 6, 1);         // sections
  img.u16(kPe + 20, 240);      // optional header size
  img.u16(kPe + 22, 0x0022);   // executable, large-address aware
  img.u16(kOpt + 0, 0x20b);    // PE32+
  img.u32(kOpt + 4, 0x200);    // size of code
  img.u32(kOpt + 16, 0x1000);  // entry point
  img.u32(kOpt + 20, 0x1000);  // base of code
  img.u64(kOpt + 24, 0x140000000);
  img.u32(kOpt + 32, 0x1000);    // section alignment
  img.u32(kOpt + 36, 0x200);     // file alignment
  img.u16(kOpt + 40, 6);         // operating system version
  img.u16(kOpt + 48, 6);         // subsystem version
  img.u32(kOpt + 56, 0x2000);    // size of image
  img.u32(kOpt + 60, 0x200);     // size of headers
  img.u16(kOpt + 68, 3);         // console subsystem
  img.u64(kOpt + 72, 0x100000);  // stack reserve, commit, heap reserve, commit
  img.u64(kOpt + 80, 0x1000);
  img.u64(kOpt + 88, 0x100000);
  img.u64(kOpt + 96, 0x1000);
  img.u32(kOpt + 108, 16);  // data directories
  img.raw(kSection, ".text", 5);
  img.u32(kSection + 8, 3);            // virtual size
  img.u32(kSection + 12, 0x1000);      // virtual address
  img.u32(kSection + 16, 0x200);       // raw size
  img.u32(kSection + 20, 0x200);       // raw offset
  img.u32(kSection + 36, 0x60000020);  // code, execute, read
  img.raw(0x200, "\x31\xc0\xc3", 3);   // xor eax, eax; ret
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) return 1;
  bool ok = std::fwrite(img.bytes().data(), 1, img.bytes().size(), f) == img.bytes().size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
