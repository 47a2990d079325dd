// SPDX-License-Identifier: MIT
// Pictures larger than the screen in the real program: an intro picture of
// 1024 x 768 steps through the very screens of the game's own, level
// pictures of 800 x 600 play to the end showing their own part, and a data folder whose every picture
// is the largest the game accepts plays to its end within 200 MB.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string_view>

#include "session.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

#define AROUND 0x13F5A7 // the colour around an enlarged picture: no picture of the game has it

// The intro's steps compared: the first picture's 80 steps in, the 80 of
// black that fade it out, and as many of the next picture's, over what the
// first left in the buffer.
#define COMPARED_STEPS 240

class LargePictures : public Session {
protected:
  // A fingerprint of each of the first `count` steps of a watched run's intro.
  std::vector<size_t> intro_steps(size_t count) {
    std::mutex lock;
    std::vector<size_t> steps;
    {
      observation watching = watch_steps([&](const image &step) {
        std::string_view pixels(reinterpret_cast<const char *>(step.rgb.data()), step.rgb.size());
        std::lock_guard<std::mutex> hold(lock);
        steps.push_back(std::hash<std::string_view>()(pixels));
      });
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
      auto enough = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return steps.size() >= count;
      };
      while (!enough() && std::chrono::steady_clock::now() < until) sleep_ms(50);
    }
    std::lock_guard<std::mutex> hold(lock);
    steps.resize(std::min(steps.size(), count));
    return steps;
  }
};

// The share of the field's pixels that show the level's own picture (the
// rest is the snake, the apple and the entrances), and whether the colour
// around an enlarged picture shows anywhere on the screen.
struct field_look {
  double own = 0;
  bool around_seen = false;
};

field_look look_at_field(const image &shot, const picture &level) {
  field_look look;
  long same = 0;
  for (int y = 0; y < FIELD_H; ++y)
    for (int x = 0; x < FIELD_W; ++x) same += shot.pixel(FIELD_X + x, FIELD_Y + y) == level.at(x, y);
  look.own = static_cast<double>(same) / (FIELD_W * FIELD_H);
  for (int y = 0; y < 480 && !look.around_seen; ++y)
    for (int x = 0; x < 640 && !look.around_seen; ++x) look.around_seen = shot.pixel(x, y) == AROUND;
  return look;
}

// Waits for the field of the level in play to show its own picture, less
// what moves over it.
void expect_field_shows(const virtual_display &display, const std::string &level_file) {
  SCOPED_TRACE(level_file);
  picture level = data_picture(level_file);
  image shot;
  bool shown = wait_for_screen(display, patient(10000), [&](const image &s) { return look_at_field(s, level).own > 0.9; },
                               &shot);
  EXPECT_TRUE(shown) << "the field shows " << look_at_field(shot, level).own * 100 << " % of the level's picture";
  EXPECT_FALSE(look_at_field(shot, level).around_seen) << "a part of the picture past the screen shows";
}

// The intro's first picture at 1024 x 768, the game's own at its top-left:
// the intro steps through the very screens of a run with the game's own
// picture, step for step.
TEST_F(LargePictures, AnIntroPictureOf1024x768ShowsTheScreensOfTheGamesOwn) {
  start({.watched = true});
  std::vector<size_t> own_steps = intro_steps(COMPARED_STEPS);
  kill_game(run);
  remove_run(run);
  watcher.stop();
  start({.replaced_files = {{"KORVAST/01.bmp", enlarged_bmp_file("01.bmp", 1024, 768, AROUND)}}, .watched = true});
  std::vector<size_t> enlarged_steps = intro_steps(COMPARED_STEPS);
  ASSERT_EQ(own_steps.size(), size_t{COMPARED_STEPS}) << "the game's own intro did not step on";
  ASSERT_EQ(enlarged_steps.size(), size_t{COMPARED_STEPS}) << "the intro with the large picture did not step on";
  size_t first = 0;
  while (first < own_steps.size() && own_steps[first] == enlarged_steps[first]) ++first;
  EXPECT_EQ(first, own_steps.size()) << "the intros' screens differ from step " << first << " on";
}

