// vq_ico_to_rgba: takes the first image of an icon file, which must be a 32-bit bitmap, turns
// its bottom-up blue-green-red-alpha rows into top-down red-green-blue-alpha and writes a C++
// source that defines `const vq::shell::Icon <namespace>::<symbol>` over those pixels.
//
//   vq_ico_to_rgba --out FILE --ico FILE --include HEADER --namespace NS --symbol NAME
//
// Any structural problem (truncated file, PNG first image, other bit depths) stops the build:
// the window icon is made from exactly this image or not at all.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tool_io.h"

namespace {

constexpr std::string_view kTool = "vq_ico_to_rgba";

std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Gives the error text, or empty on success.
std::string decode_first_image(const std::vector<std::uint8_t>& ico, Image& image) {
  if (ico.size() < 6 + 16) return "file too short for an icon directory";
  if (u16(ico, 0) != 0 || u16(ico, 2) != 1) return "not an icon file";
  if (u16(ico, 4) == 0) return "icon file holds no image";
  const std::uint32_t entry_w = ico[6] ? ico[6] : 256;
  const std::uint32_t entry_h = ico[7] ? ico[7] : 256;
  const std::uint64_t size = u32(ico, 6 + 8);
  const std::uint64_t offset = u32(ico, 6 + 12);
  if (offset + size > ico.size() || size < 40) return "first image lies outside the file";
  const std::size_t at = static_cast<std::size_t>(offset);
  if (ico[at] == 0x89 && ico[at + 1] == 'P') return "first image is a PNG, not a bitmap";
  const std::uint32_t header = u32(ico, at);
  const auto width = static_cast<std::int32_t>(u32(ico, at + 4));
  const auto height = static_cast<std::int32_t>(u32(ico, at + 8));
  const std::uint32_t planes = u16(ico, at + 12);
  const std::uint32_t bits = u16(ico, at + 14);
  const std::uint32_t compression = u32(ico, at + 16);
  if (header < 40 || header > size) return "bad bitmap header";
  if (planes != 1 || bits != 32 || compression != 0) return "first image is not 32-bit RGB";
  // An icon bitmap's height counts the colour rows and the mask rows.
  if (width <= 0 || width > 256 || height != 2 * width) return "bad bitmap size";
  const auto w = static_cast<std::uint32_t>(width);
  if (w != entry_w || w != entry_h) return "bitmap size differs from the directory entry";
  const std::uint64_t colour_bytes = std::uint64_t{w} * w * 4;
  const std::uint64_t mask_stride = (w + 31) / 32 * 4;
  if (header + colour_bytes + mask_stride * w > size) return "bitmap data truncated";

  const std::size_t colour = at + header;
  const std::size_t mask = colour + static_cast<std::size_t>(colour_bytes);
  image.width = image.height = w;
  image.rgba.assign(static_cast<std::size_t>(colour_bytes), 0);
  bool any_alpha = false;
  for (std::uint32_t row = 0; row < w; ++row) {
    const std::size_t src = colour + std::size_t{w - 1 - row} * w * 4;  // bottom-up
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &ico[src + x * 4];
      std::uint8_t* q = &image.rgba[(std::size_t{row} * w + x) * 4];
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = p[3];
      any_alpha = any_alpha || p[3] != 0;
    }
  }
  // An old-style icon leaves the alpha bytes at zero and says what is transparent in the mask.
  if (!any_alpha) {
    for (std::uint32_t row = 0; row < w; ++row) {
      const std::size_t src = mask + static_cast<std::size_t>(mask_stride) * (w - 1 - row);
      for (std::uint32_t x = 0; x < w; ++x) {
        const bool transparent = ico[src + x / 8] & (0x80 >> (x % 8));
        image.rgba[(std::size_t{row} * w + x) * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, ico_path, include, ns, symbol;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string* into = arg == "--out"         ? &out
                        : arg == "--ico"       ? &ico_path
                        : arg == "--include"   ? &include
                        : arg == "--namespace" ? &ns
                        : arg == "--symbol"    ? &symbol
                                               : nullptr;
    if (!into || i + 1 >= argc) return vq::tools::fail(kTool, "bad argument " + std::string(arg));
    *into = argv[++i];
  }
  if (out.empty() || ico_path.empty() || include.empty() || ns.empty() || symbol.empty()) {
    return vq::tools::fail(kTool, "--out, --ico, --include, --namespace, --symbol needed");
  }
  auto ico = vq::tools::read_file(ico_path);
  if (!ico) return vq::tools::fail(kTool, "cannot read " + ico_path);
  Image image;
  if (std::string error = decode_first_image(*ico, image); !error.empty()) {
    return vq::tools::fail(kTool, ico_path + ": " + error);
  }

  std::ostringstream cc;
  cc << "// Generated by vq_ico_to_rgba from the first image of " << ico_path
     << "; do not edit.\n#include \"" << include << "\"\n\n#include <cstdint>\n\nnamespace {\n\n"
     << "// " << image.width << " x " << image.height << ", rows top-down, RGBA\n"
     << "constexpr std::uint8_t kPixels[] = {";
  vq::tools::append_bytes(cc, image.rgba.data(), image.rgba.size());
  cc << "};\n\n}  // namespace\n\nnamespace " << ns << " {\n\nconstinit const vq::shell::Icon "
     << symbol << "{" << image.width << ", " << image.height << ", kPixels};\n\n}  // namespace "
     << ns << "\n";
  if (!vq::tools::write_file(out, cc.str())) return vq::tools::fail(kTool, "cannot write " + out);
  return 0;
}
