// SPDX-License-Identifier: MIT
// The test's clock and its watchdog. Each test has the time CTest gives it
// (KORVAST_TEST_TIMEOUT_S, its TIMEOUT); every wait of the harness ends by
// the end of the test's waits, well before that, so that the deadlines of
// one test add up to less than its limit however many stages it has. A
// failure brings the stages the test reached and every thread's stack of
// the games still running; should the test still run shortly before its
// limit (a call that never returns), the watchdog prints the stages and
// every thread's stack of the games and of the test itself, ends every
// process the harness started, and ends the test as failed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {

using steady = std::chrono::steady_clock;

#define DEFAULT_TIMEOUT_S 300 // a test run by hand, outside CTest
#define STAGES_KEPT 16        // the last stages a report shows
#define WATCH_EVERY_MS 100    // how often the watchdog looks at the clock and the X requests
#define GDB_SECONDS_MAX 20    // the longest one process's stacks may take at a failure
#define LAST_WORDS_MS 3000    // what the watchdog keeps for its last lines before CTest's limit

namespace {

// One thing the harness waits on from the X server, and until when.
struct x_request_watch {
  pid_t server;
  std::string what;
  steady::time_point until;
  bool fired;
};

// What the watchdog knows of the test under way.
struct test_state {
  std::mutex mutex;
  std::condition_variable changed;
  std::string name = "(no test yet)";
  steady::time_point began = steady::now();
  bool running = false;
  bool failure_reported = false;
  std::deque<std::pair<std::string, int>> stages; // each with how many times in a row it came
  std::map<pid_t, std::string> processes;   // started by the harness, still running
  std::map<int, x_request_watch> requests;  // by ticket
  int next_ticket = 1;
  std::thread watcher;
};

test_state &state() {
  static test_state *the_state = new test_state; // never destroyed: threads may use it at exit
  return *the_state;
}

std::atomic<bool> ending{false};

int timeout_seconds() {
  const char *given = getenv("KORVAST_TEST_TIMEOUT_S");
  int seconds = given != nullptr ? atoi(given) : 0;
  return seconds > 0 ? seconds : DEFAULT_TIMEOUT_S;
}

// How long before CTest's limit the watchdog acts: time enough to read the
// stacks of a game and of the test on a loaded machine.
std::chrono::milliseconds watchdog_margin() {
  return std::chrono::milliseconds(std::clamp(timeout_seconds() * 1000 / 6, 20000, 50000));
}

steady::time_point watchdog_moment(const test_state &s) {
  return s.began + std::chrono::seconds(timeout_seconds()) - watchdog_margin();
}

steady::time_point waits_end(const test_state &s) {
  return s.began + std::chrono::seconds(timeout_seconds()) - 2 * watchdog_margin();
}

double seconds_between(steady::time_point from, steady::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The stages reached, one a line, with the second of the test each began.
std::string stage_report(const test_state &s) {
  std::string text = "stages reached by " + s.name + " (the last is the one under way):\n";
  for (const auto &[line, times] : s.stages)
    text += "  " + line + (times > 1 ? " (" + std::to_string(times) + " times in a row)" : "") + "\n";
  return text;
}

#define STAGE_TIME_WIDTH 10 // "%6.1f s  " before each stage

// Adds a stage, or counts it again when it is the last one; the state is held.
void add_stage(test_state &s, const std::string &what) {
  if (!s.stages.empty() && s.stages.back().first.compare(STAGE_TIME_WIDTH, std::string::npos, what) == 0) {
    s.stages.back().second += 1;
    return;
  }
  char at[32];
  snprintf(at, sizeof at, "%6.1f s  ", seconds_between(s.began, steady::now()));
  s.stages.push_back({std::string(at).substr(0, STAGE_TIME_WIDTH) + what, 1});
  while (s.stages.size() > STAGES_KEPT) s.stages.pop_front();
}

// Writes text on standard output, where the test framework writes, at once.
void say(const std::string &text) {
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

// Every process the harness started that still runs, with its name.
std::map<pid_t, std::string> processes_now() {
  test_state &s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  return s.processes;
}

// The stacks of the games among `processes`, each within `seconds`.
std::string game_stacks(const std::map<pid_t, std::string> &processes, int seconds) {
  std::string text;
  for (const auto &[pid, what] : processes)
    if (what.rfind("the game", 0) == 0)
      text += "--- every thread of " + what + " (pid " + std::to_string(pid) + "):\n" + stacks_of(pid, seconds * 1000);
  return text;
}

// Prints why the test cannot go on, the stages and every stack, ends every
// process the harness started, and ends the test as failed.
[[noreturn]] void end_test(const std::string &why) {
  if (ending.exchange(true))
    for (;;) pause(); // another thread is ending the test
  std::string name, stages;
  steady::time_point began;
  {
    test_state &s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    name = s.name;
    stages = stage_report(s);
    began = s.began;
  }
  const auto processes = processes_now();
  say("\n[ WATCHDOG ] " + why + "\n" + stages);
  // The games' stacks and the test's are read at once, each with all the
  // time left before the limit.
  std::vector<std::pair<pid_t, std::string>> readers;
  for (const auto &[pid, what] : processes)
    if (what.rfind("the game", 0) == 0) readers.push_back({pid, what});
  readers.push_back({getpid(), "the test"});
  const auto limit = began + std::chrono::seconds(timeout_seconds()) - std::chrono::milliseconds(LAST_WORDS_MS);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - steady::now()).count();
  std::vector<pid_t> pids;
  for (const auto &reader : readers) pids.push_back(reader.first);
  const std::vector<std::string> stacks = stacks_of_all(pids, static_cast<int>(std::max<long long>(1000, left)));
  for (size_t i = 0; i < readers.size(); ++i)
    say("--- every thread of " + readers[i].second + " (pid " + std::to_string(readers[i].first) + "):\n" + stacks[i]);
  for (const auto &[pid, what] : processes) kill(pid, SIGKILL);
  for (const auto &[pid, what] : processes) waitpid(pid, nullptr, 0);
  say("[  FAILED  ] " + name + ": " + why + "\n");
  _exit(1);
}

// Ends a request's X server once the request is overdue: the blocked call
// then fails, and the harness's handler of a lost connection ends the test.
void end_overdue_requests(test_state &s, steady::time_point now) {
  for (auto &[ticket, request] : s.requests) {
    if (request.fired || now < request.until) continue;
    request.fired = true;
    add_stage(s, "the X server never answered " + request.what + ": it is killed");
    kill(request.server, SIGKILL);
  }
}

// The watchdog's thread: acts on overdue X requests and, shortly before
// CTest's limit, on a test that still runs.
void watch() {
  test_state &s = state();
  std::unique_lock<std::mutex> hold(s.mutex);
  for (;;) {
    s.changed.wait_for(hold, std::chrono::milliseconds(WATCH_EVERY_MS));
    const auto now = steady::now();
    end_overdue_requests(s, now);
    if (s.running && now >= watchdog_moment(s)) {
      const std::string why = "the watchdog: " + s.name + " still runs after " +
                              std::to_string(static_cast<int>(seconds_between(s.began, now))) + " s of the " +
                              std::to_string(timeout_seconds()) + " s CTest gives it";
      hold.unlock();
      end_test(why);
    }
  }
}

// Follows the tests as the framework runs them; reports the stages and the
// games' stacks at a test's first failure.
class test_follower : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &info) override {
    test_state &s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.name = std::string(info.test_suite_name()) + "." + info.name();
    s.began = steady::now();
    s.running = true;
    s.failure_reported = false;
    s.stages.clear();
    if (!s.watcher.joinable()) {
      s.watcher = std::thread(watch);
      s.watcher.detach();
    }
    s.changed.notify_all();
  }
  void OnTestPartResult(const ::testing::TestPartResult &result) override {
    if (!result.failed()) return;
    std::string stages;
    {
      test_state &s = state();
      std::lock_guard<std::mutex> hold(s.mutex);
      if (!s.running || s.failure_reported) return;
      s.failure_reported = true;
      stages = stage_report(s);
    }
    say(stages + game_stacks(processes_now(), GDB_SECONDS_MAX));
  }
  void OnTestEnd(const ::testing::TestInfo &) override {
    test_state &s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.running = false;
    s.changed.notify_all();
  }
};

