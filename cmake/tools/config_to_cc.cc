// vq_config_to_cc: checks the application configuration (manifest/app/app.json) and writes a C++
// source defining `const vq::manifest::ConfigData <namespace>::<symbol>` with its values.
//
//   vq_config_to_cc --out FILE --config FILE --include HEADER --namespace NS --symbol NAME
//
// The check is strict: an unknown key, a wrong type, a version that is not a semantic version or
// a window definition (the shell opens no window by itself) stops the build, so nothing in the
// file is silently ignored.
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "manifest/app/semver.h"
#include "tool_io.h"

namespace {

constexpr std::string_view kTool = "vq_config_to_cc";
using nlohmann::json;

struct Failure {
  std::string message;
};

const json& member(const json& object, const char* key) {
  if (!object.contains(key)) throw Failure{std::string("missing key \"") + key + "\""};
  return object.at(key);
}

std::string text(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_string()) throw Failure{std::string("\"") + key + "\" must be a string"};
  return value.get<std::string>();
}

std::string optional_text(const json& object, const char* key) {
  const json& value = member(object, key);
  if (value.is_null()) return "std::nullopt";
  if (!value.is_string()) throw Failure{std::string("\"") + key + "\" must be a string or null"};
  return vq::tools::cxx_literal(value.get<std::string>());
}

void only_keys(const json& object, std::set<std::string> known, const char* where) {
  if (!object.is_object()) throw Failure{std::string(where) + " must be an object"};
  for (const auto& [key, value] : object.items()) {
    if (!known.contains(key)) throw Failure{"unknown key \"" + key + "\" in " + where};
  }
}

std::string generate(const json& config, const std::string& include, const std::string& ns,
                     const std::string& symbol) {
  only_keys(config,
            {"product_name", "version", "identifier", "publisher", "frontend_dist", "dev_url",
             "bundle_icons", "windows", "csp", "with_global_page_api", "plugins", "package"},
            "the configuration");
  const std::string version = text(config, "version");
  if (auto parsed = vq::manifest::parse_semver(version); !parsed) {
    throw Failure{"\"version\": " + parsed.error()};
  }
  const std::string identifier = text(config, "identifier");
  if (identifier.empty()) throw Failure{"\"identifier\" must not be empty"};
  const json& windows = member(config, "windows");
  if (!windows.is_array() || !windows.empty()) {
    throw Failure{"\"windows\" must be an empty list: the program builds its own windows"};
  }
  const json& icons = member(config, "bundle_icons");
  if (!icons.is_array()) throw Failure{"\"bundle_icons\" must be a list"};
  const json& api = member(config, "with_global_page_api");
  if (!api.is_boolean()) throw Failure{"\"with_global_page_api\" must be true or false"};
  const json& plugins = member(config, "plugins");
  if (!plugins.is_object()) throw Failure{"\"plugins\" must be an object"};
  const json& package = member(config, "package");
  only_keys(package, {"authors", "description", "crate_name"}, "\"package\"");

  std::ostringstream cc;
  cc << "#include \"" << include << "\"\n\nnamespace {\n\n";
  if (!icons.empty()) {
    cc << "constexpr std::string_view kBundleIcons[] = {\n";
    for (const json& icon : icons) {
      if (!icon.is_string()) throw Failure{"\"bundle_icons\" must hold strings"};
      cc << "    " << vq::tools::cxx_literal(icon.get<std::string>()) << ",\n";
    }
    cc << "};\n\n";
  }
  if (!plugins.empty()) {
    cc << "constexpr std::pair<std::string_view, std::string_view> kPlugins[] = {\n";
    for (const auto& [name, settings] : plugins.items()) {
      cc << "    {" << vq::tools::cxx_literal(name) << ", "
         << vq::tools::cxx_literal(settings.dump()) << "},\n";
    }
    cc << "};\n\n";
  }
  cc << "}  // namespace\n\nnamespace " << ns << " {\n\nconstinit const ConfigData " << symbol
     << "{\n"
     << "    .product_name = " << optional_text(config, "product_name") << ",\n"
     << "    .version = " << vq::tools::cxx_literal(version) << ",\n"
     << "    .identifier = " << vq::tools::cxx_literal(identifier) << ",\n"
     << "    .publisher = " << optional_text(config, "publisher") << ",\n"
     << "    .frontend_dist = " << vq::tools::cxx_literal(text(config, "frontend_dist")) << ",\n"
     << "    .dev_url = " << optional_text(config, "dev_url") << ",\n"
     << "    .bundle_icons = " << (icons.empty() ? "{}" : "kBundleIcons") << ",\n"
     << "    .csp = " << optional_text(config, "csp") << ",\n"
     << "    .with_global_page_api = " << (api.get<bool>() ? "true" : "false") << ",\n"
     << "    .plugins = " << (plugins.empty() ? "{}" : "kPlugins") << ",\n"
     << "    .authors = " << vq::tools::cxx_literal(text(package, "authors")) << ",\n"
     << "    .description = " << vq::tools::cxx_literal(text(package, "description")) << ",\n"
     << "    .crate_name = " << vq::tools::cxx_literal(text(package, "crate_name")) << ",\n"
     << "};\n\n}  // namespace " << ns << "\n";
  return cc.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, config_path, include, ns, symbol;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string* into = arg == "--out"         ? &out
                        : arg == "--config"    ? &config_path
                        : arg == "--include"   ? &include
                        : arg == "--namespace" ? &ns
                        : arg == "--symbol"    ? &symbol
                                               : nullptr;
    if (!into || i + 1 >= argc) return vq::tools::fail(kTool, "bad argument " + std::string(arg));
    *into = argv[++i];
  }
  if (out.empty() || config_path.empty() || include.empty() || ns.empty() || symbol.empty()) {
    return vq::tools::fail(kTool, "--out, --config, --include, --namespace, --symbol needed");
  }
  std::ifstream in(config_path);
  if (!in) return vq::tools::fail(kTool, "cannot read " + config_path);
  const json config = json::parse(in, nullptr, false);
  if (config.is_discarded()) return vq::tools::fail(kTool, config_path + ": not valid JSON");
  std::string source;
  try {
    source = generate(config, include, ns, symbol);
  } catch (const Failure& failure) {
    return vq::tools::fail(kTool, config_path + ": " + failure.message);
  }
  const std::string header =
      "// Generated by vq_config_to_cc from " + config_path + "; do not edit.\n";
  if (!vq::tools::write_file(out, header + source)) {
    return vq::tools::fail(kTool, "cannot write " + out);
  }
  return 0;
}
