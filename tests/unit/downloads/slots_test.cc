/*
 * Drives the download slot commands through a headless shell and checks both their answers and
 * what they leave on disk. A begin creates or empties the file, chunks append decoded base64 and
 * answer the running byte count, and a cancel deletes the file. The update and tovrin slots are
 * used side by side to show that their folders, progress events and poisoned state are separate.
 * The fixture builds a new sandbox for each of its tests, so they start with empty slots and a
 * temporary folder of their own.
 */
#include "src/downloads/slot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/unit/downloads/sandbox.h"

namespace fs = std::filesystem;
using vq::shell::Json;
using vq::testing::read_file;

namespace {

class SlotsTest : public ::testing::Test {
 protected:
  // Turns a result into one string, so a call that succeeds against expectation shows its JSON in
  // the failed comparison instead of having an absent error read.
  std::string failure(const vq::shell::Result<Json>& r) {
    return r ? "<ok " + r->dump() + ">" : r.error();
  }
  vq::testing::SlotSandbox box;
};

TEST_F(SlotsTest, BeginCreatesAnEmptyFileInTheSlotsPrivateFolder) {
  auto update =
      box.call("varqo_update_begin", {{"filename", "C:\\x\\Setup File.exe"}, {"total", 10}});
  ASSERT_TRUE(update.has_value()) << update.error();
  EXPECT_EQ(update->get<std::string>(), (box.tmp() / "varqo-update" / "SetupFile.exe").string());
  // A null total is accepted, as is leaving it out altogether further down.
  auto tovrin = box.call("varqo_tovrin_begin", {{"filename", "tool.msi"}, {"total", nullptr}});
  ASSERT_TRUE(tovrin.has_value()) << tovrin.error();
  EXPECT_EQ(tovrin->get<std::string>(), (box.tmp() / "varqo-tovrin" / "tool.msi").string());
  for (const char* folder : {"varqo-update", "varqo-tovrin"}) {
    struct stat st {};
    ASSERT_EQ(::stat((box.tmp() / folder).c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits for the
    // comparison.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_EQ(fs::file_size(update->get<std::string>()), 0u);

  // A begin with a name that is there already empties that file.
  std::ofstream(tovrin->get<std::string>()) << "old bytes";
  ASSERT_TRUE(box.call("varqo_tovrin_begin", {{"filename", "tool.msi"}}).has_value());
  EXPECT_EQ(fs::file_size(tovrin->get<std::string>()), 0u);
}

TEST_F(SlotsTest, ChunksAppendAndAnswerTheBytesReceived) {
  auto path = box.call("varqo_tovrin_begin", {{"filename", "a.exe"}})->get<std::string>();
  // QUJD decodes to three bytes and RA== to one, so the answers run 3, 4 and, for the empty chunk,
  // 4 again: the answer is the total since the begin, not the size of the chunk.
  EXPECT_EQ(box.call("varqo_tovrin_chunk", {{"data", "QUJD"}}).value(), Json(3));
  EXPECT_EQ(box.call("varqo_tovrin_chunk", {{"data", "RA=="}}).value(), Json(4));
  EXPECT_EQ(box.call("varqo_tovrin_chunk", {{"data", ""}}).value(), Json(4));
  EXPECT_EQ(read_file(path), "ABCD");

  // A chunk of several megabytes goes to the file in pieces; a bad byte in its last piece takes
  // back what its first pieces wrote.
  std::string bytes(3 * 1024 * 1024 + 1, '\0');
  // i * 7 alone repeats every 256 bytes. Adding i >> 12 shifts the pattern by one at each
  // 4096-byte step, so neighbouring blocks differ and a swapped pair would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 12));
  const std::string text = vq::testing::base64(bytes);
  std::string bad = text;
  // The size is 3 * 1048576 + 1 bytes, so the text ends in two letters and two padding signs, and
  // the third byte from the end is the last one the decoder looks at.
  bad[bad.size() - 3] = '-';  // before the padding, which ends the text
  EXPECT_EQ(failure(box.call("varqo_tovrin_chunk", {{"data", bad}})), "bad base64");
  EXPECT_EQ(read_file(path), "ABCD");
  // The count goes on from 4, so the refused chunk changed neither the file nor the total.
  EXPECT_EQ(box.call("varqo_tovrin_chunk", {{"data", text}}).value(), Json(4 + bytes.size()));
  EXPECT_TRUE(read_file(path) == "ABCD" + bytes);  // not printed: megabytes

  // A second begin moves the slot on; the first file stays as it was.
  auto second = box.call("varqo_tovrin_begin", {{"filename", "b.exe"}})->get<std::string>();
  EXPECT_EQ(box.call("varqo_tovrin_chunk", {{"data", "QQ"}}).value(), Json(1));
  EXPECT_TRUE(read_file(path) == "ABCD" + bytes);
  EXPECT_EQ(read_file(second), "A");
}

TEST_F(SlotsTest, FailuresLeaveTheSlotAsItWas) {
  // These three calls show the order of the checks: with no download begun, well-formed text is
  // answered with the missing download, but malformed text with the base64 error.
  EXPECT_EQ(failure(box.call("varqo_update_chunk", {{"data", "QUJD"}})), "no download in progress");
  EXPECT_EQ(failure(box.call("varqo_update_chunk", {{"data", ""}})), "no download in progress");
  EXPECT_EQ(failure(box.call("varqo_update_chunk", {{"data", "QUJD-"}})), "bad base64");
  EXPECT_EQ(failure(box.call("varqo_update_begin", {{"filename", "..."}})), "bad installer name");
  EXPECT_EQ(failure(box.call("varqo_update_begin", {{"filename", "a.zip"}})),
            "unsupported installer kind");
  EXPECT_FALSE(fs::exists(box.tmp() / "varqo-update"));  // nothing was created for them

  // A negative number, a fraction and a number inside a string are all refused. Only the
  // argument's name is looked for in the error, so the rest of its wording is free to change.
  for (const Json& total : {Json(-1), Json(1.5), Json("3")}) {
    auto r = box.call("varqo_update_begin", {{"filename", "a.exe"}, {"total", total}});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("total"), std::string::npos) << r.error();
  }
  EXPECT_NE(failure(box.call("varqo_update_begin", Json::object())).find("filename"),
            std::string::npos);

  auto path = box.call("varqo_update_begin", {{"filename", "a.exe"}})->get<std::string>();
  ASSERT_TRUE(box.call("varqo_update_chunk", {{"data", "QUJD"}}).has_value());
  EXPECT_EQ(failure(box.call("varqo_update_chunk", {{"data", "QUJD-"}})), "bad base64");

  // A file deleted behind the slot's back is not made anew, and the count stays.
  fs::remove(path);
  EXPECT_EQ(failure(box.call("varqo_update_chunk", {{"data", "QUJD"}})),
            "No such file or directory");
  EXPECT_FALSE(fs::exists(path));
  std::ofstream(path).close();
  // The file was put back empty by hand, yet the answer is 3: the count is kept by the slot and
  // not taken from the file's size, and the two failed chunks did not add to it.
  EXPECT_EQ(box.call("varqo_update_chunk", {{"data", ""}}).value(), Json(3));
}

TEST_F(SlotsTest, CancelEmptiesTheCatalogueSlotAndDeletesItsFile) {
  // Cancelling an empty slot succeeds with null, both before a download and after one was
  // cancelled, so a caller need not know whether one is running.
  EXPECT_EQ(box.call("varqo_tovrin_cancel").value(), Json(nullptr));
  auto path = box.call("varqo_tovrin_begin", {{"filename", "a.deb"}})->get<std::string>();
  ASSERT_TRUE(box.call("varqo_tovrin_chunk", {{"data", "QUJD"}}).has_value());
  EXPECT_EQ(box.call("varqo_tovrin_cancel").value(), Json(nullptr));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(failure(box.call("varqo_tovrin_chunk", {{"data", "QUJD"}})), "no download in progress");
  EXPECT_EQ(box.call("varqo_tovrin_cancel").value(), Json(nullptr));
}

TEST_F(SlotsTest, OneProgressEventPerSuccessfulUpdateChunk) {
  ASSERT_TRUE(box.call("varqo_update_begin", {{"filename", "a.exe"}, {"total", 6}}).has_value());
  ASSERT_TRUE(box.call("varqo_update_chunk", {{"data", "QUJD"}}).has_value());
  (void)box.call("varqo_update_chunk", {{"data", "!"}});  // fails: no event
  ASSERT_TRUE(box.call("varqo_update_chunk", {{"data", "QUJDRA"}}).has_value());
  ASSERT_TRUE(box.call("varqo_update_begin", {{"filename", "b.exe"}}).has_value());
  ASSERT_TRUE(box.call("varqo_update_chunk", {{"data", "QQ"}}).has_value());
  // Catalogue chunks send none.
  ASSERT_TRUE(box.call("varqo_tovrin_begin", {{"filename", "c.exe"}, {"total", 3}}).has_value());
  ASSERT_TRUE(box.call("varqo_tovrin_chunk", {{"data", "QUJD"}}).has_value());

  const auto scripts = box.page_events();
  ASSERT_EQ(scripts.size(), 3u);
  // The payloads follow the chunks that succeeded: 3 of 6 bytes is 50 percent, 3 + 4 = 7 of 6 is
  // capped at 100, and the second begin gave no total, which is reported as total 0 and percent
  // -1.
  const char* payloads[] = {"{\"received\":3,\"total\":6,\"percent\":50}",
                            "{\"received\":7,\"total\":6,\"percent\":100}",
                            "{\"received\":1,\"total\":0,\"percent\":-1}"};
  for (int i = 0; i < 3; ++i) {
    // The brace after the payload is part of the searched text, so a further field behind the
    // payload would fail the match.
    EXPECT_NE(scripts[i].find("\"event\":\"varqo://update-progress\",\"payload\":" +
                              std::string(payloads[i]) + "}"),
              std::string::npos)
        << scripts[i];
  }
}

TEST(UpdatePercent, RoundsHalvesUpAndCapsAt100) {
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  };
  // 1 of 200 is 0.5 percent and becomes 1, 1 of 8 is 12.5 and becomes 13, and 199 of 200 is 99.5
  // and becomes 100. A total of 0 gives -1. The last case has a received count that would overflow
  // 64 bits when multiplied by 100, and it must still end at the cap.
  const Case cases[] = {{0, 0, -1},      {5, 0, -1},  {1, 3, 33}, {2, 3, 67}, {1, 200, 1},
                        {199, 200, 100}, {3, 2, 100}, {0, 7, 0},  {1, 8, 13}, {UINT64_MAX, 1, 100}};
  for (const auto& c : cases)
    EXPECT_EQ(vq::app::update_percent(c.received, c.total), c.percent)
        << c.received << " of " << c.total;
  // The largest 64-bit count has to be printed digit for digit; a detour through double would
  // round it.
  EXPECT_EQ(vq::app::progress_payload({18446744073709551615ull, 1, -1}),
            "{\"received\":18446744073709551615,\"total\":1,\"percent\":-1}");
}

TEST_F(SlotsTest, AHolderThatFailsWhileHoldingTheLockPoisonsThatSlotOnly) {
  auto* update = box.app().state<vq::app::UpdateSlot>();
  ASSERT_NE(update, nullptr);
  try {
    // The lock is taken inside the try block, so the throw destroys it during unwinding, and that
    // leaves the slot poisoned. Later calls then answer with an error at once.
    auto held = update->slot.lock();
    ASSERT_TRUE(held.has_value());
    throw std::runtime_error("a holder fails half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(failure(box.call("varqo_update_begin", {{"filename", "a.exe"}})), "state poisoned");
  EXPECT_EQ(failure(box.call("varqo_update_chunk", {{"data", ""}})), "state poisoned");
  EXPECT_EQ(failure(box.call("varqo_update_install")), "state poisoned");
  ASSERT_TRUE(box.call("varqo_tovrin_begin", {{"filename", "a.exe"}}).has_value());
  EXPECT_EQ(box.call("varqo_tovrin_chunk", {{"data", "QUJD"}}).value(), Json(3));
}

TEST_F(SlotsTest, AFolderThatIsNotPrivatelyOursIsRefused) {
  fs::path elsewhere = box.tmp() / "elsewhere";
  fs::create_directory(elsewhere);
  // The link sits where the slot's folder belongs. A begin that followed it would create its file
  // in the other folder, which is why that folder must still be empty afterwards.
  fs::create_directory_symlink(elsewhere, box.tmp() / "varqo-update");
  auto r = box.call("varqo_update_begin", {{"filename", "a.exe"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("symbolic link"), std::string::npos) << r.error();
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // Our own folder that others may enter is narrowed to us.
  fs::create_directory(box.tmp() / "varqo-tovrin");
  fs::permissions(box.tmp() / "varqo-tovrin", fs::perms(0755));
  ASSERT_TRUE(box.call("varqo_tovrin_begin", {{"filename", "a.exe"}}).has_value());
  EXPECT_EQ(fs::status(box.tmp() / "varqo-tovrin").permissions(), fs::perms(0700));

  // The skip returns from the test here, so the checks above run for every user and only the
  // change of owner is left to root.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  // This removes the symbolic link itself, not the folder it points to, and makes room for a real
  // one.
  fs::remove(box.tmp() / "varqo-update");
  fs::create_directory(box.tmp() / "varqo-update");
  ASSERT_EQ(::chown((box.tmp() / "varqo-update").c_str(), 65534, 65534), 0);
  r = box.call("varqo_update_begin", {{"filename", "a.exe"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("belongs to another user"), std::string::npos) << r.error();
}

}  // namespace
