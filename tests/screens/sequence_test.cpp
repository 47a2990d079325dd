// SPDX-License-Identifier: MIT
// The three screens played in full on a real 640 x 480 mode under Xvfb with
// the data folder's pictures: the screen they leave against the documented
// runs replayed here on a memory bitmap, the calls they make on the way, and
// the failure of each missing file.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "audio/fsound.h"
#include "blend/blend.h"
#include "screens/screens.h"
#include "tests/screens/fixture.h"

// ---- The documented runs, replayed -----------------------------------------

enum documented_kind { IMAGE, COLOUR, RISING, OPAQUE };

struct documented_run {
  documented_kind kind;
  const char *picture; // or null for a colour run
  int r, g, b;         // colour runs
  int x, y, steps, step;
};

struct documented_slogan {
  const char *text;
  int x, y;
  const char *word;
};

static const documented_run death_documented[] = {
    {IMAGE, "KORVAST/dead01.bmp", 0, 0, 0, 0, 0, 30, 5},     {COLOUR, nullptr, 0, 0, 0, 0, 0, 40, 3},
    {IMAGE, "KORVAST/dead02.bmp", 0, 0, 0, 90, 150, 30, 5},  {COLOUR, nullptr, 0, 0, 0, 0, 0, 40, 3},
    {IMAGE, "KORVAST/dead03.bmp", 0, 0, 0, 180, 290, 30, 5}, {COLOUR, nullptr, 0, 0, 0, 0, 0, 40, 3},
    {IMAGE, "KORVAST/dead04.bmp", 0, 0, 0, 90, 150, 65, 2},  {RISING, "KORVAST/game_over.bmp", 0, 0, 0, 220, 480, 30, 5},
    {COLOUR, nullptr, 0, 0, 0, 0, 0, 80, 1},
};

static const documented_run credits_documented[] = {
    {IMAGE, "KORVAST/creditos01.bmp", 0, 0, 0, 0, 0, 50, 2},
    {IMAGE, "KORVAST/creditos001.bmp", 0, 0, 0, 180, 0, 50, 2},
    {IMAGE, "KORVAST/creditos02.bmp", 0, 0, 0, 0, 0, 50, 2},
    {OPAQUE, "KORVAST/creditos02.bmp", 0, 0, 0, 0, 0, 1, 0},
    {IMAGE, "KORVAST/creditos002.bmp", 0, 0, 0, 180, 50, 50, 2},
    {COLOUR, nullptr, 255, 255, 255, 0, 0, 40, 2},
    {IMAGE, "KORVAST/creditos003.bmp", 0, 0, 0, 120, 200, 50, 2},
};

static const documented_slogan slogans_documented[] = {
    {"Life's a game.", 160, 380, "KORVAST/aventura.bmp"},
    {"This is not a game. It's an addiction!", 160, 400, "KORVAST/inspiracion.bmp"},
    {"Easy to play, hard to master", 160, 380, "KORVAST/desafios.bmp"},
    {"because...", 280, 390, "KORVAST/entretenimiento.bmp"},
    {"Now you're paying with power.", 160, 400, "KORVAST/retos.bmp"},
    {"Every game has a story, only one has a legend. The legend is reborn", 50, 400, "KORVAST/diversion.bmp"},
};

static const char *const PROMPT = "Presiona una Tecla para Continuar";

// Replays runs on a buffer of the screen's size, loading each picture from
// the data folder once; counts the steps and keeps the buffer as each run
// leaves it.
class replayer {
public:
  BITMAP *buffer;
  int steps = 0;
  std::vector<int> run_ends;     // steps done at the end of each run
  std::vector<BITMAP *> states;  // the buffer at the end of each run

