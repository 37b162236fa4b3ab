#pragma once

// Reads the URL Standard's urltestdata.json: used by the conformance test and the benchmark.

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vq::url::testdata {

struct Case {
  std::string input;
  std::optional<std::string> base;
  nlohmann::json expected;
};

inline std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline int hex4(const std::string& s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char c = s[k];
    v *= 16;
    if (c >= '0' && c <= '9') {
      v += c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v += c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v += c - 'A' + 10;
    } else {
      return -1;
    }
  }
  return v;
}

// Some inputs hold lone surrogates ("\uD800"). The engine hands URLs over as UTF-8, where each
// lone surrogate has become U+FFFD; the JSON reader rejects them, so replace them first.
inline std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    if (text[i + 1] != 'u') {  // any other escape, "\\" included, is copied whole
      out.append(text, i, 2);
      ++i;
      continue;
    }
    const int unit = hex4(text, i + 2);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && text.compare(i + 6, 2, "\\u") == 0) {
      const int next = hex4(text, i + 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);  // a valid pair
        i += 11;
        continue;
      }
    }
    if (high || low) {
      out.append("\\uFFFD");
    } else {
      out.append(text, i, 6);
    }
    i += 5;
  }
  return out;
}

// The cases of the file at `path`, comments left out; empty when it cannot be read.
inline std::vector<Case> load(const char* path) {
  const nlohmann::json data = nlohmann::json::parse(replace_lone_surrogates(read_file(path)),
                                                    nullptr, /*allow_exceptions=*/false);
  std::vector<Case> cases;
  if (!data.is_array()) return cases;
  for (const nlohmann::json& entry : data) {
    if (!entry.is_object() || !entry.contains("input") || !entry.at("input").is_string()) {
      continue;
    }
    Case c;
    c.input = entry.at("input").get<std::string>();
    if (entry.contains("base") && entry.at("base").is_string()) {
      c.base = entry.at("base").get<std::string>();
    }
    c.expected = entry;
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace vq::url::testdata
