#include "src/main/tts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// One run of a fake program: whether its standard output and error were the null device, and
// its arguments.
struct ProgramRun {
  bool out_null = false;
  bool err_null = false;
  std::vector<std::string> args;
};

// Fields are separated by U+001F and runs end with U+001E; each run is written with one write,
// so that runs of concurrent processes do not interleave.
constexpr char kRecorder[] =
    "if [ /proc/self/fd/1 -ef /dev/null ]; then rec=null; else rec=other; fi\n"
    "if [ /proc/self/fd/2 -ef /dev/null ]; then rec=\"$rec\x1fnull\"; else rec=\"$rec\x1fother\"; "
    "fi\n"
    "for a in \"$@\"; do rec=\"$rec\x1f$a\"; done\n"
    "printf '%s\\036' \"$rec\" >> ";

class TtsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_ / "bin";
    fs::create_directory(bin_);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    // Only the test's own programs can be found, and the shell builtins are all they use.
    ::setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  void write_program(const std::string& name, const std::string& body) {
    const fs::path p = bin_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
  }
  // A "which" that finds a program when it lies in the test's folder, or one that always does.
  void install_which(bool always_finds = false) {
    std::string body = std::string(kRecorder) + "'" + (dir_ / "which.log").string() + "'\n";
    body += always_finds ? "exit 0\n" : "[ -x \"${0%/*}/$1\" ]\n";
    write_program("which", body);
  }
  void install_spd_say() {
    write_program("spd-say",
                  std::string(kRecorder) + "'" + (dir_ / "spd-say.log").string() + "'\n");
  }

  std::vector<ProgramRun> runs_of(const std::string& log) const {
    std::ifstream in(dir_ / log, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<ProgramRun> runs;
    std::string rec;
    std::istringstream all(ss.str());
    while (std::getline(all, rec, '\x1e')) {
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (;;) {
        std::size_t sep = rec.find('\x1f', start);
        fields.push_back(rec.substr(start, sep - start));
        if (sep == std::string::npos) break;
        start = sep + 1;
      }
      ProgramRun run;
      run.out_null = fields[0] == "null";
      run.err_null = fields.size() > 1 && fields[1] == "null";
      run.args.assign(fields.begin() + std::min<std::size_t>(2, fields.size()), fields.end());
      runs.push_back(run);
    }
    return runs;
  }
  std::vector<ProgramRun> speech_runs() const { return runs_of("spd-say.log"); }

  // The speaking process is not waited for, so its run shows up a moment after tts_speak.
  std::vector<ProgramRun> wait_for_speech_runs(std::size_t n) const {
    for (int i = 0; i < 2000 && speech_runs().size() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return speech_runs();
  }

  vq::test::TempDir dir_{"vq-tts-test"};
  fs::path bin_;
  std::string saved_path_;
};

using Args = std::vector<std::string>;

TEST_F(TtsTest, WithoutSpeechProgramSpeakFailsAndStopDoesNothing) {
  // No "which" at all, then a "which" that does not find "spd-say".
  for (bool with_which : {false, true}) {
    if (with_which) install_which();
    for (const char* text : {"", "سلام"}) {
      auto r = vq::app::tts_speak(text, std::nullopt, 1.0f);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), "no tts backend");
    }
    vq::app::tts_stop();
    EXPECT_FALSE(vq::app::find_spd_say().has_value());
  }
  EXPECT_TRUE(speech_runs().empty());
}

TEST_F(TtsTest, WhichIsAskedForTheSpeechProgramQuietly) {
  install_which();
  install_spd_say();
  EXPECT_EQ(vq::app::find_spd_say(), "spd-say");
  auto which = runs_of("which.log");
  ASSERT_EQ(which.size(), 1u);
  EXPECT_EQ(which[0].args, Args({"spd-say"}));
  EXPECT_TRUE(which[0].out_null);
  EXPECT_TRUE(which[0].err_null);
}