  explicit replayer(int r, int g, int b) {
    buffer = create_bitmap(640, 480);
    rectfill(buffer, 0, 0, 639, 479, makecol(r, g, b));
  }
  ~replayer() {
    for (auto &loaded : pictures) destroy_bitmap(loaded.second);
    for (BITMAP *state : states) destroy_bitmap(state);
    destroy_bitmap(buffer);
  }
  BITMAP *picture(const char *path) {
    if (pictures.count(path) == 0) pictures[path] = load_picture(path);
    return pictures[path];
  }
  void run(const documented_run &run) {
    for (int k = 0; k < run.steps; ++k, ++steps) {
      switch (run.kind) {
      case IMAGE: blend_bitmap(picture(run.picture), buffer, run.x, run.y, run.step * k); break;
      case RISING: blend_bitmap(picture(run.picture), buffer, run.x, run.y - 3 * k, run.step * k); break;
      case COLOUR: blend_rect(buffer, 0, 0, 640, 480, makecol(run.r, run.g, run.b), run.step * k); break;
      case OPAQUE: blit(picture(run.picture), buffer, 0, 0, run.x, run.y, 640, 480); break;
      }
    }
    run_ends.push_back(steps);
    states.push_back(create_bitmap(640, 480));
    blit(buffer, states.back(), 0, 0, 0, 0, 640, 480);
  }
  void text(BITMAP *target, const char *line, int x, int y, int r, int g, int b) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    text_mode(-1);
    textprintf(target, font, x, y, makecol(r, g, b), "%s", line);
#pragma GCC diagnostic pop
  }

private:
  std::map<std::string, BITMAP *> pictures;
};

// The intro as documented, drawing its word positions from rand().
static void replay_intro(replayer &replay) {
  for (int i = 0; i < 3; ++i) {
    std::string opening = "KORVAST/0" + std::to_string(i + 1) + ".bmp";
    replay.run({IMAGE, opening.c_str(), 0, 0, 0, 0, 0, 80 + 6 * i, 1});
    replay.run({COLOUR, nullptr, 0, 0, 0, 0, 0, 80, 1});
  }
  for (const documented_slogan &line : slogans_documented) {
    int x = rand() % 500;
    int y = rand() % 300;
    replay.text(replay.buffer, line.text, line.x, line.y, 255, 0, 0);
    replay.run({IMAGE, line.word, 0, 0, 0, x, y, 20, 5});
    replay.run({COLOUR, nullptr, 0, 0, 0, 0, 0, 40, 2});
  }
  replay.run({COLOUR, nullptr, 255, 255, 255, 0, 0, 40, 2});
  replay.run({IMAGE, "KORVAST/title.bmp", 0, 0, 0, 0, 0, 20, 5});
  // The prompt lies on the screen, not in the buffer.
  replay.text(replay.buffer, PROMPT, 80, 300, 0, 0, 0);
}

// The waits and volume calls of a music fade from 255 to 1.
static std::vector<int> fade_waits(int ms) {
  return std::vector<int>(255, ms);
}

static bool fades_down(const std::vector<volume_call> &volumes, int channel) {
  if (volumes.size() != 255) return false;
  for (int i = 0; i < 255; ++i)
    if (volumes[i].channel != channel || volumes[i].volume != 255 - i) return false;
  return true;
}

// The screen after each run's last present equals the replay after that run.
static void expect_same_runs(const replayer &replay) {
  ASSERT_EQ(snapshots.size(), replay.states.size());
  for (size_t i = 0; i < snapshots.size(); ++i)
    EXPECT_TRUE(same_pixels(snapshots[i], replay.states[i])) << "after run " << i + 1;
}

// Starts the mode and the audio engine, then moves into the data folder,
// or into a copy of it without one file.
static bool enter(int depth, const std::string *missing = nullptr) {
  if (!open_screen(depth) || !open_audio()) return false;
  const std::string folder = missing != nullptr ? data_copy_without(*missing) : data_root();
  return chdir(folder.c_str()) == 0;
}

// Puts a key in the keyboard buffer for the intro's key wait.
static void press_key() {
  simulate_keypress((KEY_SPACE << 8) | ' ');
}

// ---- Final screens ---------------------------------------------------------

class FinalScreen : public ScreenTest, public ::testing::WithParamInterface<int> {};