// The follower joins the framework's listeners before the tests start.
const bool following = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new test_follower);
  return true;
}();

} // namespace

void stage(const std::string &what) {
  test_state &s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  add_stage(s, what);
}

std::string where(const std::source_location &location) {
  std::string file = location.file_name();
  return file.substr(file.rfind('/') + 1) + ":" + std::to_string(location.line());
}

steady::time_point deadline_in(int ms) {
  test_state &s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  return std::min(steady::now() + std::chrono::milliseconds(ms), waits_end(s));
}

int wait_left_ms() {
  test_state &s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waits_end(s) - steady::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

void watch_process(pid_t pid, const std::string &what) {
  test_state &s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.processes[pid] = what;
}

void unwatch_process(pid_t pid) {
  test_state &s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.processes.erase(pid);
}

// The least time an X request has, even once the test's waits are spent.
#define X_REQUEST_LEAST_MS 5000

x_request::x_request(pid_t server, const std::string &what, int ms) {
  const auto until = std::max(deadline_in(ms), steady::now() + std::chrono::milliseconds(X_REQUEST_LEAST_MS));
  test_state &s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  ticket_ = s.next_ticket++;
  s.requests[ticket_] = {server, what, until, false};
}

x_request::~x_request() {
  test_state &s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.requests.erase(ticket_);
}

void end_test_now(const std::string &why) { end_test(why); }

// gdb runs under timeout(1), which ends it at its deadline even while it
// holds the test itself stopped; its output goes to a file, which no
// stopped reader can block. All of them run at once.
std::vector<std::string> stacks_of_all(const std::vector<pid_t> &pids, int timeout_ms) {
  const std::string seconds = std::to_string(std::max(1, timeout_ms / 1000));
  std::vector<std::string> paths;
  std::vector<pid_t> readers;
  for (pid_t pid : pids) {
    char path[] = "/tmp/korvast-stacks-XXXXXX";
    int out = mkstemp(path);
    paths.push_back(out >= 0 ? path : "");
    const std::string target = std::to_string(pid);
    pid_t gdb = out >= 0 ? fork() : -1;
    if (gdb == 0) {
      dup2(out, 1);
      dup2(out, 2);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      execlp("timeout", "timeout", "-s", "KILL", seconds.c_str(), "gdb", "-nx", "-batch", "-iex",
             "set debuginfod enabled off", "-ex", "set pagination off", "-p", target.c_str(), "-ex",
             "thread apply all bt", static_cast<char *>(nullptr));
      _exit(127);
    }
    if (out >= 0) close(out);
    readers.push_back(gdb);
  }
  std::vector<std::string> texts;
  for (size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    if (readers[i] > 0) waitpid(readers[i], &status, 0);
    std::string text = paths[i].empty() ? "" : read_file(paths[i]);
    if (!paths[i].empty()) unlink(paths[i].c_str());
    if (readers[i] < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      text += "(gdb ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")\n";
    texts.push_back(text);
  }
  return texts;
}

std::string stacks_of(pid_t pid, int timeout_ms) { return stacks_of_all({pid}, timeout_ms)[0]; }

} // namespace e2e
