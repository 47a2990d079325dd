// SPDX-License-Identifier: MIT
// Whole runs of the real program, from the command line to the exit status:
// a perfect game, a lost game, a second chance taken, the boss level with
// lives lost, and Esc; with every picture of the intro, the death screens
// and the credits seen in screenshots, and the level music heard. Also
// every file of the three presentation screens left out in turn.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "audio_media.h"
#include "session.h"

namespace {

using namespace e2e;

#define HUD_LEVEL_Y 50
#define HUD_LEVEL_WORD_Y 60 // "Inferno!" stands under its label
#define HUD_LIVES_Y 25


// Every third pixel of every third row is compared: a picture's likeness is
// as clear from them, and a screenshot is read nine times faster, so that a
// loaded machine running the sanitizer build still reads several shots in
// the second or so that each picture stands on the screen.
#define LIKENESS_STRIDE 3

// Pearson's correlation of the brightness of a screenshot's rectangle with
// a picture's: near 1 when the screen shows the picture, however faded.
double likeness(const image &shot, const picture &wanted, int x, int y) {
  double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int row = 0; row < wanted.height && y + row < 480; row += LIKENESS_STRIDE)
    for (int column = 0; column < wanted.width && x + column < 640; column += LIKENESS_STRIDE) {
      uint32_t p = wanted.at(column, row);
      if (p == PICTURE_MASK) continue;
      uint32_t q = shot.pixel(x + column, y + row);
      double a = (q >> 16) + (q >> 8 & 0xFF) + (q & 0xFF), b = (p >> 16) + (p >> 8 & 0xFF) + (p & 0xFF);
      n += 1, sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
    }
  double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  return va > 0 && vb > 0 ? (sab - sa * sb / n) / std::sqrt(va * vb) : 0.0;
}

double mean_brightness(const image &shot) {
  double sum = 0;
  for (int y = 0; y < 480; y += 2)
    for (int x = 0; x < 640; x += 2) {
      uint32_t p = shot.pixel(x, y);
      sum += ((p >> 16) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3.0;
    }
  return sum / (320.0 * 240.0);
}

#define SEEN_LIKENESS 0.9 // a screenshot shows a picture, faded in or out
#define GAME_OVER_X 220    // the game-over picture climbs from y 480 to 393 ...
#define GAME_OVER_TOP 393
#define RISE_STEPS 30      // ... 3 pixels a step, its opacity rising by 5
#define RISE_PER_STEP 3
#define RISE_OPACITY_STEP 5

// A picture of the presentation screens at its place on the screen, as it
// can look there, and the best likeness any screenshot has shown of it.
struct placed_picture {
  std::string name;
  std::vector<picture> looks; // one for a picture that fades in place
  int x, y;
  double best = 0;
  bool seen() const { return best >= SEEN_LIKENESS; }
};

placed_picture placed(const std::string &name, int x, int y) { return {name, {data_picture(name)}, x, y}; }

// The game-over picture as the screen shows it after each step of its climb:
// each step blends it in a little higher and stronger over what the steps
// before left, a trail of its earlier places. (What lay there before it is
// all but black.)
placed_picture rising_game_over() {
  const picture rising = data_picture("game_over.bmp");
  const int h = 480 - GAME_OVER_TOP;
  std::vector<double> rgb(static_cast<size_t>(rising.width * h) * 3, 0.0);
  placed_picture trail = {"game_over.bmp", {}, GAME_OVER_X, GAME_OVER_TOP};
  for (int k = 0; k < RISE_STEPS; ++k) {
    const double a = RISE_OPACITY_STEP * k / 255.0;
    const int top = 480 - RISE_PER_STEP * k;
    picture look = {rising.width, h, std::vector<uint32_t>(static_cast<size_t>(rising.width * h))};
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < rising.width; ++x) {
        double *c = &rgb[(static_cast<size_t>(row * rising.width + x)) * 3];
        const int from = GAME_OVER_TOP + row - top;
        const uint32_t p = from >= 0 && from < rising.height ? rising.at(x, from) : PICTURE_MASK;
        if (p != PICTURE_MASK)
          for (int channel = 0; channel < 3; ++channel)
            c[channel] = a * (p >> (16 - 8 * channel) & 0xFF) + (1 - a) * c[channel];
        look.pixels[static_cast<size_t>(row * rising.width + x)] =
            static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]);
      }
    trail.looks.push_back(look);
  }
  return trail;
}