// Every level picture at 800 x 600, the game's own at its top-left: each
// level's field shows its own picture and nothing of the part past the
// screen, and the run plays on to its end.
TEST_F(LargePictures, LevelPicturesOf800x600PlayToTheEndShowingTheirOwnPictures) {
  std::map<std::string, std::string> enlarged;
  for (const char *level : {"nivel00.bmp", "nivel01.bmp", "nivel02.bmp", "nivel03.bmp", "nivel04.bmp", "niveljefe.bmp",
                            "nivelmuerte.bmp"})
    enlarged[std::string("KORVAST/") + level] = enlarged_bmp_file(level, 800, 600, AROUND);
  start({.replaced_files = enlarged});
  reach_play();
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  expect_field_shows(display, "nivel01.bmp");
  ASSERT_TRUE(complete_levels(1, 5));
  ASSERT_TRUE(hud_shows("Nivel: -1!", 50, HUD_GREEN, STAGE_MS));
  expect_field_shows(display, "nivel00.bmp");
  hold_key(display, "Escape");
  EXPECT_EQ(wait_for_exit(run, patient(STAGE_MS)), 0) << run_output(run);
  EXPECT_TRUE(messages(run).empty());
}

// ---- The largest pictures --------------------------------------------------

#define LARGEST_SIDE 4096 // the most pixels a picture may have: 4096 x 4096
#define MOST_RESIDENT_BYTES (200L * 1000 * 1000)

// A 32-bit BMP of 4096 x 4096 pixels, the largest picture the game accepts
// (a file of 64 MiB), of one colour.
void write_largest_picture(const std::string &path) {
  const uint32_t pixels_at = 54, pixel_bytes = LARGEST_SIDE * LARGEST_SIDE * 4;
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  std::string header = "BM" + le32(pixels_at + pixel_bytes) + le32(0) + le32(pixels_at) + le32(40) +
                       le32(LARGEST_SIDE) + le32(LARGEST_SIDE) + std::string("\x01\0\x20\0", 4) + le32(0) +
                       le32(pixel_bytes) + le32(2835) + le32(2835) + le32(0) + le32(0);
  std::ofstream out(path, std::ios::binary);
  out << header;
  std::string row;
  for (int x = 0; x < LARGEST_SIDE; ++x) row += std::string("\x99\x66\x33\0", 4);
  for (int y = 0; y < LARGEST_SIDE; ++y) out << row;
}

// The peak of the game's resident memory so far, from /proc, in bytes; 0
// once it has ended.
long resident_peak(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return 0;
}

// Every picture of the data folder the largest the game accepts: the run,
// its intro, play and credits, loads them (the credits' while the twelve of
// play still stand, as the death screens' would) and stays within 200 MB
// resident, since of each only the top-left 640 x 480 that can be drawn is
// kept.
TEST_F(LargePictures, ADataFolderOfTheLargestPicturesPlaysWithin200MB) {
#ifdef KORVAST_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime keeps freed memory in quarantine: its resident size is not the game's";
#endif
  char pattern[] = "/tmp/korvast-largest-XXXXXX";
  std::string folder = mkdtemp(pattern);
  std::string largest = folder + "/largest.bmp";
  write_largest_picture(largest);
  std::map<std::string, std::string> links;
  for (const fs::directory_entry &entry : fs::directory_iterator(build_dir() + "/KORVAST"))
    if (entry.path().extension() == ".bmp") links["KORVAST/" + entry.path().filename().string()] = largest;
  ASSERT_GE(links.size(), 30u);
  start({.linked_files = links});
  // Esc held ends play in its first frame, Return answers the intro's wait.
  hold_key(display, "Escape");
  long peak = 0;
  int status = -1;
  // Four stages' time (its CTest limit is 600 s): the run reads some 2 GB of
  // pictures on the way.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * STAGE_MS);
  while (!has_exited(run, &status) && std::chrono::steady_clock::now() < until) {
    peak = std::max(peak, resident_peak(run.pid));
    press_key(display, "Return");
    sleep_ms(100);
  }
  release_key(display, "Escape");
  EXPECT_EQ(status, 0) << run_output(run);
  EXPECT_TRUE(messages(run).empty());
  EXPECT_GT(peak, 0);
  EXPECT_LE(peak, MOST_RESIDENT_BYTES) << "the game's resident memory peaked at " << peak << " bytes";
  RecordProperty("resident_peak_bytes", std::to_string(peak));
  std::cout << "resident peak: " << static_cast<double>(peak) / 1e6 << " MB\n";
  fs::remove_all(folder);
}

} // namespace
