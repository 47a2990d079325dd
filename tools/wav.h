// SPDX-License-Identifier: MIT
// The WAV file the game's sound effects come in: 16-bit mono PCM. The data
// generator writes its effects with it, the tests their tones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the samples at `rate` frames a second as a WAV file; false when the
// file cannot be written.
bool write_wav_file(const std::string &path, const std::vector<int16_t> &samples, int rate);