// Looks for every picture not yet seen in a screenshot.
void look_for(const image &shot, std::vector<placed_picture> &pictures) {
  for (placed_picture &p : pictures)
    for (size_t i = 0; i < p.looks.size() && !p.seen(); ++i)
      p.best = std::max(p.best, likeness(shot, p.looks[i], p.x, p.y));
}

// The pictures never seen, each with the best likeness it reached; "" when
// every one was seen.
std::string unseen(const std::vector<placed_picture> &pictures) {
  std::string names;
  for (const placed_picture &p : pictures)
    if (!p.seen()) names += p.name + " (" + std::to_string(p.best) + ") ";
  return names;
}

// True once any of the pictures has been seen.
bool any_seen(const std::vector<placed_picture> &pictures) {
  return std::any_of(pictures.begin(), pictures.end(), [](const placed_picture &p) { return p.seen(); });
}

// The intro's pictures where it shows them: the three opening pictures, and
// the six word pictures at the places the game draws from the generator
// before it seeds it (x first, as the unseeded sequence gives them).
std::vector<placed_picture> intro_pictures() {
  std::vector<placed_picture> pictures = {placed("01.bmp", 0, 0), placed("02.bmp", 0, 0), placed("03.bmp", 0, 0)};
  srand(1);
  for (const char *word : {"aventura.bmp", "inspiracion.bmp", "desafios.bmp", "entretenimiento.bmp", "retos.bmp",
                           "diversion.bmp"}) {
    const int x = rand() % 500;
    const int y = rand() % 300;
    pictures.push_back(placed(word, x, y));
  }
  return pictures;
}

// The death screens' pictures: the graveyard, "¡HAS MUERTO!", the skeleton,
// the tombstone and GAME OVER, which climbs from y 480 to 393.
std::vector<placed_picture> death_pictures() {
  return {placed("dead01.bmp", 0, 0), placed("dead02.bmp", 90, 150), placed("dead03.bmp", 180, 290),
          placed("dead04.bmp", 90, 150), rising_game_over()};
}

// The five credit cards.
std::vector<placed_picture> credits_pictures() {
  return {placed("creditos01.bmp", 0, 0), placed("creditos001.bmp", 180, 0), placed("creditos02.bmp", 0, 0),
          placed("creditos002.bmp", 180, 50), placed("creditos003.bmp", 120, 200)};
}

class WholeRun : public Session {
protected:
  // Every picture of the intro of a watched run shows as it fades in and
  // out: the three opening pictures and the six slogans' words. Then the
  // title stands with the prompt.
  void check_intro() {
    std::vector<placed_picture> pictures = intro_pictures();
    picture prompt = text_on_black("Presiona una Tecla para Continuar", 640, 8, 0, 0, 0xFFFFFF);
    auto prompt_drawn = [&](const image &s) {
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 640 - 80; ++x)
          if (prompt.at(x, y) != 0 && s.pixel(80 + x, 300 + y) != 0) return false;
      return mean_brightness(s) > 64;
    };
    image shot;
    {
      observation watching = watch_steps([&](const image &step) { look_for(step, pictures); });
      ASSERT_TRUE(wait_for_screen(display, patient(90000), prompt_drawn, &shot)) << "no prompt over the title";
    }
    EXPECT_EQ(unseen(pictures), "") << "pictures of the intro never seen";
    EXPECT_GT(likeness(shot, data_picture("title.bmp"), 0, 0), 0.8);
  }

  // Watches the closing screens of a watched run until it ends or
  // `timeout_ms` passes, looking for the pictures of the death screens and
  // of the credits at every step off the play screen. While the play screen
  // still shows, Return answers the key wait of a level just completed.
  // When `credits_from` is given, it receives the moment of the run's sound
  // at which the first credit card was seen. Without `key_wait_last` (play
  // ended by Esc) no key is pressed at all.
  int watch_closing_screens(std::vector<placed_picture> &death, std::vector<placed_picture> &credits,
                            int timeout_ms = 120000, double *credits_from = nullptr, bool key_wait_last = true) {
    std::atomic<bool> stepping = false; // a paced step of the closing screens came
    observation watching = watch_steps([&](const image &step) {
      stepping = true;
      if (on_play_screen(step)) return;
      look_for(step, death);
      look_for(step, credits);
      if (credits_from != nullptr && *credits_from < 0 && any_seen(credits))
        *credits_from = captured_seconds(run);
    });
    const double until = seconds() + patient(timeout_ms) / 1000.0;
    int status = -1;
    // Return answers the last key wait; once the closing screens step, no
    // key more, for a key there would play the rest of a screen unpaced.
    // A press that came before the wait was lost: pressed again when no
    // step came within a while.
    double pressed_at = -1e9;
    while (!has_exited(run, &status) && seconds() < until) {
      if (key_wait_last && !stepping && seconds() - pressed_at > patient(2000) / 1000.0 &&
          on_play_screen(screenshot(display))) {
        press_key(display, "Return");
        pressed_at = seconds();
      }
      sleep_ms(100);
    }
    return status;
  }

  // Loses lives on the current level by holding Up, so the head leaves the
  // top edge at once, until the HUD shows `text`.
  bool lose_lives_until(const std::string &text, int y, uint32_t colour) {
    return hold_until("Up", text, y, colour, 60000);
  }

  // Completes the death level by the keypad plus, pressed for exactly one
  // frame by the test shim the run was started with: no key
  // wait follows the death level, and a press seen by two frames would
  // complete level 1 as well.
  bool complete_death_level() {
    kill(run.pid, SIGUSR1);
    return hud_shows("Nivel: 1", HUD_LEVEL_Y, HUD_BLUE, patient(STAGE_MS));
  }

  // Loses every life on level 1 and answers the laugh's key wait with no
  // arrow held, so the death level starts with its snake running right.
  bool reach_death_level() {
    if (!lose_lives_until("Vidas: 1", HUD_LIVES_Y, HUD_BLUE)) return false;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
    while (std::chrono::steady_clock::now() < until) {
      if (hud_shows("Inferno!", HUD_LEVEL_WORD_Y, HUD_RED, 300)) return true;
      press_key(display, "Return");
    }
    return false;
  }

  // True when `seconds` of the music file from `track_s` on are heard in
  // the run's sound near `heard_s` (the play started within the second
  // before that).
  bool music_heard(const char *file, double track_s, double heard_s) {
    std::vector<int16_t> part = music_samples(build_dir() + "/KORVAST/" + file, track_s, 0.25);
    double found = best_match(captured_sound(run), part, heard_s + track_s - 2.5, heard_s + track_s + 1.0);
    return found > 0.8;
  }
};


