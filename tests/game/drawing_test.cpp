// SPDX-License-Identifier: MIT
// The play screen at 16 and 32 bits: the views drawn from their pictures
// and sprites, the turned snake pieces, the HUD lines, and the three
// windows copied to the screen. Expected pictures are built with plain
// rectangles and pixels, not with the calls under test.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace {

class Drawing : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    make_game_bitmaps(GetParam());
    reset_game();
    start_attempt();
  }
};

// Paints a sprite of the fixture as a plain rectangle of its colour with its
// four corners left showing what lies below (they hold the mask colour).
void paint_masked_block(BITMAP *bitmap, int x, int y, int w, int h, rgb c, rgb below) {
  rectfill(bitmap, x, y, x + w - 1, y + h - 1, colour(c));
  for (int cx : {x, x + w - 1})
    for (int cy : {y, y + h - 1}) putpixel(bitmap, cx, cy, colour(below));
}

// The level field as draw_scene should leave it.
BITMAP *expected_field() {
  BITMAP *field = create_bitmap(FIELD_WIDTH, FIELD_HEIGHT);
  rgb picture = level_colour(level_index);
  clear_to_color(field, colour(picture));
  paint_masked_block(field, apple_x * 6, apple_y * 6, 13, 13, apple_colour, picture);
  for (const cell_position &hole : caves[cave_index].level_hole)
    paint_masked_block(field, hole.x * 6, hole.y * 6, 18, 17, entrance_colour, picture);
  return field;
}

// The cave view as draw_scene should leave it.
BITMAP *expected_cave() {
  BITMAP *cave = create_bitmap(FIELD_WIDTH, CAVE_HEIGHT);
  rgb picture = cave_colour(cave_index);
  clear_to_color(cave, colour(picture));
  if (prize_x != NO_ITEM) paint_masked_block(cave, prize_x * 6, prize_y * 6, 22, 13, prize_colour, picture);
  for (const cell_position &hole : caves[cave_index].cave_hole)
    paint_masked_block(cave, hole.x * 6, hole.y * 6, 18, 17, entrance_colour, picture);
  return cave;
}

void expect_same(BITMAP *got, BITMAP *wanted, const char *what) {
  EXPECT_EQ(first_difference(got, 0, 0, wanted, 0, 0, wanted->w, wanted->h), "") << what;
}

TEST_P(Drawing, SceneLaysPrizeAppleAndEntrancesOverThePictures) {
  level_index = 2;
  cave_index = 1;
  apple_x = 10;
  apple_y = 30;
  prize_x = 20;
  prize_y = 3;
  // The second entrance at column 64 shows only its first six columns.
  caves[1].cave_hole[1] = {64, 12};
  caves[1].level_hole[1] = {64, 17};
  draw_scene();
  BITMAP *field = expected_field(), *cave = expected_cave();
  expect_same(play_target, field, "level field");
  expect_same(cave_target, cave, "cave view");
  destroy_bitmap(field);
  destroy_bitmap(cave);
}

TEST_P(Drawing, NoPrizeAndAnEntranceAtColumnSixtyFiveDrawNothing) {
  prize_x = prize_y = NO_ITEM;
  caves[0].cave_hole[1] = {65, 12};
  caves[0].level_hole[1] = {65, 17};
  draw_scene();
  BITMAP *cave = expected_cave();
  expect_same(cave_target, cave, "cave view");
  destroy_bitmap(cave);
  // Only the first entrance shows in the cave, nothing of a prize.
  int picture = colour(cave_colour(0)), shown = 0;
  for (int y = 0; y < CAVE_HEIGHT; ++y)
    for (int x = 0; x < FIELD_WIDTH; ++x) shown += getpixel(cave_target, x, y) != picture;
  EXPECT_EQ(shown, 18 * 17 - 4);
}

// The head's marker pixel sits at the top-right corner of the unturned
// sprite, its mask pixel at the top-left; a quarter turn clockwise moves
// each corner one corner on.
TEST_P(Drawing, PiecesAreTurnedClockwiseByDirectionIntoTheirOwnView) {
  const int corner_x[] = {5, 5, 0, 0}, corner_y[] = {0, 5, 5, 0}; // clockwise from top-right
  level_index = 0;
  for (int direction = 0; direction < 4; ++direction) {
    draw_scene();
    snake_length = 3;
    segments[0] = {60, 60, direction, 0, snake_turn_cw_sprite}; // drawn as the head all the same
    segments[1] = {30, 30, DIRECTION_DOWN, 1, snake_turn_ccw_sprite};
    segments[2] = {-6, 60, DIRECTION_RIGHT, 0, snake_tail_sprite}; // off the field: clipped away
    draw_snake();
    int picture = colour(level_colour(0));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) {
        int wanted = colour(head_colour);
        if (x == corner_x[direction] && y == corner_y[direction]) wanted = colour(head_marker_colour);
        if (x == corner_x[(direction + 3) % 4] && y == corner_y[(direction + 3) % 4]) wanted = picture;
        ASSERT_EQ(getpixel(play_target, 60 + x, 60 + y), wanted)
            << "direction " << direction << " pixel (" << x << ", " << y << ")";
        ASSERT_EQ(getpixel(cave_target, 30 + x, 30 + y), colour(turn_ccw_colour));
        ASSERT_EQ(getpixel(play_target, 30 + x, 30 + y), picture) << "a cave piece on the field";
      }
  }
}

