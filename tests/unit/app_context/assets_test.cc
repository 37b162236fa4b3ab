/*
 * Checks the embedded page from source file to served answer. The stub page's size and shape are
 * pinned first, then the table that make_asset_table builds, then lookup_asset, which has to turn
 * the stored Brotli bytes back into the source text. Hand-made tables cover damaged streams, and
 * mime_type_for is tested on its own. The exact sizes tie the tests to dist-stub/index.html, so an
 * edit to that page means new numbers here.
 */
#include "platform/shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "manifest/app/app_context.h"
#include "test_files.h"

namespace {

using vq::shell::AssetTable;
using vq::shell::lookup_asset;

TEST(StubIndexPage, IsTenLinesOf472Bytes) {
  const std::string page = vq::test::read_source("dist-stub/index.html");
  ASSERT_EQ(page.size(), 472u);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 10);
  EXPECT_TRUE(page.ends_with("\n"));
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<!--\n"));
  EXPECT_TRUE(page.ends_with("\n-->\n<html><body></body></html>\n"));
}

// The ASSERTs come first because at() throws on a missing key. 272 is the compressed length of the
// 472-byte page, so it also changes with the encoder settings used to embed it.
TEST(EmbeddedAssets, TableHoldsOnlyTheCompressedIndexPage) {
  const AssetTable table = vq::manifest::make_asset_table();
  ASSERT_EQ(table.files.size(), 1u);
  ASSERT_TRUE(table.files.contains(vq::manifest::stub_index_page_path()));
  EXPECT_EQ(table.files.at("/index.html").size(), 272u);
  EXPECT_TRUE(table.global_csp_hashes.empty());
  EXPECT_TRUE(table.page_csp_hashes.empty());
}

TEST(EmbeddedAssets, IndexPageDecompressesToTheSourceFile) {
  const AssetTable table = vq::manifest::make_asset_table();
  const std::string page = vq::test::read_source("dist-stub/index.html");
  // The app page is asked for as "index.html" (the window URL rule), the scheme handler passes
  // the URL path; both reach the same entry, as does the bare folder.
  for (const char* path : {"/index.html", "index.html", "/", ""}) {
    SCOPED_TRACE(path);
    auto asset = lookup_asset(table, path);
    // Has to be an ASSERT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->bytes, page);
    EXPECT_EQ(asset->mime, "text/html");
  }
}

TEST(EmbeddedAssets, UnknownPathsFindNothing) {
  const AssetTable table = vq::manifest::make_asset_table();
  // Keys match exactly: case counts, doubled or trailing slashes and ".." are not normalised, and
  // a query string is not cut off.
  for (const char* path : {"/missing.js", "/INDEX.HTML", "//index.html", "/index.html/",
                           "/../index.html", "/index.html?x=1"}) {
    EXPECT_FALSE(lookup_asset(table, path).has_value()) << path;
  }
}

// Allocates the encoder's worst-case size, then trims. size goes in as the capacity of out and
// comes back as the number of bytes written. EXPECT is used because ASSERT cannot return from a
// function that has a value to return.
std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, 16, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedAssets, BrokenStreamsAreNotServed) {
  const std::vector<std::uint8_t> good = compress(std::string(100000, 'a') + "end");
  // One byte short, so the stream never reaches its end; the next case is a complete stream with
  // one byte left over. Both must be refused, so a lookup has to end exactly where the input ends.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff};

  AssetTable table;
  table.files.emplace("/good.txt", good);
  table.files.emplace("/truncated.txt", truncated);
  table.files.emplace("/trailing.txt", trailing);
  table.files.emplace("/garbage.txt", garbage);
  table.files.emplace("/empty.txt", std::span<const std::uint8_t>());

  auto served = lookup_asset(table, "/good.txt");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->bytes, std::string(100000, 'a') + "end");  // larger than one output buffer
  EXPECT_EQ(served->mime, "text/plain");
  for (const char* path : {"/truncated.txt", "/trailing.txt", "/garbage.txt", "/empty.txt"}) {
    EXPECT_FALSE(lookup_asset(table, path).has_value()) << path;
  }
}

TEST(MimeType, ChosenByExtension) {
  // The extension is what follows the last dot of the last path segment, compared without case. So
  // archive.tar.gz is judged by "gz", the dot in /dir.js/file does not count, and an unknown,
  // empty or absent extension gives application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/A/PAGE.HTML", "text/html"},
      {"/app.js", "text/javascript"},
      {"/style.css", "text/css"},
      {"/data.json", "application/json"},
      {"/img/logo.png", "image/png"},
      {"/img/logo.svg", "image/svg+xml"},
      {"/favicon.ico", "image/x-icon"},
      {"/engine.wasm", "application/wasm"},
      {"/notes.txt", "text/plain"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) {
    EXPECT_EQ(vq::shell::mime_type_for(path), mime) << path;
  }
}

}  // namespace
