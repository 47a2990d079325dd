// SPDX-License-Identifier: MIT
// The real program in surroundings an unlucky player or a caller sets up: a
// game stopped across its clock's zero, signals the caller had ignored
// (nohup, a background job), a session without a D-Bus bus and one with a
// bus, an X authority file that cannot be read, and too low a limit of file
// descriptors. Each plays on, or ends with a message naming its cause.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "session.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

#define HUD_LIVES_Y 25
#define HUD_TIME_Y 75
#define LEVEL_1_CLOCK_S 28 // level 1's clock
#define START_PREFIX "korvast: the graphics library cannot start: "

class Surroundings : public Session {
protected:
  // Esc held, and Return for any key wait, until the run ends; its status.
  int end_by_esc() {
    hold_key(display, "Escape");
    int status = press_until_exit(display, run, "Return", 300, patient(STAGE_MS));
    release_key(display, "Escape");
    return status;
  }
};

// The state letter of a process in /proc: 'T' while it is stopped.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t end = all.rfind(')');
  return end != std::string::npos && end + 2 < all.size() ? all[end + 2] : '?';
}

// Waits for a process to reach a state.
bool reaches_state(pid_t pid, char state, int timeout_ms) {
  auto until = steady::now() + std::chrono::milliseconds(timeout_ms);
  while (process_state(pid) != state)
    if (steady::now() > until) return false;
    else sleep_ms(10);
  return true;
}

// Waits until a process runs the game's program (a shell or nohup before it
// has set up what the game inherits, and execs it).
bool runs_the_game(pid_t pid, int timeout_ms) {
  const fs::path game = fs::canonical(build_dir() + "/korvast");
  auto until = steady::now() + std::chrono::milliseconds(timeout_ms);
  while (steady::now() < until) {
    std::error_code gone;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone) == game) return true;
    sleep_ms(10);
  }
  return false;
}

// ---- The clock -----------------------------------------------------------------

// True when the screen stays as `shown` for `ms`: in play it cannot, the
// snake moves every frame; in a key wait nothing draws.
bool stays(const virtual_display &display, const image &shown, int ms) {
  auto until = steady::now() + std::chrono::milliseconds(ms);
  while (steady::now() < until) {
    if (screenshot(display).rgb != shown.rgb) return false;
    sleep_ms(50);
  }
  return true;
}

// The game stopped (SIGSTOP, as a suspend or a slow disk would stop it) just
// after level 1 began and held until more than its clock's 28 s have passed:
// once it goes on (SIGCONT), the level times out in its first frame. That
// frame's death waits for a key before anything is drawn, so the screen
// stays as it was at the stop, the snake not a cell further; once the wait
// is answered, the next attempt begins with a life fewer. (The game used to
// run on with its clock below zero, never to time out.) The frames are
// slowed fourfold, so that the snake is far from the field's edge then.
TEST_F(Surroundings, AGameStoppedAcrossItsClocksZeroTimesOutWhenItGoesOn) {
  start({.env = test_shim_env(4)});
  reach_play();
  ASSERT_TRUE(hud_shows("Vidas: 5", HUD_LIVES_Y, HUD_BLUE, STAGE_MS));
  ASSERT_EQ(kill(run.pid, SIGSTOP), 0);
  auto stopped_at = steady::now();
  ASSERT_TRUE(reaches_state(run.pid, 'T', patient(10000)));
  sleep_ms(500); // what the game sent before it stopped has been drawn
  image at_stop = screenshot(display);
  ASSERT_TRUE(hud_shows("Vidas: 5", HUD_LIVES_Y, HUD_BLUE, 1000)) << "a life was lost before the stop";
  // The stop lasts until the level's whole clock has passed, and two seconds more.
  while (steady::now() - stopped_at < std::chrono::seconds(LEVEL_1_CLOCK_S + 2)) sleep_ms(100);
  ASSERT_EQ(kill(run.pid, SIGCONT), 0);
  ASSERT_TRUE(reaches_state(run.pid, 'S', patient(10000)));
  EXPECT_TRUE(stays(display, at_stop, 3000)) << "the game played on after the stop instead of timing out";
  EXPECT_TRUE(hold_until("Return", "Vidas: 4", HUD_LIVES_Y, HUD_BLUE, patient(10000))) << run_output(run);
  EXPECT_TRUE(wait_for_screen(display, patient(10000), [](const image &s) {
    for (int left = 20; left <= LEVEL_1_CLOCK_S; ++left)
      if (shows_text(crop(s, HUD_X, HUD_Y, HUD_W, HUD_H), "Tiempo: " + std::to_string(left), 0, HUD_TIME_Y, HUD_BLUE))
        return true;
    return false;
  })) << "the next attempt's clock does not count from 28";
  EXPECT_EQ(end_by_esc(), 0) << run_output(run);
}

// ---- Signals the caller ignored ---------------------------------------------------