TEST_P(FinalScreen, Intro) {
  ASSERT_TRUE(enter(GetParam()));
  srand(1);
  replayer replay(0, 0, 0);
  replay_intro(replay);
  snapshot_points = replay.run_ends;
  srand(1);
  press_key();
  recording = true;
  ASSERT_EQ(show_intro(), 0);
  recording = false;
  BITMAP *got = read_screen();

  expect_same_runs(replay);
  EXPECT_TRUE(same_pixels(got, replay.buffer)) << "the final screen, with the prompt";
  EXPECT_EQ(calls.presents, replay.steps);
  std::vector<int> waits = {1000};
  for (int ms : fade_waits(5)) waits.push_back(ms);
  waits.push_back(500);
  EXPECT_EQ(calls.waits, waits);
  EXPECT_TRUE(fades_down(calls.volumes, 10));
  EXPECT_EQ(calls.music_opened, std::vector<std::string>{INTRO_MUSIC_FILE});
  EXPECT_FALSE(keypressed()) << "the key wait took the key";
  destroy_bitmap(got);
}

TEST_P(FinalScreen, DeathScreens) {
  ASSERT_TRUE(enter(GetParam()));
  replayer replay(0, 0, 0);
  for (const documented_run &run : death_documented) replay.run(run);
  snapshot_points = replay.run_ends;
  recording = true;
  ASSERT_EQ(show_death_screens(), 0);
  recording = false;
  BITMAP *got = read_screen();

  expect_same_runs(replay);
  EXPECT_TRUE(same_pixels(got, replay.buffer)) << "the final screen";
  EXPECT_EQ(calls.presents, replay.steps);
  EXPECT_TRUE(calls.waits.empty());
  EXPECT_TRUE(calls.music_opened.empty());
  EXPECT_TRUE(calls.volumes.empty());
  destroy_bitmap(got);
}

TEST_P(FinalScreen, Credits) {
  ASSERT_TRUE(enter(GetParam()));
  replayer replay(255, 255, 255);
  for (const documented_run &run : credits_documented) replay.run(run);
  snapshot_points = replay.run_ends;
  recording = true;
  ASSERT_EQ(show_credits(), 0);
  recording = false;
  BITMAP *got = read_screen();

  expect_same_runs(replay);
  EXPECT_TRUE(same_pixels(got, replay.buffer)) << "the final screen";
  EXPECT_EQ(calls.presents, replay.steps);
  std::vector<int> waits = fade_waits(15);
  waits.push_back(500);
  EXPECT_EQ(calls.waits, waits);
  EXPECT_TRUE(fades_down(calls.volumes, FSOUND_ALL));
  EXPECT_EQ(calls.music_opened, std::vector<std::string>{CREDITS_MUSIC_FILE});

  // After row 4 the screen shows creditos02 exactly as stored, whatever
  // the three runs before it left.
  ASSERT_GE(snapshots.size(), 4u);
  BITMAP *stored = replay.picture("KORVAST/creditos02.bmp");
  EXPECT_TRUE(same_pixels(snapshots[3], stored, 0, 0, stored->w, stored->h));
  destroy_bitmap(got);
}

// A key pressed during a screen's first run (after the tenth present) plays
// the rest of it unpaced and without its fixed waits: every wait after the
// key returns at once, the steps, the music's calls in their order and the
// final picture stay the same, and in the intro the same key answers the
// prompt.
#define SKIP_AT_PRESENT 10

