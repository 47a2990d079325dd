// SPDX-License-Identifier: MIT
// The end-to-end game session: a 32-bit game on its own display, read
// through its HUD and its sound.
#include "session.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <cstring>

namespace e2e {

// Drives a running game from outside: keys go in through the display, and progress is judged from
// screenshots, compared with a stored background picture or searched for HUD text. SetUp loads
// that picture before reach_play needs it, and start fills the run and the start time that later
// calls use. Screen reads pass through game_part, which maps the game's picture to the screen by
// the origin and scale locate_picture keeps current. The level helpers build on these reads and
// pace their keys by what the screen shows. The sound functions at the end share none of this
// state and work only on sample vectors.
#define SOUND_RATE 44100.0

void Session::SetUp() {
  OnDisplay::SetUp();
  background = data_picture("background.bmp");
}

// The watcher works on this display, so it stops before the base class takes the display down. The
// keys are released because a test that fails midway can leave one held.
void Session::TearDown() {
  watcher.stop();
  for (const char *key : {"Escape", "Up", "Down", "Left", "Right"}) release_key(display, key);
  OnDisplay::TearDown();
}

void Session::start(run_options options) {
  if (options.args.empty()) options.args = {"32"};
  run = start_game(&display, options);
  // A negative socket means the run is not watched, and the watcher stays idle.
  if (run.watch_socket >= 0) watcher.start(display, run.watch_socket);
  started = std::chrono::steady_clock::now();
}

// The copy constructor is deleted, so the observation is built directly in the caller's variable.
// Its destructor clears the observer, so the caller must keep it for as long as the steps matter.
Session::observation Session::watch_steps(std::function<void(const image &)> observer) {
  watcher.observe(std::move(observer));
  return observation(&watcher);
}

double Session::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Compares three columns on every fourth row, 360 pixels in all, and one difference is enough to
// say no. Coordinates are taken as they are, without origin or scale, so a shot from a scaled or
// moved window must go through game_shot and the other overload.
bool Session::on_play_screen(const image &shot) const {
  for (int y = 0; y < 480; y += 4)
    for (int x : {4, 12, 632})
      if (shot.pixel(x, y) != background.at(x, y)) return false;
  return true;
}

bool Session::on_play_screen(const picture &shot) const {
  for (int y = 0; y < 480; y += 4)
    for (int x : {4, 12, 632})
      if (shot.at(x, y) != background.at(x, y)) return false;
  return true;
}

picture Session::game_part(const image &shot, int px, int py, int w, int h) const {
  picture part;
  part.width = w;
  part.height = h;
  part.pixels.reserve(static_cast<size_t>(w * h));
  // With origin_x 100 and scale 2, picture column 500 is read at screen column 100 + 500 * 2 =
  // 1100.
  for (int y = py; y < py + h; ++y)
    for (int x = px; x < px + w; ++x) part.pixels.push_back(shot.pixel(origin_x + x * scale, origin_y + y * scale));
  return part;
}

picture Session::game_shot(int px, int py, int w, int h) {
  locate_picture();
  return game_part(screenshot(display), px, py, w, h);
}

// The screen is checked before each press, so no Return is sent once the play screen has been
// seen. FAIL leaves only this function; the calling test runs on unless it checks for a fatal
// failure.
void Session::reach_play(int timeout_ms, std::source_location from) {
  stage("reaching the play screen from " + where(from));
  auto until = deadline_in(patient(timeout_ms));
  while (std::chrono::steady_clock::now() < until) {
    if (on_play_screen(game_shot())) return;
    press_key(display, "Return", from);
    sleep_ms(300);
  }
  FAIL() << "the play screen never showed" << run_output(run);
}

bool Session::hud_shows(const std::string &text, int y, uint32_t colour, int timeout_ms, std::source_location from) {
  stage("waiting for the HUD to show \"" + text + "\" from " + where(from));
  // The text is sought at the left edge of the HUD crop, and y counts from the crop's top: y 50 is
  // row 185 of the game's picture.
  return wait_for_screen(display, timeout_ms, [&](const image &s) {
    locate_picture();
    return shows_text(game_part(s, HUD_X, HUD_Y, HUD_W, HUD_H), text, 0, y, colour);
  }, nullptr, from);
}

void Session::hold_for(const std::string &key, int ms) { hold_key_for(display, key, ms); }

// The deadline is checked only between passes, each a Return and a HUD wait of 200 ms, so the call
// can overrun it a little. The key is released whether or not the text came.
bool Session::hold_until(const std::string &key, const std::string &text, int y, uint32_t colour,
                         int timeout_ms) {
  hold_key(display, key);
  auto until = deadline_in(timeout_ms);
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < until) {
    press_key(display, "Return");
    shown = hud_shows(text, y, colour, 200);
  }
  release_key(display, key);
  return shown;
}

void Session::complete_level(const std::string &level_line, uint32_t colour, int timeout_ms) {
  hold_for("KP_Add", 150);
  answer_completion(level_line, colour, timeout_ms);
}

// Once a press has answered the wait, no other follows: a key in the
// closing screens that may come next would play them unpaced.
void Session::answer_completion(const std::string &level_line, uint32_t colour, int timeout_ms) {
  auto until = deadline_in(patient(timeout_ms));
  auto line_gone = [&] {
    return wait_for_screen(display, patient(2000), [&](const image &s) {
      locate_picture();
      return !shows_text(game_part(s, HUD_X, HUD_Y, HUD_W, HUD_H), level_line, 0, 50, colour);
    });
  };
  // Return is pressed at least once, and again only after a full wait in which the line stayed.
  // Running out of time ends the loop without reporting a failure.
  do {
    sleep_ms(200);
    press_key(display, "Return");
  } while (!line_gone() && std::chrono::steady_clock::now() < until);
}

