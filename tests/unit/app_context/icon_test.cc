/*
 * Parses icon.ico and the PNG icons by hand and compares the first icon image with the pixels
 * built into DEFAULT_WINDOW_ICON. The byte readers feed entries(), which lists the images of the
 * icon directory, and first_image_rgba() uses that list to find and convert the pixels. The
 * readers go through at(), so a file that is too short throws and fails the test instead of being
 * read out of bounds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "manifest/app/app_context.h"
#include "test_files.h"

namespace {

std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8u);
}

// Low half first: bytes 28 00 00 00 (hex) read as 40.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16u);
}

// PNG stores its numbers with the high byte first, unlike the icon file.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (b.at(at) << 24u) | (b.at(at + 1) << 16u) | (b.at(at + 2) << 8u) | b.at(at + 3);
}

bool is_png(const std::vector<std::uint8_t>& b, std::size_t at) {
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (std::size_t i = 0; i < 8; ++i) {
    if (b.at(at + i) != kSignature[i]) return false;
  }
  return true;
}

struct IcoEntry {
  std::uint32_t size;  // square
  std::uint32_t bytes;
  std::uint32_t offset;
};

// The image count is at byte 4 and the 16-byte directory entries start at byte 6, so entry 6
// starts at 102. The EXPECT inside reports a non-square image against the calling test.
std::vector<IcoEntry> entries(const std::vector<std::uint8_t>& ico) {
  std::vector<IcoEntry> out;
  for (std::uint32_t i = 0; i < le16(ico, 4); ++i) {
    const std::size_t at = 6 + 16 * i;
    EXPECT_EQ(ico.at(at), ico.at(at + 1));
    // A side is stored in one byte, which cannot hold 256, so the format writes 0 for it.
    out.push_back({ico.at(at) ? ico.at(at) : 256u, le32(ico, at + 8), le32(ico, at + 12)});
  }
  return out;
}

TEST(IconFile, HoldsSevenSquareImagesTheLastAsPng) {
  const auto ico = vq::test::read_source_bytes("desktop-icons/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  const auto images = entries(ico);
  ASSERT_EQ(images.size(), 7u);
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    const IcoEntry& e = images[i];
    EXPECT_EQ(e.size, sizes[i]);
    EXPECT_EQ(le16(ico, 6 + 16 * i + 4), 1u);   // planes
    EXPECT_EQ(le16(ico, 6 + 16 * i + 6), 32u);  // bits per pixel
    // The sum is done in 64 bits, since two large 32-bit values could wrap round and pass the
    // check.
    ASSERT_LE(std::uint64_t{e.offset} + e.bytes, ico.size());
    if (i == 6) {
      ASSERT_TRUE(is_png(ico, e.offset));
      // Width and height follow the 8-byte signature and the 8 bytes of length and type that open
      // the first chunk, hence 16 and 20.
      EXPECT_EQ(be32(ico, e.offset + 16), 256u);
      EXPECT_EQ(be32(ico, e.offset + 20), 256u);
      continue;
    }
    // A bitmap with alpha, followed by its 1-bit mask (rows padded to 32 bits).
    EXPECT_EQ(le32(ico, e.offset), 40u);
    EXPECT_EQ(le32(ico, e.offset + 4), e.size);
    // The header's height counts the colour rows and the mask rows together, so it is twice the
    // image's.
    EXPECT_EQ(le32(ico, e.offset + 8), 2 * e.size);
    EXPECT_EQ(le16(ico, e.offset + 14), 32u);
    EXPECT_EQ(le32(ico, e.offset + 16), 0u);
    // Header, four bytes a pixel, then the mask. For size 16 that is 40 + 1024 + 64 = 1128; for 48
    // a mask row needs 8 bytes, so 40 + 9216 + 384 = 9640.
    EXPECT_EQ(e.bytes, 40 + e.size * e.size * 4 + (e.size + 31) / 32 * 4 * e.size);
  }
}

TEST(BundleIcons, PngFilesHaveTheirSizes) {
  const std::pair<const char*, std::uint32_t> files[] = {
      {"desktop-icons/32x32.png", 32},
      {"desktop-icons/128x128.png", 128},
      {"desktop-icons/128x128@2x.png", 256},
      {"desktop-icons/icon.png", 512},
  };
  for (const auto& [file, size] : files) {
    SCOPED_TRACE(file);
    const auto png = vq::test::read_source_bytes(file);
    // Byte 25 is the last one read below.
    ASSERT_GE(png.size(), 26u);
    ASSERT_TRUE(is_png(png, 0));
    EXPECT_EQ(be32(png, 16), size);
    EXPECT_EQ(be32(png, 20), size);
    EXPECT_EQ(png.at(24), 8);  // 8 bits a channel
    EXPECT_EQ(png.at(25), 6);  // RGBA
  }
}

// The first image decoded here on its own, to compare with what the build converted.
std::vector<std::uint8_t> first_image_rgba(const std::vector<std::uint8_t>& ico) {
  const IcoEntry first = entries(ico).at(0);
  // The header begins with its own length, so adding that to the offset lands on the first pixel.
  const std::size_t pixels = first.offset + le32(ico, first.offset);
  const std::uint32_t n = first.size;
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < n; ++y) {
    // Bitmap rows are stored bottom-up. With n = 16, output row 0 is read from stored row 15, 960
    // bytes into the pixels.
    const std::size_t row = pixels + std::size_t{n - 1 - y} * n * 4;
    for (std::uint32_t x = 0; x < n; ++x) {
      const std::size_t p = row + x * 4;
      // Stored as blue, green, red, alpha; written out as red, green, blue, alpha.
      rgba.insert(rgba.end(), {ico.at(p + 2), ico.at(p + 1), ico.at(p), ico.at(p + 3)});
    }
  }
  return rgba;
}

TEST(DefaultWindowIcon, EqualsTheFirstIconImagePixelByPixel) {
  const vq::shell::Icon& icon = vq::manifest::DEFAULT_WINDOW_ICON;
  ASSERT_EQ(icon.width, 16u);
  ASSERT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
  const auto expected = first_image_rgba(vq::test::read_source_bytes("desktop-icons/icon.ico"));
  ASSERT_EQ(expected.size(), 1024u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Stops at the first difference rather than printing up to 1024 of them. Index 543, for
    // example, is reported as pixel 135, x 7, y 8, channel 3.
    ASSERT_EQ(icon.rgba[i], expected[i])
        << "pixel " << i / 4 << " (x " << i / 4 % 16 << ", y " << i / 64 << ") channel " << i % 4;
  }
}

TEST(DefaultWindowIcon, Has121TransparentPixelsAndAnOpaqueBag) {
  const vq::shell::Icon& icon = vq::manifest::DEFAULT_WINDOW_ICON;
  ASSERT_EQ(icon.rgba.size(), 1024u);
  int transparent = 0;
  // Starts at 3 and steps by 4 to visit just the alpha bytes.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) transparent += icon.rgba[i] == 0;
  EXPECT_EQ(transparent, 121);
  // Rows run top-down: the top row is empty ground, the bag's body is below the middle.
  for (std::size_t x = 0; x < 16; ++x) EXPECT_EQ(icon.rgba[x * 4 + 3], 0) << x;
  EXPECT_EQ(icon.rgba[(8 * 16 + 7) * 4 + 3], 255);
}

}  // namespace