TEST_P(FinalScreen, AKeySkipsTheRestOfTheIntroWithItsWaits) {
  ASSERT_TRUE(enter(GetParam()));
  srand(1);
  replayer replay(0, 0, 0);
  replay_intro(replay);
  srand(1);
  skip_at_present = SKIP_AT_PRESENT;
  recording = true;
  ASSERT_EQ(show_intro(), 0);
  recording = false;
  BITMAP *got = read_screen();
  EXPECT_TRUE(same_pixels(got, replay.buffer)) << "the final screen, with the prompt";
  EXPECT_EQ(calls.presents, replay.steps);
  std::vector<int> waits = {1000};
  for (int ms : fade_waits(5)) waits.push_back(ms);
  waits.push_back(500);
  EXPECT_EQ(calls.waits, waits);
  EXPECT_EQ(calls.skipped_waits, static_cast<int>(waits.size())) << "a wait after the key was waited";
  EXPECT_LE(calls.pacing_waits, SKIP_AT_PRESENT + 1) << "steps after the key were paced";
  EXPECT_TRUE(fades_down(calls.volumes, 10));
  EXPECT_FALSE(keypressed()) << "the skipping key did not answer the prompt";
  destroy_bitmap(got);
}

TEST_P(FinalScreen, AKeySkipsTheRestOfTheDeathScreens) {
  ASSERT_TRUE(enter(GetParam()));
  replayer replay(0, 0, 0);
  for (const documented_run &run : death_documented) replay.run(run);
  skip_at_present = SKIP_AT_PRESENT;
  recording = true;
  ASSERT_EQ(show_death_screens(), 0);
  recording = false;
  BITMAP *got = read_screen();
  EXPECT_TRUE(same_pixels(got, replay.buffer)) << "the final screen";
  EXPECT_EQ(calls.presents, replay.steps);
  EXPECT_LE(calls.pacing_waits, SKIP_AT_PRESENT + 1) << "steps after the key were paced";
  EXPECT_TRUE(calls.waits.empty());
  clear_keybuf();
  destroy_bitmap(got);
}

TEST_P(FinalScreen, AKeySkipsTheRestOfTheCreditsWithTheirWaits) {
  ASSERT_TRUE(enter(GetParam()));
  replayer replay(255, 255, 255);
  for (const documented_run &run : credits_documented) replay.run(run);
  skip_at_present = SKIP_AT_PRESENT;
  recording = true;
  ASSERT_EQ(show_credits(), 0);
  recording = false;
  BITMAP *got = read_screen();
  EXPECT_TRUE(same_pixels(got, replay.buffer)) << "the final screen";
  EXPECT_EQ(calls.presents, replay.steps);
  std::vector<int> waits = fade_waits(15);
  waits.push_back(500);
  EXPECT_EQ(calls.waits, waits);
  EXPECT_EQ(calls.skipped_waits, static_cast<int>(waits.size())) << "a wait after the key was waited";
  EXPECT_LE(calls.pacing_waits, SKIP_AT_PRESENT + 1) << "steps after the key were paced";
  EXPECT_TRUE(fades_down(calls.volumes, FSOUND_ALL));
  EXPECT_EQ(calls.music_opened, std::vector<std::string>{CREDITS_MUSIC_FILE});
  clear_keybuf();
  destroy_bitmap(got);
}

INSTANTIATE_TEST_SUITE_P(Depths, FinalScreen, ::testing::Values(15, 16, 32),
                         [](const ::testing::TestParamInfo<int> &depth) {
                           return std::to_string(depth.param) + "bit";
                         });

// ---- The word positions ----------------------------------------------------

// The word pictures land where the first twelve values of the unseeded
// generator put them, x first; each stays put for its whole run.
TEST_F(ScreenTest, IntroWordsFollowTheUnseededGenerator) {
  ASSERT_TRUE(enter(16));
  srand(1);
  press_key();
  recording = true;
  ASSERT_EQ(show_intro(), 0);
  recording = false;

  srand(1);
  int image_steps_before = 0;
  for (const screen_run &run : intro_opening_runs)
    if (run.kind == RUN_IMAGE) image_steps_before += run.steps;
  const int word_steps = slogan_runs[0].steps;
  ASSERT_EQ(calls.image_blends.size(), static_cast<size_t>(image_steps_before + SLOGAN_COUNT * word_steps + 20));
  std::vector<BITMAP *> words;
  for (int i = 0; i < SLOGAN_COUNT; ++i) {
    int x = rand() % 500;
    int y = rand() % 300;
    const blend_call *first = &calls.image_blends[static_cast<size_t>(image_steps_before + i * word_steps)];
    for (int k = 0; k < word_steps; ++k) {
      const blend_call &call = first[k];
      if (call.source == first->source && call.x == x && call.y == y && call.opacity == 5 * k) continue;
      ADD_FAILURE() << "slogan " << i + 1 << " step " << k << ": word at (" << call.x << ", " << call.y
                    << ") opacity " << call.opacity << ", wanted (" << x << ", " << y << ") opacity " << 5 * k;
      break;
    }
    words.push_back(first->source);
  }
  for (int i = 0; i < SLOGAN_COUNT; ++i)
    for (int j = i + 1; j < SLOGAN_COUNT; ++j) EXPECT_NE(words[i], words[j]) << "slogans " << i + 1 << ", " << j + 1;
}

