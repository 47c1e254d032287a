/*
 * Plays sound objects through a single audio output and loads WAV data into such objects. An
 * insert checks the object, converts it in place if the output lacks its format, waits for earlier
 * sounds to finish, then opens the output if needed and queues the scaled bytes. Waiting on the
 * port and the internal wait both depend on the count of pending buffers, and the output's
 * callback wakes them. The open flag and the volume are shared by all calls, while the output
 * itself opens at the first insert, not with the port.
 */
#include <utility>

#include "host/console_status.h"
#include "host/ports/device.h"
#include "host/ports/port.h"
#include "host/sound/sound.h"
#include "host/sound/wav.h"
#include "host/wait.h"
#include "platform/audio.h"
#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/image_codecs.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/symbols.h"

namespace {

// The sound object's fields, by position.
enum SoundField : uint32_t { SOUND_TYPE = 1, SOUND_RATE, SOUND_CHANNELS, SOUND_BITS, SOUND_VOLUME, SOUND_DATA };

constexpr uint32_t FULL_GAIN = 65535;

bool port_is_open;              // one open sound port at a time
uint32_t device_gain = FULL_GAIN;  // the device volume: it stays until a sound sets another

// Points into the object's own values, so writing through it changes the script's sound.
Value* sound_fields(const Value& sound) { return block_data(frame_values(frame_of(sound))); }

SoundFormat format_of(const Value& sound) {
    const Value* f = sound_fields(sound);
    return SoundFormat{as_integer(f[SOUND_RATE]), static_cast<uint32_t>(as_integer(f[SOUND_CHANNELS])),
                       static_cast<uint32_t>(as_integer(f[SOUND_BITS]))};
}

bool is_integer_of(const Value& v, int32_t a, int32_t b) {
    return v.type == T_INTEGER && (as_integer(v) == a || as_integer(v) == b);
}

// A sound object as insert takes it; an integer volume becomes a decimal.
void check_sound(const Value& sound) {
    // The tail must pass SOUND_DATA, or the field reads below would run beyond the block.
    if (sound.type != T_OBJECT || frame_values(frame_of(sound))->tail <= SOUND_DATA) raise_invalid_arg(sound);
    Value* f = sound_fields(sound);
    const Value& type = f[SOUND_TYPE];
    const Value& volume = f[SOUND_VOLUME];
    const Value& data = f[SOUND_DATA];
    // None and negative volumes pass: sound_play then keeps the current device volume. A decimal
    // above 1.0 fails here, an integer above 1 in the test further down.
    const bool good_volume = volume.type == T_NONE || volume.type == T_INTEGER ||
                             (volume.type == T_DECIMAL && as_decimal(volume) <= 1.0);
    // The order matters: each type is tested before its value is read, and data must be a binary
    // with at least one byte left after its index.
    const bool good = type.type == T_WORD && symbol_is(word_symbol(type), "sound") && f[SOUND_RATE].type == T_INTEGER &&
                      as_integer(f[SOUND_RATE]) > 0 && is_integer_of(f[SOUND_CHANNELS], 1, 2) &&
                      is_integer_of(f[SOUND_BITS], 8, 16) && good_volume && data.type == T_BINARY &&
                      units_left(series_of(data), index_of(data)) > 0;
    if (!good || (volume.type == T_INTEGER && as_integer(volume) > 1)) raise_invalid_arg(sound);
    if (volume.type == T_INTEGER) set_decimal(f[SOUND_VOLUME], as_integer(volume));
}

[[noreturn]] void raise_cannot_play(const Value& port) { raise_error_arg(ERR_CANNOT_OPEN, *port_field(port, PORT_SCHEME)); }

// Only wakes a wait; queue_played then decides whether the sound request is ready.
void wave_buffer_done() { wake_if_waiting(WAIT_SOUND); }

// The request is ignored because the pending count belongs to the one output, not to a port.
bool queue_played(const WaitRequest&) { return audio_pending() == 0; }

// The destructor frees the requests when the list leaves scope, so wait_for_queue needs no cleanup
// call.
struct OwnedWaitList {
    WaitList list{};
    ~OwnedWaitList() { free_wait_list(list); }
};

// Until every queued buffer has played; Escape halts.
void wait_for_queue() {
    OwnedWaitList waits;
    WaitRequest* sound = new_wait_request();
    sound->kind = WAIT_SOUND;
    append_wait_request(waits.list, sound);
    WaitRequest* escape = new_wait_request();
    escape->kind = WAIT_ESCAPE;
    append_wait_request(waits.list, escape);
    // The count is tested again after each wait, since a wake-up may come with other buffers still
    // pending.
    while (audio_pending() > 0) {
        wait_ports(waits.list);
        if (escape->flags & WAIT_FIRED) {
            print_escape_message();
            halt_evaluation();
        }
    }
}

Value* insert_command(const Value& port, const Value& sound) {
    check_sound(sound);
    const SoundFormat own = format_of(sound);
    SoundFormat picked = own;
    wave_pick_format(audio_standard_formats(), picked);
    // This conversion has a route: check_sound has limited channels and bits to values that
    // convert into each other, and a picked rate differs from the sound's only by factors of two.
    // A sound with another rate, such as 8000, keeps its format and goes to the output as it is.
    if (!(picked == own)) convert_sound(sound, picked);
    set_integer(*integer_result, sound_play(port, sound));
    return integer_result;
}

Value* open_command(const Value& port) {
    if (port_is_open) raise_cannot_play(port);
    // Stays set until CMD_CLOSE, so a second open fails meanwhile.
    port_is_open = true;
    set_port_flags(port, port_flags(port) | PF_DIRECT | PF_PASS_THRU);
    set_state_integer(port, STATE_TAIL, 0);
    return none_value;
}

bool sound_component_init() {
    register_device(intern_symbol("sound"), sound_device, sound_wait_hook);
    register_wait_ready_test(WAIT_SOUND, queue_played);
    // Gives the image codecs their WAV decoder, so load_wav can be reached only after this init
    // has run.
    image_codecs.decode_wav = load_wav;
    return true;
}

}  // namespace