TEST_F(TtsTest, SpeakCancelsThenSpeaksWithRateLanguageAndMarker) {
  install_which();
  install_spd_say();
  ASSERT_TRUE(vq::app::tts_speak("سلام دنیا", std::string("fa-IR"), 1.0f).has_value());
  // The cancel run was waited for, so it is recorded by the time tts_speak answers.
  ASSERT_GE(speech_runs().size(), 1u);
  auto runs = wait_for_speech_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args, Args({"-C"}));
  EXPECT_EQ(runs[1].args, Args({"-r", "0", "-l", "fa", "--", "سلام دنیا"}));
  for (const auto& run : runs) {
    EXPECT_TRUE(run.out_null);
    EXPECT_TRUE(run.err_null);
  }
}

TEST_F(TtsTest, RateArgument) {
  const std::pair<float, int> cases[] = {
      {1.0f, 0},   {0.5f, -50},  {1.5f, 50},    {2.0f, 100},   {2.5f, 100}, {0.1f, -90},
      {0.0f, -90}, {-1.0f, -90}, {0.755f, -25}, {0.425f, -58}, {1.005f, 0},
  };
  for (auto [rate, expected] : cases)
    EXPECT_EQ(vq::app::speech_rate_argument(rate), expected) << "rate " << rate;

  // The same arithmetic reaches the speech program.
  install_which();
  install_spd_say();
  ASSERT_TRUE(vq::app::tts_speak("x", std::nullopt, 0.425f).has_value());
  ASSERT_TRUE(vq::app::tts_speak("y", std::nullopt, 2.0f).has_value());
  auto runs = wait_for_speech_runs(4);
  std::vector<Args> spoken;
  for (const auto& run : runs)
    if (run.args != Args({"-C"})) spoken.push_back(run.args);
  ASSERT_EQ(spoken.size(), 2u);
  EXPECT_EQ(spoken[0], Args({"-r", "-58", "--", "x"}));
  EXPECT_EQ(spoken[1], Args({"-r", "100", "--", "y"}));
}

TEST_F(TtsTest, LanguagePart) {
  install_which();
  install_spd_say();
  const std::pair<std::optional<std::string>, Args> cases[] = {
      {"fa-IR", {"-l", "fa"}}, {"en_US", {"-l", "en"}}, {"ar", {"-l", "ar"}},
      {"-x", {"-l", ""}},      {"", {"-l", ""}},        {std::nullopt, {}},
  };
  std::size_t expected_runs = 0;
  for (const auto& [lang, lang_args] : cases) {
    ASSERT_TRUE(vq::app::tts_speak("t", lang, 1.0f).has_value());
    expected_runs += 2;
    auto runs = wait_for_speech_runs(expected_runs);
    ASSERT_EQ(runs.size(), expected_runs);
    Args expected = {"-r", "0"};
    expected.insert(expected.end(), lang_args.begin(), lang_args.end());
    expected.insert(expected.end(), {"--", "t"});
    EXPECT_EQ(runs.back().args, expected) << "lang " << lang.value_or("(absent)");
  }
  EXPECT_EQ(vq::app::speech_language("zh_Hant-TW"), "zh");
}

TEST_F(TtsTest, TextIsCutToFourHundredCharactersNotBytes) {
  install_which();
  install_spd_say();
  std::string letters;
  for (int i = 0; i < 1000; ++i) letters += (i % 2 == 0) ? "س" : "ب";
  ASSERT_TRUE(vq::app::tts_speak(letters, std::nullopt, 1.0f).has_value());
  auto runs = wait_for_speech_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  const std::string& spoken = runs[1].args.back();
  EXPECT_EQ(spoken.size(), 800u);
  EXPECT_EQ(spoken, letters.substr(0, 800));
}

TEST_F(TtsTest, NulCharactersAreDroppedBeforeTheOtherRules) {
  install_which();
  install_spd_say();
  using namespace std::string_literals;
  // NULs only: blank once they are gone, so nothing is cancelled or spoken.
  ASSERT_TRUE(vq::app::tts_speak("\0 \0"s, std::nullopt, 1.0f).has_value());
  EXPECT_TRUE(speech_runs().empty());

  // The whole text reaches the program, and the NULs do not count towards the 400 characters.
  std::string text = "\0"s + std::string(399, 'a') + "\0b\0c"s;
  ASSERT_TRUE(vq::app::tts_speak(text, std::nullopt, 1.0f).has_value());
  auto runs = wait_for_speech_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].args.back(), std::string(399, 'a') + "b");
}

