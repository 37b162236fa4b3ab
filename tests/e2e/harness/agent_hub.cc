/*
 * Passes scripts from test threads to pages and brings the answers back, all under one mutex and
 * one condition variable. A page's first report creates its agent entry; from then on its polls
 * through next_for take queued scripts, and on_result files each answer under the sequence number
 * eval gave the script. eval and wait_for sleep on the shared condition and recheck their own
 * state at each wake, so a change they wait for has to be followed by notify_all.
 */
#include "tests/e2e/harness/agent_hub.h"

#include <algorithm>

namespace vq::e2e {

// The caller must hold mutex_. Serials are handed out here only, so they follow first contact, not
// the map's order by id.
Agent& AgentHub::touch(const std::string& id) {
  auto [it, fresh] = agents_.try_emplace(id);
  if (fresh) {
    it->second.id = id;
    it->second.serial = next_serial_++;
  }
  return it->second;
}

void AgentHub::on_facts(const Json& facts) {
  if (!facts.is_object() || !facts.contains("id") || !facts["id"].is_string()) return;
  std::lock_guard lock(mutex_);
  Agent& a = touch(facts["id"].get<std::string>());
  if (facts.value("stage", std::string()) == "probe") {
    a.probe = facts.value("results", Json::object());
  } else {
    // A later stage knows more (the title and the headings exist only once the body does);
    // the hello of the command channel may arrive after it and must not undo it.
    static const std::vector<std::string> kOrder = {"start", "hello", "dom", "load"};
    // A stage outside the list ranks 4, above "load", and so replaces whatever is stored. A
    // "hello" (1) after "load" (3) is ignored.
    auto rank = [](const std::string& s) {
      auto it = std::find(kOrder.begin(), kOrder.end(), s);
      return it - kOrder.begin();
    };
    if (a.facts.empty() || rank(facts.value("stage", "")) >= rank(a.stage())) a.facts = facts;
  }
  changed_.notify_all();
}

void AgentHub::on_hello(const Json& facts) {
  if (!facts.is_object() || !facts.contains("id") || !facts["id"].is_string()) return;
  // Must come before the lock: on_facts takes the same non-recursive mutex itself and would
  // deadlock.
  on_facts(facts);
  std::lock_guard lock(mutex_);
  Agent& a = touch(facts["id"].get<std::string>());
  a.two_way = true;
  a.last_poll = Clock::now();
  changed_.notify_all();
}

std::optional<Json> AgentHub::next_for(const std::string& id, milliseconds wait) {
  std::unique_lock lock(mutex_);
  auto it = agents_.find(id);
  // Polling does not register an agent; an id that has never reported gets nothing, without
  // waiting.
  if (it == agents_.end()) return std::nullopt;
  it->second.two_way = true;
  it->second.last_poll = Clock::now();
  changed_.notify_all();
  const auto deadline = Clock::now() + wait;
  while (queued_[id].empty()) {
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
  // Stamped again after the wait, since alive measures from the last stamp and the poll may have
  // slept for all of `wait`.
  agents_[id].last_poll = Clock::now();
  if (queued_[id].empty()) return std::nullopt;
  Json cmd = std::move(queued_[id].front());
  queued_[id].pop_front();
  return cmd;
}

void AgentHub::on_result(const Json& result) {
  if (!result.is_object() || !result.contains("seq") || !result["seq"].is_number_unsigned()) return;
  std::lock_guard lock(mutex_);
  results_[result["seq"].get<std::uint64_t>()] = result;
  changed_.notify_all();
}

// pred runs with mutex_ held, so it must not call back into the hub. The agent returned is a copy
// and does not follow later reports.
std::optional<Agent> AgentHub::wait_for(const std::function<bool(const Agent&)>& pred,
                                        milliseconds timeout, std::uint64_t after) {
  std::unique_lock lock(mutex_);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const Agent* best = nullptr;
    for (const auto& [id, a] : agents_) {
      if (a.serial > after && pred(a) && (!best || a.serial < best->serial)) best = &a;
    }
    if (best) return *best;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: a matching report may have come in just as the deadline passed.
      for (const auto& [id, a] : agents_) {
        if (a.serial > after && pred(a) && (!best || a.serial < best->serial)) best = &a;
      }
      if (best) return *best;
      return std::nullopt;
    }
  }
}

std::optional<Agent> AgentHub::wait_for_page(
    const std::function<bool(const std::string&)>& href_pred, milliseconds timeout,
    std::uint64_t after) {
  return wait_for([&](const Agent& a) { return a.two_way && href_pred(a.href()); }, timeout, after);
}

EvalResult AgentHub::eval(const std::string& id, const std::string& code, milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const std::uint64_t seq = next_seq_++;
  queued_[id].push_back(Json{{"seq", seq}, {"code", code}});
  changed_.notify_all();
  const auto deadline = Clock::now() + timeout;
  while (!results_.count(seq)) {
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
  EvalResult out;
  auto it = results_.find(seq);
  // A script already taken may still run; its late answer is stored under a number that is not
  // given out again, so no other eval can receive it.
  if (it == results_.end()) {
    // Not taken or not answered: make sure a page that comes back later does not run it.
    auto& q = queued_[id];
    std::erase_if(q, [seq](const Json& c) { return c["seq"].get<std::uint64_t>() == seq; });
    out.error = "no answer from the page";
    return out;
  }
  const Json& r = it->second;
  out.answered = true;
  out.ok = r.value("ok", false);
  if (out.ok)
    out.value = r.contains("value") ? r["value"] : Json();
  else
    out.error = r.value("error", std::string());
  return out;
}

std::vector<Agent> AgentHub::agents() const {
  std::lock_guard lock(mutex_);
  std::vector<Agent> out;
  for (const auto& [id, a] : agents_) out.push_back(a);
  std::sort(out.begin(), out.end(),
            [](const Agent& x, const Agent& y) { return x.serial < y.serial; });
  return out;
}

// Zero before any contact. Taken before a navigation and passed as `after`, it skips known
// documents: with 3 so far, only serial 4 and up match.
std::uint64_t AgentHub::last_serial() const {
  std::lock_guard lock(mutex_);
  return next_serial_ - 1;
}

bool AgentHub::alive(const std::string& id, milliseconds within) const {
  std::lock_guard lock(mutex_);
  auto it = agents_.find(id);
  return it != agents_.end() && it->second.two_way && Clock::now() - it->second.last_poll < within;
}

std::string js(const Json& value) { return value.dump(); }

}  // namespace vq::e2e