Value* load_wav(const uint8_t* data, uint32_t length) {
    WavInfo info;
    if (!read_wav(data, length, info)) raise_error(ERR_BAD_IMAGE);
    const Value* standard = object_field(*system_field(SYS_STANDARD), "sound");
    // The standard object is the template for the new one, so it needs all the fields that are
    // written below.
    if (!standard || standard->type != T_OBJECT || frame_values(frame_of(*standard))->tail <= SOUND_DATA) {
        Value word;
        set_unbound_word(word, T_WORD, intern_symbol("sound"));
        raise_error_arg(ERR_FEATURE_NA, word);
    }
    const uint32_t depth = protect_depth();
    const Value sound = *make_object(nullptr, frame_of(*standard), 0, OBJECT_EVALUATE);
    // Protected while the sample series and the field values are made; released just before the
    // answer.
    save_value(sound);
    Series* samples = make_bytes(data + info.data_offset, static_cast<uint32_t>(info.data_length));
    // WAV holds 16-bit samples low byte first and signed, so they need reordering; its 8-bit
    // samples are already unsigned bytes.
    if (info.bits == 16) samples_to_language_order(bytes_at(samples, 0), samples->tail);
    Value* f = sound_fields(sound);
    set_unbound_word(f[SOUND_TYPE], T_WORD, intern_symbol("sound"));
    set_integer(f[SOUND_RATE], info.rate);
    set_integer(f[SOUND_CHANNELS], static_cast<int32_t>(info.channels));
    set_integer(f[SOUND_BITS], static_cast<int32_t>(info.bits));
    set_decimal(f[SOUND_VOLUME], 0.5);
    set_series(f[SOUND_DATA], T_BINARY, series_id(samples));
    restore_protect_depth(depth);
    return answer_value(sound);
}