// The interleaved stereo frames of the sound between two moments.
std::vector<int16_t> sound_between(const std::vector<int16_t> &sound, double from_s, double to_s) {
  size_t from = std::min(sound.size(), static_cast<size_t>(std::max(0.0, from_s) * 44100) * 2);
  size_t to = std::min(sound.size(), static_cast<size_t>(std::max(0.0, to_s) * 44100) * 2);
  return std::vector<int16_t>(sound.begin() + static_cast<long>(from), sound.begin() + static_cast<long>(std::max(from, to)));
}

// Levels 1 to 4 and the boss by the shortcut, then the secret level with its
// music, completed too; the death screens and the credits close the run.
// Each stage of the run is heard at a game's loudness: the intro, the play,
// the death screens and the credits each measure above -20 LUFS integrated
// on the disk output (the tunes are mastered to -16 LUFS).
TEST_F(WholeRun, APerfectGame) {
  start({.watched = true});
  check_intro();
  double play_from = captured_seconds(run);
  reach_play();
  ASSERT_TRUE(complete_levels(1, 5));
  ASSERT_TRUE(hud_shows("Nivel: -1!", HUD_LEVEL_Y, HUD_GREEN, STAGE_MS));
  double secret_from = captured_seconds(run);
  sleep_ms(4000);
  hold_for("KP_Add", 150); // its key wait is answered while the closing screens are watched
  std::vector<placed_picture> death = death_pictures(), credits = credits_pictures();
  double closing_from = captured_seconds(run), credits_from = -1;
  EXPECT_EQ(watch_closing_screens(death, credits, 120000, &credits_from), 0) << run_output(run);
  EXPECT_EQ(unseen(death), "") << "pictures of the death screens never seen after the secret level";
  EXPECT_EQ(unseen(credits), "") << "credit cards never seen";
  EXPECT_TRUE(music_heard("06.mp3", 3.0, secret_from)) << "the secret level's music was not heard";
  EXPECT_TRUE(messages(run).empty());
  ASSERT_GT(credits_from, closing_from) << "the credits were not seen after the death screens";
  const std::vector<int16_t> sound = captured_sound(run);
  const struct {
    const char *stage;
    double from_s, to_s;
  } stages[] = {{"intro", 0, play_from},
                {"play", play_from, closing_from},
                {"death_screens", closing_from, credits_from},
                {"credits", credits_from, captured_seconds(run)}};
  for (const auto &stage : stages) {
    const Loudness heard = measure_loudness(sound_between(sound, stage.from_s, stage.to_s));
    RecordProperty(std::string(stage.stage) + "_lufs", std::to_string(heard.integrated));
    RecordProperty(std::string(stage.stage) + "_dbtp", std::to_string(heard.true_peak));
    std::cout << stage.stage << ": " << stage.to_s - stage.from_s << " s at " << heard.integrated << " LUFS, "
              << heard.true_peak << " dBTP\n";
    EXPECT_GT(heard.integrated, -20.0) << stage.stage;
    EXPECT_LE(heard.true_peak, -1.0) << stage.stage;
  }
}