// ---- 24 bits: nothing blends -----------------------------------------------

// The intro leaves the slogans piled in red on black (the prompt black on
// black), the death screens leave black, the credits end on creditos02.
TEST_F(ScreenTest, At24BitsOnlyTextAndCopiesShow) {
  ASSERT_TRUE(enter(24));
  srand(1);
  press_key();
  ASSERT_EQ(show_intro(), 0);
  BITMAP *got = read_screen();
  replayer expected(0, 0, 0);
  for (const documented_slogan &line : slogans_documented)
    expected.text(expected.buffer, line.text, line.x, line.y, 255, 0, 0);
  EXPECT_TRUE(same_pixels(got, expected.buffer)) << "intro";
  destroy_bitmap(got);

  ASSERT_EQ(show_death_screens(), 0);
  got = read_screen();
  replayer black(0, 0, 0);
  EXPECT_TRUE(same_pixels(got, black.buffer)) << "death screens";
  destroy_bitmap(got);

  ASSERT_EQ(show_credits(), 0);
  got = read_screen();
  replayer credits(255, 255, 255);
  blit(credits.picture("KORVAST/creditos02.bmp"), credits.buffer, 0, 0, 0, 0, 640, 480);
  EXPECT_TRUE(same_pixels(got, credits.buffer)) << "credits";
  destroy_bitmap(got);
}

// ---- Missing files ---------------------------------------------------------

struct failing_screen {
  const char *name;
  int (*show)();
  std::vector<std::string> files; // pictures, then music if any
};

static std::vector<failing_screen> failing_screens() {
  std::vector<failing_screen> screens = {{"intro", show_intro, {}},
                                         {"death", show_death_screens, {}},
                                         {"credits", show_credits, {}}};
  for (const std::string &path : screen_file_paths()) {
    bool death = path.find("dead") != std::string::npos || path.find("game_over") != std::string::npos;
    bool credits = path.find("creditos") != std::string::npos || path.find("pec.mp3") != std::string::npos;
    screens[death ? 1 : credits ? 2 : 0].files.push_back(path);
  }
  return screens;
}

// Runs one screen with a file missing (or the buffer refused) and checks it
// fails with its message and -1, drawing and playing nothing, the library
// shut down.
static void expect_failure(const failing_screen &failing, const std::string &missing, const std::string &message) {
  SCOPED_TRACE(std::string(failing.name) + " without " + (missing.empty() ? "its buffer" : missing));
  ASSERT_TRUE(enter(16, &missing));
  press_key(); // so that an intro that does not fail still ends
  calls = call_log();
  recording = true;
  EXPECT_EQ(failing.show(), -1);
  recording = false;
  EXPECT_EQ(calls.messages, std::vector<std::string>{message});
  EXPECT_EQ(calls.presents, 0);
  EXPECT_TRUE(calls.image_blends.empty());
  EXPECT_EQ(calls.music_plays, 0);
  if (message.find("MP3") == std::string::npos) {
    EXPECT_TRUE(calls.music_opened.empty());
  }
  EXPECT_EQ(screen, nullptr) << "graphics mode left";
  close_audio();
  close_screen();
}

