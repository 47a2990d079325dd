// SPDX-License-Identifier: MIT
// Opening data files: a regular file up to the bound opens and reads whole;
// a missing file, and a pipe, a folder, a device or a file past the bound in
// its place, are refused at once with their reason. Header fields read in
// both byte orders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/files.h"

namespace {

// Each DataFile test gets its own temporary folder, filled with one example of each kind of path,
// and passes those paths with this bound to the open and read calls. The opening test walks a
// table that pairs each name with its outcome, while the field test needs no folder and works on
// four bytes in memory.
constexpr off_t BOUND = 64; // the largest file the tests allow

enum outcome { OPENS, MISSING, NOT_REGULAR };

struct file_case {
  const char *name;
  outcome expected;
};

class DataFile : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/korvast-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    write("bound.dat", std::string(BOUND, 'b'));
    // 65 bytes, one more than allowed, so together with the 64-byte file it pins the bound as
    // inclusive.
    write("past-bound.dat", std::string(BOUND + 1, 'p'));
    write("empty.dat", "");
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(path("pipe.dat").c_str(), 0600), 0);
    std::filesystem::create_directory(path("folder.dat"));
    std::filesystem::create_symlink("/dev/zero", path("zero.dat"));
    std::filesystem::create_symlink(path("bound.dat"), path("link.dat"));
  }
  // Removing a symbolic link leaves its target alone, so /dev/zero is not touched.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string &name) const { return folder_ + "/" + name; }
  void write(const std::string &name, const std::string &bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a test opens it.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  std::string folder_;
};

TEST_F(DataFile, OnlyARegularFileUpToTheBoundOpens) {
  const file_case cases[] = {
      {"bound.dat", OPENS},         {"empty.dat", OPENS},       {"link.dat", OPENS},
      {"past-bound.dat", NOT_REGULAR}, {"pipe.dat", NOT_REGULAR}, {"folder.dat", NOT_REGULAR},
      {"zero.dat", NOT_REGULAR},     {"missing.dat", MISSING},
  };
  for (const file_case &c : cases) {
    data_file_refusal why = DATA_FILE_MISSING;
    int fd = open_data_file(path(c.name).c_str(), BOUND, &why);
    if (c.expected == OPENS) {
      EXPECT_GE(fd, 0) << c.name;
    } else {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_EQ(why, c.expected == MISSING ? DATA_FILE_MISSING : DATA_FILE_NOT_REGULAR) << c.name;
    }
    // Also closes a descriptor returned where a refusal was expected.
    if (fd >= 0) close(fd);
  }
}

TEST_F(DataFile, AFileIsReadWhole) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_data_file(path("bound.dat").c_str(), BOUND, &bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>(BOUND, 'b'));
  bytes.assign(3, 0);
  EXPECT_FALSE(read_data_file(path("pipe.dat").c_str(), BOUND, &bytes));
  EXPECT_FALSE(read_data_file(path("past-bound.dat").c_str(), BOUND, &bytes));
}

TEST(Fields, ReadInEitherByteOrderAndWrittenLowByteFirst) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
  struct {
    int size;
    uint32_t little, big;
  } cases[] = {{1, 0x12, 0x12}, {2, 0x3412, 0x1234}, {3, 0x563412, 0x123456}, {4, 0x78563412, 0x12345678}};
  for (const auto &c : cases) {
    EXPECT_EQ(little_endian_field(bytes, c.size), c.little) << c.size;
    EXPECT_EQ(big_endian_field(bytes, c.size), c.big) << c.size;
    // 0xEE is none of the input bytes, so a write past the size shows: size 2 must leave 12 34 EE
    // EE.
    uint8_t written[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    put_little_endian_field(written, c.little, c.size);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(written[i], i < c.size ? bytes[i] : 0xEE) << c.size << " byte " << i;
  }
}

} // namespace