TEST_F(TtsTest, BlankTextSpeaksAndCancelsNothing) {
  install_which();
  install_spd_say();
  // 400 characters of Unicode white space (space, tab, line feed, no-break space, ideographic
  // space), then words beyond the cut.
  std::string text;
  const char* blanks[] = {" ", "\t", "\n", "\u00a0", "\u3000"};
  for (int i = 0; i < 400; ++i) text += blanks[i % 5];
  text += "words after the blanks";
  ASSERT_TRUE(vq::app::tts_speak(text, std::string("fa"), 1.0f).has_value());
  EXPECT_TRUE(speech_runs().empty());

  // A later call is the first to reach the speech program.
  ASSERT_TRUE(vq::app::tts_speak("z", std::nullopt, 1.0f).has_value());
  auto runs = wait_for_speech_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args, Args({"-C"}));
  EXPECT_EQ(runs[1].args.back(), "z");
}

TEST_F(TtsTest, TextReachesTheProgramUntrimmedAndNeverAsAnOption) {
  install_which();
  install_spd_say();
  ASSERT_TRUE(vq::app::tts_speak("  -r 5 --help ", std::nullopt, 1.0f).has_value());
  auto runs = wait_for_speech_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].args, Args({"-r", "0", "--", "  -r 5 --help "}));
}

TEST_F(TtsTest, SecondSpeakCancelsTheFirstBeforeSpeaking) {
  install_which();
  install_spd_say();
  ASSERT_TRUE(vq::app::tts_speak("one", std::nullopt, 1.0f).has_value());
  ASSERT_TRUE(vq::app::tts_speak("two", std::nullopt, 1.0f).has_value());
  auto runs = wait_for_speech_runs(4);
  ASSERT_EQ(runs.size(), 4u);
  int cancels_before_two = 0;
  bool saw_one = false, saw_two = false;
  for (const auto& run : runs) {
    if (run.args == Args({"-C"}) && !saw_two) ++cancels_before_two;
    if (run.args.back() == "one") saw_one = true;
    if (run.args.back() == "two") saw_two = true;
  }
  EXPECT_TRUE(saw_one);
  EXPECT_TRUE(saw_two);
  EXPECT_EQ(cancels_before_two, 2);
}

TEST_F(TtsTest, SpeechProgramThatCannotStartGivesTheOperatingSystemText) {
  install_which(/*always_finds=*/true);  // claims "spd-say" exists, but it does not
  auto r = vq::app::tts_speak("hello", std::nullopt, 1.0f);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::strerror(ENOENT));
}

TEST_F(TtsTest, StopCancelsAndWaits) {
  install_which();
  install_spd_say();
  vq::app::tts_stop();
  auto runs = speech_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, Args({"-C"}));
  EXPECT_TRUE(runs[0].out_null);
}

// The only test that calls tts_available: its cache lives as long as the process.
TEST_F(TtsTest, AvailabilityIsProbedOnceWhileSpeakAndStopProbeEveryTime) {
  install_which();
  EXPECT_FALSE(vq::app::tts_available());
  EXPECT_EQ(runs_of("which.log").size(), 1u);

  install_spd_say();
  EXPECT_FALSE(vq::app::tts_available());
  EXPECT_EQ(runs_of("which.log").size(), 1u) << "the answer comes from the cache";
  ASSERT_TRUE(vq::app::tts_speak("now", std::nullopt, 1.0f).has_value());
  vq::app::tts_stop();
  EXPECT_EQ(runs_of("which.log").size(), 3u);
  EXPECT_GE(wait_for_speech_runs(3).size(), 3u);
  EXPECT_FALSE(vq::app::tts_available());
}

}  // namespace