// How long the picture stands still before a level counts as completed:
// many frames of play, in each of which the snake moves.
#define LEVEL_ENDED_MS 1000
// How long after the Return that answers a completed level's wait the plus
// comes that completes the next level in its first frames, and how long
// each is held.
#define NEXT_PLUS_MS 250
#define TAP_HELD_MS 100

bool Session::picture_rests(int ms, int timeout_ms) {
  stage("waiting for the picture to stand still");
  auto until = deadline_in(timeout_ms);
  picture last = game_shot();
  auto still_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until) {
    sleep_ms(50);
    picture now = game_shot();
    // Any changed pixel restarts the count, so the rest must be unbroken for the whole of ms.
    if (now.pixels != last.pixels) {
      last = now;
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since >= std::chrono::milliseconds(ms)) {
      return true;
    }
  }
  return false;
}

bool Session::complete_levels(int first, int last, int timeout_ms) {
  auto until = deadline_in(patient(timeout_ms));
  // All levels share one deadline, and the time left is cut off at 0 so that no wait gets a
  // negative timeout.
  auto left = [&] {
    return static_cast<int>(
        std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count()));
  };
  // This plus ends only the first level. For levels 1 to 3, the tap after level 1 ends level 2,
  // the tap after level 2 ends level 3, and the loop then breaks so that answer_completion can
  // answer the last wait.
  hold_for("KP_Add", TAP_HELD_MS);
  for (int level = first; level <= last; ++level) {
    if (!picture_rests(LEVEL_ENDED_MS, left())) {
      ADD_FAILURE() << "level " << level << " never ended" << run_output(run);
      return false;
    }
    if (level == last) break;
    tap_keys_apart(display, "Return", "KP_Add", NEXT_PLUS_MS, TAP_HELD_MS);
    if (!hud_shows("Nivel: " + std::to_string(level + 1), 50, HUD_BLUE, left())) {
      ADD_FAILURE() << "level " << level + 1 << " never showed" << run_output(run);
      return false;
    }
  }
  answer_completion("Nivel: " + std::to_string(last), HUD_BLUE, timeout_ms);
  return true;
}

std::vector<int16_t> wav_samples(const std::string &path) {
  std::string data = read_file(path);
  std::vector<int16_t> samples;
  // The chunks start after the 12 bytes of RIFF header. Each has a 4-byte id and a 4-byte size
  // before its content.
  size_t at = 12;
  uint16_t channels = 1;
  while (at + 8 <= data.size()) {
    uint32_t size;
    memcpy(&size, data.data() + at + 4, 4);
    std::string id = data.substr(at, 4);
    if (id == "fmt ") memcpy(&channels, data.data() + at + 10, 2);
    if (id == "data")
      for (size_t i = 0; i + 1 < size / 2; i += channels) {
        int16_t s;
        memcpy(&s, data.data() + at + 8 + i * 2, 2);
        samples.push_back(s);
      }
    // Chunks are padded to an even length: one of size 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return samples;
}

std::vector<int16_t> music_samples(const std::string &path, double from_s, double seconds) {
  // Set before SDL_Init, which picks the driver, so that decoding needs no sound device.
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<int16_t> samples;
  if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 4096) != 0) return samples;
  Mix_Chunk *chunk = Mix_LoadWAV(path.c_str());
  if (chunk != nullptr) {
    const int16_t *stereo = reinterpret_cast<const int16_t *>(chunk->abuf);
    // Mix_LoadWAV converts to the format opened above, so a frame is two 16-bit samples, 4 bytes,
    // whatever the file holds.
    size_t frames = chunk->alen / 4;
    size_t from = static_cast<size_t>(from_s * SOUND_RATE);
    size_t to = std::min(frames, from + static_cast<size_t>(seconds * SOUND_RATE));
    for (size_t i = from; i < to; ++i) samples.push_back(stereo[i * 2]);
    Mix_FreeChunk(chunk);
  }
  Mix_CloseAudio();
  SDL_Quit();
  return samples;
}

// Slides part over sound one frame at a time. The index into sound steps by two, so sound must
// hold both channels interleaved while part holds one. The work grows with the window times the
// length of part, so a narrow window matters.
double best_match(const std::vector<int16_t> &sound, const std::vector<int16_t> &part, double from_s,
                  double to_s) {
  long from = std::max(0L, static_cast<long>(from_s * SOUND_RATE));
  long to = std::min(static_cast<long>(sound.size() / 2) - static_cast<long>(part.size()),
                     static_cast<long>(to_s * SOUND_RATE));
  double part_energy = 0;
  for (int16_t p : part) part_energy += static_cast<double>(p) * p;
  double best = 0;
  for (long start = from; start < to; ++start) {
    double dot = 0, energy = 0;
    for (size_t i = 0; i < part.size(); ++i) {
      double s = sound[static_cast<size_t>(start + static_cast<long>(i)) * 2];
      dot += s * part[i];
      energy += s * s;
    }
    // Dividing by both energies removes loudness: a sound twice as loud as part gives 2E / sqrt(4E
    // * E) = 1. Silence is skipped to avoid dividing by zero, and the result never falls below 0.
    if (energy > 0 && part_energy > 0) best = std::max(best, dot / std::sqrt(energy * part_energy));
  }
  return best;
}

} // namespace e2e