// The game keeps playing: with Up held, level 1's snake runs into the
// field's top edge, and once the death's wait is answered a life is gone.
#define PLAYS_ON(what) \
  EXPECT_TRUE(hold_until("Up", "Vidas: 4", HUD_LIVES_Y, HUD_BLUE, patient(30000))) << what << run_output(run)

// Under nohup, which starts the game with SIGHUP ignored, SIGHUP during the
// start and in play changes nothing; SIGTERM still ends the run with its line
// and 143.
TEST_F(Surroundings, UnderNohupSIGHUPIsIgnoredAndSIGTERMStillEndsTheRun) {
  start({.args = {build_dir() + "/korvast", "32"}, .program = "/usr/bin/nohup"});
  ASSERT_TRUE(runs_the_game(run.pid, patient(STAGE_MS))) << run_output(run);
  ASSERT_EQ(kill(run.pid, SIGHUP), 0);
  reach_play();
  ASSERT_EQ(kill(run.pid, SIGHUP), 0);
  PLAYS_ON("SIGHUP ended the game");
  int status;
  ASSERT_FALSE(has_exited(run, &status)) << run_output(run);
  EXPECT_EQ(read_file(run.stderr_file).find("SIGHUP"), std::string::npos) << run_output(run);
  ASSERT_EQ(kill(run.pid, SIGTERM), 0);
  EXPECT_EQ(wait_for_exit(run, patient(10000)), 128 + SIGTERM) << run_output(run);
  EXPECT_NE(read_file(run.stderr_file).find("korvast: ended by SIGTERM\n"), std::string::npos) << run_output(run);
}

// A background job of a shell without job control starts with SIGINT and
// SIGQUIT ignored: both, during the start and in play, change nothing;
// SIGTERM still ends the run with its line and 143, which the shell passes on.
TEST_F(Surroundings, ABackgroundJobIgnoresSIGINTAndSIGQUITAndSIGTERMStillEndsIt) {
  char pattern[] = "/tmp/korvast-job-XXXXXX";
  std::string folder = mkdtemp(pattern);
  std::string pid_file = folder + "/game.pid";
  start({.args = {"-c", "\"$0\" 32 & echo $! > \"$1\"; wait $!", build_dir() + "/korvast", pid_file},
         .program = "/bin/bash"});
  pid_t game = -1;
  auto until = steady::now() + std::chrono::milliseconds(patient(STAGE_MS));
  while (game <= 0 && steady::now() < until) {
    std::ifstream(pid_file) >> game;
    if (game <= 0) sleep_ms(10);
  }
  ASSERT_GT(game, 0) << "the shell never started its job" << run_output(run);
  ASSERT_TRUE(runs_the_game(game, patient(STAGE_MS))) << run_output(run);
  ASSERT_EQ(kill(game, SIGINT), 0);
  ASSERT_EQ(kill(game, SIGQUIT), 0);
  reach_play();
  ASSERT_EQ(kill(game, SIGINT), 0);
  ASSERT_EQ(kill(game, SIGQUIT), 0);
  PLAYS_ON("SIGINT or SIGQUIT ended the game");
  std::string said = read_file(run.stderr_file);
  EXPECT_EQ(said.find("SIGINT"), std::string::npos) << said;
  EXPECT_EQ(said.find("SIGQUIT"), std::string::npos) << said;
  ASSERT_EQ(kill(game, SIGTERM), 0);
  EXPECT_EQ(wait_for_exit(run, patient(10000)), 128 + SIGTERM) << run_output(run);
  EXPECT_NE(read_file(run.stderr_file).find("korvast: ended by SIGTERM\n"), std::string::npos) << run_output(run);
  fs::remove_all(folder);
}

// ---- The session bus ------------------------------------------------------------------

// A run traced for the programs it starts and the sockets it connects to,
// with the test shim's unprivileged threads: SDL then asks the session bus
// for its audio thread's priority, as it does for a player who is not root.
run_options traced_run(const std::string &trace, const std::string &bus) {
  std::map<std::string, std::string> env = test_shim_env();
  env["KORVAST_TEST_UNPRIVILEGED"] = "1";
  env["DBUS_SESSION_BUS_ADDRESS"] = bus; // "" removes it
  env["ASAN_OPTIONS"] += ":detect_leaks=0"; // the leak check cannot run in a traced process
  return {.args = {"-f", "-qq", "-e", "trace=execve,connect", "-o", trace, build_dir() + "/korvast", "32"},
          .env = env,
          .program = "/usr/bin/strace"};
}

// The processes still running that carry the run's own environment.
std::vector<std::string> left_behind(const game_run &run) {
  const std::string nul(1, '\0');
  const std::string mark = nul + "KORVAST_MESSAGE_LOG=" + run.message_log + nul;
  std::vector<std::string> left;
  for (const fs::directory_entry &entry : fs::directory_iterator("/proc")) {
    if (!isdigit(static_cast<unsigned char>(entry.path().filename().string()[0]))) continue;
    if ((nul + read_file(entry.path().string() + "/environ")).find(mark) == std::string::npos) continue;
    std::string command = read_file(entry.path().string() + "/cmdline");
    for (char &c : command)
      if (c == '\0') c = ' ';
    left.push_back(entry.path().filename().string() + ": " + command);
  }
  return left;
}

