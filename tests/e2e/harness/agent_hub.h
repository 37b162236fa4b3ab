// The test side of the page agent (agent/agent.js): every document that the program loads
// reports here, and documents on the fake platform's origins take scripts to run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vq::e2e {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One document, as its agent reported it.
struct Agent {
  std::string id;
  std::uint64_t serial = 0;     // order of first contact, from 1
  Json facts = Json::object();  // the latest "start"/"dom"/"load"/"hello" facts, merged
  Json probe = Json::object();  // the window queries of the "probe" stage, once they came
  bool two_way = false;         // polls for scripts
  Clock::time_point last_poll{};

  std::string href() const { return facts.value("href", std::string()); }
  std::string stage() const { return facts.value("stage", std::string()); }
};

// Outcome of a script run in a page: the value it returned, or the text it failed with.
struct EvalResult {
  bool ok = false;
  Json value;
  std::string error;
  bool answered = false;  // false: the page never answered (gone, or the deadline passed)
};

class AgentHub {
 public:
  // ---- called by the fake servers' threads
  void on_facts(const Json& facts);
  void on_hello(const Json& facts);
  // A script for the agent, waiting up to `wait` for one; nothing when none is queued.
  std::optional<Json> next_for(const std::string& id, milliseconds wait);
  void on_result(const Json& result);

  // ---- called by tests
  // The first agent (in order of first contact) with serial > after for which pred holds.
  std::optional<Agent> wait_for(const std::function<bool(const Agent&)>& pred, milliseconds timeout,
                                std::uint64_t after = 0);
  // A two-way agent whose document's address satisfies pred.
  std::optional<Agent> wait_for_page(const std::function<bool(const std::string&)>& href_pred,
                                     milliseconds timeout, std::uint64_t after = 0);
  // Runs `code` as the body of an async function in the agent's page and waits for its answer.
  EvalResult eval(const std::string& id, const std::string& code,
                  milliseconds timeout = std::chrono::seconds(20));
  std::vector<Agent> agents() const;
  std::uint64_t last_serial() const;
  // The agent still polls (its document lives).
  bool alive(const std::string& id, milliseconds within = std::chrono::seconds(3)) const;

 private:
  Agent& touch(const std::string& id);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Agent> agents_;
  std::uint64_t next_serial_ = 1;
  std::uint64_t next_seq_ = 1;
  std::map<std::string, std::deque<Json>> queued_;
  std::map<std::uint64_t, Json> results_;
};

// A script text for eval: the JSON form of a value, usable as a JavaScript literal.
std::string js(const Json& value);

}  // namespace vq::e2e