struct hud_case {
  const char *what;
  int level, score, lives, time_left;
  std::vector<text_line> lines;
};

const rgb blue = {0, 0, 255}, red = {255, 0, 0}, green = {0, 255, 0};

TEST_P(Drawing, HudLinesWithTheirColours) {
  const hud_case cases[] = {
      {"a level's number, all blue", 1, 1234, 5, 26,
       {{0, 0, "Score: 1234", blue}, {0, 25, "Vidas: 5", blue}, {0, 50, "Nivel: 1", blue},
        {0, 75, "Tiempo: 26", blue}}},
      {"the secret level in green, ten seconds still blue", 0, 2500, 5, 10,
       {{0, 0, "Score: 2500", blue}, {0, 25, "Vidas: 5", blue}, {0, 50, "Nivel: -1!", green},
        {0, 75, "Tiempo: 10", blue}}},
      {"the death level's word in red on its own row, nine seconds red", 6, 75, 1, 9,
       {{0, 0, "Score: 75", blue}, {0, 25, "Vidas: 1", blue}, {0, 50, "Nivel:", blue},
        {0, 60, "Inferno!", red}, {0, 75, "Tiempo: 9", red}}},
      {"nothing left", 3, 0, 0, 0,
       {{0, 0, "Score: 0", blue}, {0, 25, "Vidas: 0", blue}, {0, 50, "Nivel: 3", blue},
        {0, 75, "Tiempo: 0", red}}},
      {"a long score cut at the panel's edge, a negative time with its sign", 5, 123456, -1, -3,
       {{0, 0, "Score: 123456", blue}, {0, 25, "Vidas: -1", blue}, {0, 50, "Nivel: 5", blue},
        {0, 75, "Tiempo: -3", red}}},
  };
  for (const hud_case &c : cases) {
    level_index = c.level;
    score = c.score;
    lives = c.lives;
    time_left = c.time_left;
    clear_to_color(hud_panel, makecol(255, 255, 255));
    draw_hud();
    BITMAP *wanted = reference_panel(c.lines.data(), static_cast<int>(c.lines.size()));
    EXPECT_EQ(first_difference(hud_panel, 0, 0, wanted, 0, 0, HUD_WIDTH, HUD_HEIGHT), "")
        << c.what;
    destroy_bitmap(wanted);
  }
}

// The whole screen after one frame's drawing: the background with the three
// windows at (17, 15), (238, 349) and (500, 135); the buffers then swap.
TEST_P(Drawing, TheThreeWindowsLandAtTheirScreenPositionsAndTheBuffersSwap) {
  ASSERT_EQ(play_target, play_buffer_a);
  ASSERT_EQ(cave_target, cave_buffer_b);
  draw_scene();
  draw_snake();
  draw_hud();
  present_frame();
  EXPECT_EQ(play_target, play_buffer_b);
  EXPECT_EQ(cave_target, cave_buffer_a);
  BITMAP *wanted = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  blit(background, wanted, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  blit(play_buffer_a, wanted, 0, 0, 17, 15, FIELD_WIDTH, FIELD_HEIGHT);
  blit(cave_buffer_b, wanted, 0, 0, 238, 349, FIELD_WIDTH, CAVE_HEIGHT);
  blit(hud_panel, wanted, 0, 0, 500, 135, HUD_WIDTH, HUD_HEIGHT);
  EXPECT_EQ(first_difference(screen, 0, 0, wanted, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), "");
  destroy_bitmap(wanted);
  // The windows hold what was drawn: the level picture, the cave picture,
  // the black HUD.
  EXPECT_EQ(getpixel(screen, 17 + 200, 15 + 250), colour(level_colour(level_index)));
  EXPECT_EQ(getpixel(screen, 238 + 200, 349 + 100), colour(cave_colour(cave_index)));
  EXPECT_EQ(getpixel(screen, 500 + 89, 135 + 99), makecol(0, 0, 0));
  EXPECT_EQ(getpixel(screen, 500 + 90, 135), colour(background_colour)) << "HUD copy not clipped";
  present_frame();
  EXPECT_EQ(play_target, play_buffer_a);
  EXPECT_EQ(cave_target, cave_buffer_b);
}

INSTANTIATE_TEST_SUITE_P(Depths, Drawing, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int> &depth) {
                           return std::to_string(depth.param) + "bit";
                         });

} // namespace