void convert_sound(const Value& sound, const SoundFormat& target) {
    Value* f = sound_fields(sound);
    const Value data = f[SOUND_DATA];
    const Series* s = series_of(data);
    const uint8_t* from = bytes_at(s, index_of(data));
    // Works on a copy of the bytes from the data's index on. If the conversion is refused the
    // sound keeps its data and fields, and the old binary is never written to.
    std::vector<uint8_t> samples(from, from + units_left(s, index_of(data)));
    SoundFormat format = format_of(sound);
    if (!convert_samples(samples, format, target)) raise_invalid_arg(sound);
    Series* converted = make_bytes(samples.data(), static_cast<uint32_t>(samples.size()));
    // Fetched again after make_bytes, so that no field pointer is carried across the allocation.
    f = sound_fields(sound);
    set_integer(f[SOUND_RATE], format.rate);
    set_integer(f[SOUND_CHANNELS], static_cast<int32_t>(format.channels));
    set_integer(f[SOUND_BITS], static_cast<int32_t>(format.bits));
    set_series(f[SOUND_DATA], T_BINARY, series_id(converted));
}

// The sound must have passed check_sound or come from an equal check, as the frame count divides
// by its channels and sample size.
int32_t sound_play(const Value& port, const Value& sound) {
    const SoundFormat format = format_of(sound);
    const AudioFormat wanted{static_cast<uint32_t>(format.rate), format.channels, format.bits};
    // Done for an equal format too, so an insert blocks until earlier sounds end, and nothing is
    // pending when the output is closed for a new format.
    if (audio_is_open() && audio_pending() > 0) wait_for_queue();
    const AudioFormat now = audio_open_format();
    if (audio_is_open() && (now.rate != wanted.rate || now.channels != wanted.channels || now.bits != wanted.bits))
        audio_close();
    if (!audio_is_open() && !audio_open(wanted, wave_buffer_done)) raise_cannot_play(port);
    const Value* f = sound_fields(sound);
    // The volume becomes a gain that later sounds without one inherit: 0.25 gives 16383, the
    // fraction dropped.
    if (f[SOUND_VOLUME].type == T_DECIMAL && as_decimal(f[SOUND_VOLUME]) >= 0) {
        const double gain = as_decimal(f[SOUND_VOLUME]) * FULL_GAIN;
        device_gain = gain >= FULL_GAIN ? FULL_GAIN : static_cast<uint32_t>(gain);
    }
    const Value data = f[SOUND_DATA];
    const Series* s = series_of(data);
    std::vector<uint8_t> bytes = device_samples(bytes_at(s, index_of(data)), units_left(s, index_of(data)), format, device_gain);
    // Counted before the bytes are moved away: 8 bytes of 16-bit stereo are 2 frames.
    const auto frames = static_cast<int32_t>(bytes.size() / (format.channels * (format.bits / 8)));
    if (!audio_write(std::move(bytes))) raise_cannot_play(port);
    return frames;
}

Value* sound_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return answer_value(port);
    case CMD_OPEN: return open_command(port);
    case A_INSERT: return insert_command(port, frame[1]);
    // A pass-thru port's clear reaches its device as remove.
    case A_REMOVE:
    case A_CLEAR:
        // The port stays open; the next insert finds the output closed and opens it again.
        audio_close();
        return none_value;
    case CMD_CLOSE:
        audio_close();
        port_is_open = false;
        return none_value;
    case CMD_AWAKE: return none_value;
    default: raise_cannot_use(T_PORT, command);
    }
}

// Nothing of the port is recorded, so the wait covers everything queued on the output.
int sound_wait_hook(WaitRequest* request, const Value&) {
    request->kind = WAIT_SOUND;
    return WAIT_REQUEST_FILLED;
}

void provide_sound_component() { provide_component_init("sound", sound_component_init); }
