// SPDX-License-Identifier: MIT
// Sound files an attacker would try, made by code as bytes: files other
// decoders than MP3 and WAV would take, and WAV files at rates and sizes
// that SDL's conversion mishandles.
#pragma once

#include <cstdint>
#include <string>

namespace hostile {

// An 8-bit unsigned or 16-bit signed PCM WAV of `frames` frames, its bytes
// a sawtooth that wraps round every 256 values; `extra` is put as a chunk
// of its own before the sound data.
std::string pcm_wav(uint32_t rate, int bits, int channels, uint32_t frames, const std::string &extra = "");
// A WAV with a sampler chunk claiming 4,294,967,295 loops.
std::string wav_with_huge_loop_count();
// A FLAC file whose only metadata block (its stream information) is empty.
std::string flac_with_empty_metadata();
// A MIDI file whose one track claims nearly 2 GiB of notes and holds a few.
std::string midi_with_huge_track();
// A four-channel tracker module whose 31 samples claim 128 KiB each.
std::string tracker_module();
// The bytes repeated to `size` bytes, the last copy cut short: an MP3
// repeated stays one.
std::string repeated_to(const std::string &bytes, size_t size);

} // namespace hostile
