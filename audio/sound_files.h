// SPDX-License-Identifier: MIT
// What the layer checks in a sound file before SDL hands it to a decoder
// (private to audio/): music files must be MP3, sample files WAV within the
// rates and channel counts SDL converts safely.
#pragma once

#include <SDL2/SDL.h>

// The sample rates a sample file may declare, the output's own range.
constexpr int LOWEST_SAMPLE_RATE = 4000;
constexpr int HIGHEST_SAMPLE_RATE = 192000;
// SDL holds a channel count in a byte and converts at most 8.
constexpr int MOST_SAMPLE_CHANNELS = 8;
// Bytes an MP3 file may hold before its first frame (after any ID3v2 tag).
constexpr int MOST_BYTES_BEFORE_FRAME = 16384;

// True when the file holds MPEG audio: within the bytes allowed after its
// ID3v2 tag (if it has one), a valid frame header followed by another of the
// same stream where the first frame ends. The file is rewound afterwards.
bool mp3_frames_found(SDL_RWops *source);
// True when the file is a RIFF WAVE file whose format chunk declares 1 to 8
// channels and a rate of 4,000 to 192,000 Hz. The file is rewound afterwards.
bool wav_header_usable(SDL_RWops *source);
