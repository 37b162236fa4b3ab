// The shell's value and error types: JSON values as pages send and receive them, and results that
// carry a short error text instead of throwing.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace vq::shell {

using Json = nlohmann::json;
template <class T>
using Result = std::expected<T, std::string>;

}  // namespace vq::shell
