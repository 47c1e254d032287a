// The sound device: scripts insert sound objects (clones of
// system/standard/sound) into a `sound` port, and `wait` on the port returns
// once everything queued has played. The sound component's init registers it.
#pragma once
#include <cstdint>

#include "host/sound/samples.h"
#include "runtime/value.h"

struct WaitRequest;

// A new sound object from WAV data; 516 when the data breaks the format.
Value* load_wav(const uint8_t* data, uint32_t length);
// The sound's data and fields converted to the format, in place; 305 when no
// conversion leads there.
void convert_sound(const Value& sound, const SoundFormat& target);
// Queues the sound, opening the output in its format first (after the sounds
// before it have played, when the format changes); answers its frame count.
int32_t sound_play(const Value& port, const Value& sound);

Value* sound_device(Value* frame, int command);
int sound_wait_hook(WaitRequest* request, const Value& port);

// Names the sound component's init, which registers the device.
void provide_sound_component();