// All five lives lost on level 1: the laugh, the death level, one more death,
// then the death screens and the credits.
TEST_F(WholeRun, ALostGame) {
  start({.watched = true});
  reach_play();
  ASSERT_TRUE(reach_death_level());
  double inferno_at = captured_seconds(run);
  EXPECT_TRUE(hud_shows("Nivel:", HUD_LEVEL_Y, HUD_BLUE, 1000));
  EXPECT_TRUE(hud_shows("Vidas: 1", HUD_LIVES_Y, HUD_BLUE, 1000));
  hold_key(display, "Up"); // the crash's key wait is answered while the closing screens are watched
  std::vector<placed_picture> death = death_pictures(), credits = credits_pictures();
  EXPECT_EQ(watch_closing_screens(death, credits), 0) << run_output(run);
  release_key(display, "Up");
  EXPECT_EQ(unseen(death), "") << "pictures of the death screens never seen";
  EXPECT_EQ(unseen(credits), "") << "credit cards never seen";
  std::vector<int16_t> laugh = wav_samples(build_dir() + "/KORVAST/risa.wav");
  // The laugh may overlap the glass of the death before it.
  EXPECT_GT(best_match(captured_sound(run), laugh, inferno_at - 5.0, inferno_at + 0.5), 0.6) << "no laugh";
}

// The death level completed: play returns to level 1, where the last life
// was lost, with one life and level 1's music.
TEST_F(WholeRun, ASecondChanceTaken) {
  start({.removed_files = {"KORVAST/dead01.bmp"}, .env = test_shim_env()});
  reach_play();
  ASSERT_TRUE(reach_death_level());
  ASSERT_TRUE(complete_death_level());
  double back_at = captured_seconds(run);
  EXPECT_TRUE(hud_shows("Vidas: 1", HUD_LIVES_Y, HUD_BLUE, 1000));
  sleep_ms(5000); // past the revive chime that starts with the music
  EXPECT_TRUE(music_heard("00.mp3", 3.5, back_at - 0.5)) << "level 1's music did not start again";
  hold_key(display, "Escape");
  EXPECT_EQ(wait_for_exit(run, 60000), 0) << run_output(run); // Esc: no death screens, whose picture is missing
  EXPECT_TRUE(messages(run).empty());
}

// The boss level completed with a life lost: no secret level and no death
// screens (their first picture is missing, which they would report), only
// the credits.
TEST_F(WholeRun, TheBossLevelWithFewerThanFiveLives) {
  start({.removed_files = {"KORVAST/dead01.bmp"}, .watched = true});
  reach_play();
  ASSERT_TRUE(lose_lives_until("Vidas: 4", HUD_LIVES_Y, HUD_BLUE));
  ASSERT_TRUE(complete_levels(1, 5));
  std::vector<placed_picture> death = death_pictures(), credits = credits_pictures();
  EXPECT_EQ(watch_closing_screens(death, credits), 0) << run_output(run);
  EXPECT_EQ(unseen(credits), "") << "credit cards never seen";
  EXPECT_TRUE(messages(run).empty());
}

// Esc held on level 1 ends the game: no death screens, the credits, status 0.
TEST_F(WholeRun, EscOnTheFirstLevel) {
  start({.removed_files = {"KORVAST/dead01.bmp"}, .watched = true});
  reach_play();
  ASSERT_TRUE(hud_shows("Nivel: 1", HUD_LEVEL_Y, HUD_BLUE, STAGE_MS));
  hold_key(display, "Escape");
  std::vector<placed_picture> death = death_pictures(), credits = credits_pictures();
  // Esc ends play with no key wait: a Return would reach the credits and
  // play them unpaced.
  EXPECT_EQ(watch_closing_screens(death, credits, 120000, nullptr, false), 0) << run_output(run);
  EXPECT_EQ(unseen(credits), "") << "credit cards never seen";
  EXPECT_TRUE(messages(run).empty());
}

