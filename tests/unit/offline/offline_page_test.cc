/*
 * Builds the offline page from a name, an error number and a start address, then checks it both as
 * text and by running its script in Node. The helpers cut elements and the script out of the page,
 * so each check looks at one place only. The hook tests play the engine: they catch the handler
 * that install_error_page_hook registers, call it with failures, and look at what reaches
 * show_html.
 */
#include "src/main/offline_page.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/main/offline_hook.h"
#include "tests/support/node_eval.h"

namespace {

using vq::app::build_offline_page;
using vq::app::escape_html;

// The query holds an ampersand on purpose: it shows whether an address was escaped as HTML where
// it should have stayed as it is.
constexpr char kPanelUrl[] = "https://app.varqo.ir/app/shop-store?standalone=1&sv=1.0.0.12";

std::size_t count_of(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice
  // in "aaa".
  for (auto p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
    ++n;
  return n;
}

// The text between the page's only <script> and its end tag, as the HTML parser would cut it.
std::string script_of(const std::string& page) {
  const auto open = page.find("<script>");
  // The search leaves out the closing ">" because an HTML parser already ends a script at
  // "</script" followed by a blank or a slash. If the start tag is missing, this search begins at
  // npos and finds nothing either.
  const auto close = page.find("</script", open);
  if (open == std::string::npos || close == std::string::npos) return {};
  // 8 is the length of "<script>".
  return page.substr(open + 8, close - open - 8);
}

// Runs the page script against stand-ins for the document and answers what it did.
std::optional<std::string> run_page_script(const std::string& script) {
  // The script is passed as a JSON string, which is also a valid JavaScript literal. The indirect
  // call (0, eval) runs it in the global scope and outside the harness's strict mode, so the
  // page's "var U" becomes globalThis.U and can be read back; a direct eval would keep it local.
  // The click and the timer are then fired by hand, once each, so no real waiting is needed.
  const std::string harness =
      "\"use strict\";\n"
      "const seen = {replaced: [], interval: null, onclick: null};\n"
      "globalThis.location = {replace(u) { seen.replaced.push(u); }};\n"
      "globalThis.document = {getElementById(id) {\n"
      "  if (id !== 'r') throw new Error('unexpected id ' + id);\n"
      "  return {set onclick(f) { seen.onclick = f; }};\n"
      "}};\n"
      "globalThis.setInterval = (f, ms) => { seen.interval = ms; seen.tick = f; };\n"
      "(0, eval)(" +
      nlohmann::json(script).dump() +
      ");\n"
      "seen.onclick();\n"
      "seen.tick();\n"
      "process.stdout.write(JSON.stringify({U: globalThis.U, replaced: seen.replaced,\n"
      "  interval: seen.interval}));\n";
  return vq::test::node_eval(harness);
}

TEST(EscapeHtml, ReplacesTheFourCharactersAmpersandFirst) {
  EXPECT_EQ(escape_html("a < b > c & d \"e\" 'f'"), "a &lt; b &gt; c &amp; d &quot;e&quot; 'f'");
  // Text that already looks escaped is escaped again. The order matters: with the ampersand
  // replaced last, a plain "<" would end up as "&amp;lt;".
  EXPECT_EQ(escape_html("&lt;"), "&amp;lt;");
  EXPECT_EQ(escape_html(""), "");
  EXPECT_EQ(escape_html("وارقو"), "وارقو");
}

TEST(OfflineErrorText, FixedTextThenSignedNumber) {
  EXPECT_EQ(vq::app::offline_error_text(6), "کدِ خطا \u00b7 error 6");
  EXPECT_EQ(vq::app::offline_error_text(12), "کدِ خطا \u00b7 error 12");
  EXPECT_EQ(vq::app::offline_error_text(-3), "کدِ خطا \u00b7 error -3");
}

// The content of the first element that opens with open_tag (the whole start tag), up to its end
// tag; nullopt when there is none.
std::optional<std::string> element(const std::string& page, const std::string& open_tag) {
  const auto open = page.find(open_tag);
  if (open == std::string::npos) return std::nullopt;
  // The tag's name ends at the first blank or ">", so an open_tag of "<p class=\"en\">" looks for
  // "</p>".
  const auto name_end = open_tag.find_first_of(" >");
  const std::string end_tag = "</" + open_tag.substr(1, name_end - 1) + ">";
  const auto from = open + open_tag.size();
  // Takes the nearest end tag, so an element that contains another of the same name would be cut
  // short.
  const auto close = page.find(end_tag, from);
  if (close == std::string::npos) return std::nullopt;
  return page.substr(from, close - from);
}

TEST(OfflinePage, RendersTheNameErrorAndTextsInAnRtlDocument) {
  const std::string page = build_offline_page("فروشگاه <وارقو> & \"co\"", 12, kPanelUrl);
  const std::string name = "فروشگاه &lt;وارقو&gt; &amp; &quot;co&quot;";

  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // "starts with" check.
  EXPECT_EQ(page.rfind("<!doctype html>\n<html lang=\"fa\" dir=\"rtl\">", 0), 0u);
  const auto head = element(page, "<head>");
  ASSERT_TRUE(head.has_value());
  EXPECT_NE(head->find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(head->find("<meta name=\"viewport\""), std::string::npos);
  // element answers an optional, and nullopt never equals a string, so a missing element fails the
  // comparison without being dereferenced.
  EXPECT_EQ(element(*head, "<title>"), name);
  EXPECT_TRUE(element(*head, "<style>").has_value());

  const auto main = element(page, "<main>");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(element(*main, "<h1>"), name);
  EXPECT_EQ(element(*main, "<div style=\"font-size:44px\">"), "\U0001F4E1");
  EXPECT_EQ(element(*main, "<p>"),
            "به کارسازِ وارقو دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
            "می\u200cکوشیم.");
  EXPECT_EQ(element(*main, "<p class=\"en\">"),
            "The Varqo server cannot be reached. Check the internet connection \u2014 we retry "
            "every 10 seconds.");
  EXPECT_EQ(element(*main, "<button id=\"r\">"), "دوباره بکوش \u00b7 Retry");
  EXPECT_EQ(element(*main, "<small>"), "کدِ خطا \u00b7 error 12");
  EXPECT_TRUE(element(*main, "<script>").has_value());
  // The raw name appears nowhere: both places carry the escaped form.
  EXPECT_EQ(page.find("<وارقو>"), std::string::npos);
}

TEST(OfflinePage, ValuesThatLookLikePlaceholdersStayAsGiven) {
  // The values carry the names of other placeholders. Filling the page by repeated replacement
  // over the whole text would expand them again, and the title would then show the error text.
  const std::string page =
      build_offline_page("{{error_text}}", 5, "https://app.varqo.ir/{{display_name}}");
  EXPECT_EQ(element(page, "<title>"), "{{error_text}}");
  EXPECT_EQ(element(page, "<small>"), "کدِ خطا \u00b7 error 5");
  EXPECT_NE(script_of(page).find("\"https://app.varqo.ir/{{display_name}}\""), std::string::npos);
  // Every placeholder of the page is filled.
  EXPECT_EQ(build_offline_page("Varqo", 5, kPanelUrl).find("{{"), std::string::npos);
}

TEST(OfflinePage, PanelAddressKeepsItsAmpersandInTheScript) {
  const std::string page = build_offline_page("Varqo", 13, kPanelUrl);
  // HTML entities are not decoded inside a script, so an "&amp;" here would become part of the
  // address that is requested.
  EXPECT_NE(script_of(page).find(std::string("var U=\"") + kPanelUrl + "\";"), std::string::npos);
  EXPECT_EQ(page.find("&amp;sv="), std::string::npos);
}

TEST(OfflinePage, StartAddressCannotEndTheStringOrTheScript) {
  // Holds what could break out of the script: an end tag, a new script, a quote that would end the
  // string, and a comment opener, which changes how the parser looks for the script's end.
  const std::string start =
      "https://app.varqo.ir/app/x?q=</script><script>alert(1)</script>\"x<!--";
  const std::string page = build_offline_page("Varqo", 7, start);
  // Only the page's own end tag closes the script, and no comment opener reaches the parser.
  EXPECT_EQ(count_of(page, "</script"), 1u);
  EXPECT_EQ(count_of(page, "<!--"), 0u);
  const std::string script = script_of(page);
  EXPECT_NE(script.find("\\u{3c}/script>"), std::string::npos);
  EXPECT_NE(script.find("\\\"x\\u{3c}!--"), std::string::npos);
}

TEST(OfflinePage, ScriptRetriesTheExactStartAddress) {
  // The second address adds a quote, a backslash and U+2028, a line separator that older
  // JavaScript did not accept raw in a string.
  for (const std::string& start :
       {std::string(kPanelUrl), std::string("https://app.varqo.ir/a?b=</script>\"&c=\\'\u2028")}) {
    auto out = run_page_script(script_of(build_offline_page("Varqo", 12, start)));
    ASSERT_TRUE(out.has_value());
    auto seen = nlohmann::json::parse(*out);
    // Compares the value after JavaScript has read it, so any form of escaping passes as long as
    // it gives back the same address.
    EXPECT_EQ(seen["U"], start);
    // Retry and the timer both replace the page with the start address, every 10 s.
    EXPECT_EQ(seen["replaced"], nlohmann::json::array({start, start}));
    EXPECT_EQ(seen["interval"], 10000);
  }
}

TEST(OfflineHook, ShowsAFreshPageForEveryFailure) {
  vq::app::ErrorPageView::LoadFailedHandler handler;
  std::vector<std::pair<std::string, std::string>> shown;
  vq::app::ErrorPageView view;
  // Stands in for the engine: keeps the handler so that the test can raise failures itself, and
  // answers true for a successful registration.
  view.on_load_failed = [&](vq::app::ErrorPageView::LoadFailedHandler h) {
    handler = std::move(h);
    return true;
  };
  view.show_html = [&](const std::string& html, const std::string& uri) {
    shown.emplace_back(html, uri);
  };
  {
    // The handler keeps its own copies of the texts.
    std::string name = "Varqo <x>";
    std::string start = kPanelUrl;
    vq::app::install_error_page_hook(view, name, start);
    name.clear();
    start.clear();
  }
  ASSERT_TRUE(handler);

  // Both strings have been cleared and destroyed by now, so a handler that held references to them
  // could not fill the page.
  handler(12, "https://app.varqo.ir/app/shop-store");
  handler(0, "https://other.example/");
  ASSERT_EQ(shown.size(), 2u);
  // Two addresses are in play: the page is shown under the address that failed, while its script
  // goes back to the start address.
  EXPECT_EQ(shown[0].second, "https://app.varqo.ir/app/shop-store");
  EXPECT_NE(shown[0].first.find("<small>کدِ خطا \u00b7 error 12</small>"), std::string::npos);
  EXPECT_NE(shown[0].first.find("<title>Varqo &lt;x&gt;</title>"), std::string::npos);
  EXPECT_NE(shown[0].first.find(std::string("var U=\"") + kPanelUrl), std::string::npos);
  EXPECT_EQ(shown[1].second, "https://other.example/");
  EXPECT_NE(shown[1].first.find("error 0</small>"), std::string::npos);
}

TEST(OfflineHook, MissingOperationsChangeNothing) {
  int shown = 0;
  // Nothing to register with: the hook gives up, and nothing is ever shown.
  vq::app::ErrorPageView no_register;
  no_register.show_html = [&](const std::string&, const std::string&) { ++shown; };
  vq::app::install_error_page_hook(no_register, "Varqo", kPanelUrl);
  EXPECT_EQ(shown, 0);

  // A failed registration is ignored, and a handler with no way to show a page does nothing,
  // quietly, for failures and cancellations alike.
  int registrations = 0;
  vq::app::ErrorPageView::LoadFailedHandler handler;
  vq::app::ErrorPageView no_show;
  no_show.on_load_failed = [&](vq::app::ErrorPageView::LoadFailedHandler h) {
    ++registrations;
    // Keeps the handler although it answers false, so that the handler can still be called below
    // without a show_html.
    handler = std::move(h);
    return false;
  };
  vq::app::install_error_page_hook(no_show, "Varqo", kPanelUrl);
  EXPECT_EQ(registrations, 1);
  ASSERT_TRUE(handler);
  EXPECT_NO_THROW(handler(12, kPanelUrl));
  EXPECT_NO_THROW(handler(14, kPanelUrl));
  EXPECT_EQ(shown, 0);
}

}  // namespace