TEST_F(ScreenTest, EachMissingFileFailsItsScreen) {
  for (const failing_screen &failing : failing_screens()) {
    ASSERT_FALSE(failing.files.empty());
    for (const std::string &missing : failing.files) {
      bool music = missing.size() > 4 && missing.compare(missing.size() - 4, 4, ".mp3") == 0;
      expect_failure(failing, missing, music ? "Error al cargar el MP3" : "Error al cargar el BMP '" + missing + "'");
    }
  }
}

TEST_F(ScreenTest, ABufferThatCannotBeMadeFailsItsScreen) {
  for (const failing_screen &failing : failing_screens()) {
    refuse_buffer = true;
    expect_failure(failing, "", "Error al crear el buffer de 640x480");
    refuse_buffer = false;
  }
}

// ---- Pacing ----------------------------------------------------------------

#define FRAME_NS (1000000000L / 60)
#define PRESENT_COST_NS 1000000L // what a present costs on the simulated clock
#define SLOW_PRESENT 10          // this present costs more than a frame
#define SLOW_PRESENT_COST_NS 40000000L

struct paced_screen {
  const char *name;
  int (*show)();
  int steps;
};

static const paced_screen paced_screens[] = {
    {"intro", show_intro, 918}, {"death screens", show_death_screens, 385}, {"credits", show_credits, 291}};

// Plays a screen on the simulated clock, its tenth present slower than a
// frame, and checks when each step began: a frame after the previous one,
// or when the previous one ended if that is later; back to back unpaced.
static void expect_pacing(const paced_screen &shown, bool paced) {
  SCOPED_TRACE(shown.name);
  calls = call_log();
  present_cost_ns = PRESENT_COST_NS;
  slow_presents_ns = {{SLOW_PRESENT, SLOW_PRESENT_COST_NS}};
  press_key(); // for the intro's key wait
  recording = true;
  ASSERT_EQ(shown.show(), 0);
  recording = false;
  clear_keybuf();
  ASSERT_EQ(calls.step_starts_ns.size(), static_cast<size_t>(shown.steps));
  EXPECT_EQ(calls.pacing_waits, paced ? shown.steps : 0);
  for (size_t i = 1; i < calls.step_starts_ns.size(); ++i) {
    const long cost = i == SLOW_PRESENT ? SLOW_PRESENT_COST_NS : PRESENT_COST_NS;
    const long wanted = paced ? std::max(FRAME_NS, cost) : cost;
    const long gap = calls.step_starts_ns[i] - calls.step_starts_ns[i - 1];
    if (gap == wanted) continue;
    ADD_FAILURE() << "step " << i + 1 << " began " << gap << " ns after step " << i << ", wanted " << wanted;
    break;
  }
}

// Each present step of each screen begins at least one 60 Hz frame after the
// previous one began, and a step slower than that gets no wait of its own;
// KORVAST_UNPACED=1, and only that, plays the steps back to back.
TEST_F(ScreenTest, PresentStepsAreAFrameApartUnlessSwitchedOff) {
  struct pacing_case {
    const char *what;
    const char *unpaced; // KORVAST_UNPACED, or null when not set
    bool paced;
  };
  const pacing_case cases[] = {
      {"by default", nullptr, true},
      {"KORVAST_UNPACED=0", "0", true},
      {"KORVAST_UNPACED=1", "1", false},
  };
  ASSERT_TRUE(enter(16));
  for (const pacing_case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.unpaced != nullptr) setenv("KORVAST_UNPACED", c.unpaced, 1);
    else unsetenv("KORVAST_UNPACED");
    for (const paced_screen &shown : paced_screens) expect_pacing(shown, c.paced);
  }
}

// On the system's clock the death screens' 385 steps take at least 384
// frames, however fast the machine draws them.
TEST_F(ScreenTest, PacedStepsTakeTheirFramesOnTheSystemClock) {
  ASSERT_TRUE(enter(16));
  simulated_clock = false;
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(show_death_screens(), 0);
  const long elapsed = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begun).count());
  EXPECT_GE(elapsed, 384 * FRAME_NS);
}