// ---- Files of the presentation screens left out --------------------------------

enum reached_by { AT_START, BY_LOSING, BY_ESC };

struct screen_file {
  const char *path;
  const char *message;
  reached_by when; // how the run reaches the screen that needs the file
};

// How a case is named in test listings.
void PrintTo(const screen_file &c, std::ostream *out) { *out << c.path; }

#define MP3_MESSAGE "Error al cargar el MP3\n"

const screen_file screen_files[] = {
    {"KORVAST/intro.mp3", MP3_MESSAGE, AT_START},
    {"KORVAST/01.bmp", "Error al cargar el BMP 'KORVAST/01.bmp'\n", AT_START},
    {"KORVAST/02.bmp", "Error al cargar el BMP 'KORVAST/02.bmp'\n", AT_START},
    {"KORVAST/03.bmp", "Error al cargar el BMP 'KORVAST/03.bmp'\n", AT_START},
    {"KORVAST/title.bmp", "Error al cargar el BMP 'KORVAST/title.bmp'\n", AT_START},
    {"KORVAST/aventura.bmp", "Error al cargar el BMP 'KORVAST/aventura.bmp'\n", AT_START},
    {"KORVAST/inspiracion.bmp", "Error al cargar el BMP 'KORVAST/inspiracion.bmp'\n", AT_START},
    {"KORVAST/desafios.bmp", "Error al cargar el BMP 'KORVAST/desafios.bmp'\n", AT_START},
    {"KORVAST/entretenimiento.bmp", "Error al cargar el BMP 'KORVAST/entretenimiento.bmp'\n", AT_START},
    {"KORVAST/retos.bmp", "Error al cargar el BMP 'KORVAST/retos.bmp'\n", AT_START},
    {"KORVAST/diversion.bmp", "Error al cargar el BMP 'KORVAST/diversion.bmp'\n", AT_START},
    {"KORVAST/dead01.bmp", "Error al cargar el BMP 'KORVAST/dead01.bmp'\n", BY_LOSING},
    {"KORVAST/dead02.bmp", "Error al cargar el BMP 'KORVAST/dead02.bmp'\n", BY_LOSING},
    {"KORVAST/dead03.bmp", "Error al cargar el BMP 'KORVAST/dead03.bmp'\n", BY_LOSING},
    {"KORVAST/dead04.bmp", "Error al cargar el BMP 'KORVAST/dead04.bmp'\n", BY_LOSING},
    {"KORVAST/game_over.bmp", "Error al cargar el BMP 'KORVAST/game_over.bmp'\n", BY_LOSING},
    {"KORVAST/pec.mp3", MP3_MESSAGE, BY_ESC},
    {"KORVAST/creditos01.bmp", "Error al cargar el BMP 'KORVAST/creditos01.bmp'\n", BY_ESC},
    {"KORVAST/creditos02.bmp", "Error al cargar el BMP 'KORVAST/creditos02.bmp'\n", BY_ESC},
    {"KORVAST/creditos001.bmp", "Error al cargar el BMP 'KORVAST/creditos001.bmp'\n", BY_ESC},
    {"KORVAST/creditos002.bmp", "Error al cargar el BMP 'KORVAST/creditos002.bmp'\n", BY_ESC},
    {"KORVAST/creditos003.bmp", "Error al cargar el BMP 'KORVAST/creditos003.bmp'\n", BY_ESC},
};

class MissingScreenFile : public Session, public ::testing::WithParamInterface<screen_file> {};

TEST_P(MissingScreenFile, EndsTheRunWithItsMessage) {
  const screen_file &file = GetParam();
  start({.removed_files = {file.path}});
  int status = -1;
  if (file.when == AT_START) {
    status = wait_for_exit(run, 30000);
  } else {
    reach_play();
    hold_key(display, file.when == BY_LOSING ? "Up" : "Escape");
    status = press_until_exit(display, run, "Return", 300, 90000);
  }
  EXPECT_EQ(status, 255) << run_output(run);
  EXPECT_EQ(messages(run), std::vector<std::string>{file.message});
}

std::string screen_case_name(const ::testing::TestParamInfo<screen_file> &info) {
  std::string name = info.param.path + 8;
  for (char &c : name)
    if (c == '.') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, MissingScreenFile, ::testing::ValuesIn(screen_files), screen_case_name);

} // namespace