// On a session that names no bus (a bare X session, ssh -X) the run starts
// none: no dbus-launch --autolaunch is even tried, and no process of the run
// is left once it has ended.
TEST_F(Surroundings, WithoutASessionBusNoneIsStartedAndNothingOutlivesTheRun) {
  std::string trace = fs::temp_directory_path() / ("korvast-trace-" + std::to_string(getpid()));
  start(traced_run(trace, ""));
  reach_play();
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  EXPECT_EQ(end_by_esc(), 0) << run_output(run);
  std::string traced = read_file(trace);
  EXPECT_NE(traced.find("execve"), std::string::npos) << "nothing was traced";
  EXPECT_EQ(traced.find("dbus-launch"), std::string::npos) << "a session bus was to be started";
  EXPECT_EQ(left_behind(run), std::vector<std::string>{});
  fs::remove(trace);
}

// A session bus of its own for a test: dbus-daemon started with its address
// and process number read back, ended with the test.
struct session_bus {
  std::string address;
  pid_t pid = -1;
  session_bus() {
    FILE *daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (daemon == nullptr) return;
    char line[512];
    if (fgets(line, sizeof line, daemon) != nullptr) address = std::string(line, strcspn(line, "\n"));
    if (fgets(line, sizeof line, daemon) != nullptr) pid = static_cast<pid_t>(atoi(line));
    pclose(daemon);
  }
  ~session_bus() {
    if (pid > 0) kill(pid, SIGTERM);
  }
  // The socket of a "unix:path=..." or "unix:abstract=..." address.
  std::string socket() const {
    size_t at = address.find('=');
    return at == std::string::npos ? "" : address.substr(at + 1, address.find(',') - at - 1);
  }
  bool running() const { return pid > 0 && kill(pid, 0) == 0; }
};

// A session that has a bus keeps it: the run talks to that bus, starts no
// other, and the bus runs on after the run.
TEST_F(Surroundings, ASessionBusPresentIsTheOneUsedAndKeepsRunning) {
  session_bus bus;
  ASSERT_TRUE(bus.running()) << "no dbus-daemon started";
  ASSERT_FALSE(bus.socket().empty()) << bus.address;
  std::string trace = fs::temp_directory_path() / ("korvast-trace-" + std::to_string(getpid()));
  start(traced_run(trace, bus.address));
  reach_play();
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  EXPECT_EQ(end_by_esc(), 0) << run_output(run);
  std::string traced = read_file(trace);
  EXPECT_EQ(traced.find("dbus-launch"), std::string::npos) << "another session bus was to be started";
  EXPECT_NE(traced.find(bus.socket()), std::string::npos) << "the run never connected to the session's bus";
  EXPECT_TRUE(bus.running()) << "the session's bus ended with the run";
  EXPECT_EQ(left_behind(run), std::vector<std::string>{});
  fs::remove(trace);
}

// ---- Messages that name the cause -------------------------------------------------

// An X authority file that Xlib cannot read, a device it would read without
// end or a pipe it would wait on, is named when the display does not answer
// within 10 s, instead of blaming the display.
TEST_F(Surroundings, AnXAuthorityFileThatCannotBeReadIsNamed) {
  char pattern[] = "/tmp/korvast-auth-XXXXXX";
  std::string folder = mkdtemp(pattern);
  std::string pipe = folder + "/Xauthority";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string &authority : {std::string("/dev/zero"), pipe}) {
    SCOPED_TRACE(authority);
    start({.env = {{"XAUTHORITY", authority}}});
    EXPECT_EQ(wait_for_exit(run, patient(STAGE_MS)), 1) << run_output(run);
    EXPECT_EQ(read_file(run.stderr_file), START_PREFIX "the X authority file '" + authority +
                                              "' cannot be read: it is not a regular file (is XAUTHORITY right?)\n");
    remove_run(run);
  }
  fs::remove_all(folder);
}

// A limit of file descriptors too low for the display's connection is
// named as the cause, not the display.
TEST_F(Surroundings, TooLowALimitOfFileDescriptorsIsNamed) {
  for (const char *limit : {"5"}) {
    SCOPED_TRACE(std::string("ulimit -n ") + limit);
    start({.args = {"-c", std::string("ulimit -n ") + limit + "; exec \"$0\" 32", build_dir() + "/korvast"},
           .program = "/bin/bash"});
    EXPECT_EQ(wait_for_exit(run, patient(STAGE_MS)), 1) << run_output(run);
    EXPECT_EQ(read_file(run.stderr_file), START_PREFIX "no more files can be opened (is ulimit -n too low?)\n");
    remove_run(run);
  }
}

} // namespace
