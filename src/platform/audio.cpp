// Sound output over ALSA, non-blocking: the device's poll descriptors sit in
// the event loop while there is data to write, and a buffer counts as played
// once it is written and the device's delay has drained past its last frame.
// Without a device the null sink times each buffer on the loop's timer.
#include "platform/audio.h"

#include <alsa/asoundlib.h>
#include <time.h>

#include <deque>

#include "platform/event_loop.h"
#include "platform/lazy_library.h"

namespace {

// Far from the ids of the wait loop and the window timers.
constexpr uint32_t AUDIO_TIMER = 0x41554430;
// How long the device may buffer ahead, and the longest gap between checks
// of what has played.
constexpr unsigned LATENCY_US = 250000;
constexpr int64_t CHECK_MS = 50;

struct Buffer {
    std::vector<uint8_t> samples;  // empty on the null sink
    uint64_t end;                  // ALSA: frames written up to its end; null sink: microseconds
    size_t written;                // frames handed to the device
    size_t frames;
};

struct Output {
    bool open = false;
    bool failed = false;
    AudioFormat format{};
    AudioDoneHandler done = nullptr;
    snd_pcm_t* pcm = nullptr;  // null: the null sink
    std::vector<pollfd> fds;
    std::deque<Buffer> queue;
    size_t next_write = 0;  // the first buffer not wholly written
    uint64_t frames_queued = 0;
    uint64_t frames_written = 0;
    uint64_t last_end_us = 0;
};
Output out;

void silent(const char*, int, const char*, int, const char*, ...) {}

int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

snd_pcm_t* open_default() {
    // ALSA reports every failed lookup on standard error; a missing card is no error here.
    if (!lazy_library_open(alsa_library)) return nullptr;
    snd_lib_error_set_handler(silent);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    return pcm;
}

size_t frame_bytes(const AudioFormat& f) { return size_t{f.channels} * (f.bits / 8); }

void pump();
void on_timer(uint32_t) { pump(); }
void on_device(int, uint32_t, void*) { pump(); }

void set_device_interest(bool want) {
    for (const pollfd& p : out.fds) {
        uint32_t interest = 0;
        if (want && (p.events & POLLOUT)) interest |= LOOP_WRITE;
        if (want && (p.events & POLLIN)) interest |= LOOP_READ;
        set_interest(p.fd, interest);
    }
}

void fail_output() {
    out.failed = true;
    out.queue.clear();
    out.next_write = 0;
}

// Hands the device what it has room for; false on a failure it cannot mend.
bool write_device() {
    const size_t unit = frame_bytes(out.format);
    bool wrote = false;
    while (out.next_write < out.queue.size()) {
        Buffer& b = out.queue[out.next_write];
        const snd_pcm_sframes_t n =
            snd_pcm_writei(out.pcm, b.samples.data() + b.written * unit, b.frames - b.written);
        if (n == -EAGAIN) break;
        if (n < 0) {
            if (snd_pcm_recover(out.pcm, static_cast<int>(n), 1) < 0) return false;
            continue;
        }
        b.written += static_cast<size_t>(n);
        out.frames_written += static_cast<uint64_t>(n);
        wrote = wrote || n > 0;
        if (b.written == b.frames) {
            b.samples = {};
            out.next_write++;
        }
    }
    // A short sound never reaches the start threshold of its own.
    if (wrote && snd_pcm_state(out.pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(out.pcm);
    return true;
}

uint64_t frames_played() {
    snd_pcm_sframes_t delay = 0;
    // Past an underrun everything written has gone out.
    if (snd_pcm_state(out.pcm) == SND_PCM_STATE_XRUN || snd_pcm_delay(out.pcm, &delay) < 0) {
        snd_pcm_prepare(out.pcm);
        return out.frames_written;
    }
    const uint64_t queued = delay > 0 ? static_cast<uint64_t>(delay) : 0;
    return queued < out.frames_written ? out.frames_written - queued : 0;
}

void pump() {
    if (!out.open) return;
    bool retired = false;
    int64_t next_check = -1;
    if (out.pcm) {
        if (!out.failed && !write_device()) {
            fail_output();
            retired = true;
        }
        const uint64_t played = out.queue.empty() ? 0 : frames_played();
        while (out.next_write > 0 && out.queue.front().end <= played) {
            out.queue.pop_front();
            out.next_write--;
            retired = true;
        }
        set_device_interest(out.next_write < out.queue.size());
        if (!out.queue.empty()) {
            const uint64_t left = out.queue.front().end > played ? out.queue.front().end - played : 0;
            next_check = static_cast<int64_t>(left * 1000 / out.format.rate) + 1;
            if (next_check > CHECK_MS) next_check = CHECK_MS;
        }
    } else {
        const int64_t now = now_us();
        while (!out.queue.empty() && static_cast<int64_t>(out.queue.front().end) <= now) {
            out.queue.pop_front();
            retired = true;
        }
        if (!out.queue.empty()) next_check = (static_cast<int64_t>(out.queue.front().end) - now + 999) / 1000;
    }
    if (next_check >= 0) {
        set_timer(AUDIO_TIMER, next_check, on_timer);
    } else {
        kill_timer(AUDIO_TIMER);
    }
    if (retired && out.done) out.done();
}

bool configure(snd_pcm_t* pcm, const AudioFormat& f) {
    const snd_pcm_format_t format = f.bits == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.channels, f.rate, 1, LATENCY_US) < 0)
        return false;
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) < 0) return false;
    snd_pcm_sw_params_set_start_threshold(pcm, sw, 1);
    return snd_pcm_sw_params(pcm, sw) == 0;
}

}  // namespace

uint32_t audio_standard_formats() {
    static int64_t known = -1;
    if (known >= 0) return static_cast<uint32_t>(known);
    uint32_t mask = 0xFFF;  // the null sink takes every one
    if (snd_pcm_t* pcm = open_default()) {
        mask = 0;
        snd_pcm_hw_params_t* any;
        snd_pcm_hw_params_t* trial;
        snd_pcm_hw_params_alloca(&any);
        snd_pcm_hw_params_alloca(&trial);
        if (snd_pcm_hw_params_any(pcm, any) >= 0) {
            for (uint32_t i = 0; i < 12; i++) {
                snd_pcm_hw_params_copy(trial, any);
                const snd_pcm_format_t format = (i & 1) ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
                if (snd_pcm_hw_params_set_access(pcm, trial, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
                    snd_pcm_hw_params_set_format(pcm, trial, format) == 0 &&
                    snd_pcm_hw_params_set_channels(pcm, trial, (i & 2) ? 2 : 1) == 0 &&
                    snd_pcm_hw_params_test_rate(pcm, trial, 11025u << (i / 4), 0) == 0)
                    mask |= 1u << i;
            }
        }
        snd_pcm_close(pcm);
    }
    known = mask;
    return mask;
}

bool audio_open(const AudioFormat& format, AudioDoneHandler done) {
    audio_close();
    if (format.rate == 0 || (format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16))
        return false;
    snd_pcm_t* pcm = open_default();
    if (pcm) {
        if (!configure(pcm, format)) {
            snd_pcm_close(pcm);
            return false;
        }
        const int count = snd_pcm_poll_descriptors_count(pcm);
        std::vector<pollfd> fds(count > 0 ? static_cast<size_t>(count) : 0);
        if (count > 0 && snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(count)) < 0) fds.clear();
        for (const pollfd& p : fds) watch_fd(p.fd, 0, on_device, nullptr);
        out.fds = std::move(fds);
    }
    out.pcm = pcm;
    out.format = format;
    out.done = done;
    out.open = true;
    out.failed = false;
    return true;
}

bool audio_is_open() { return out.open; }

AudioFormat audio_open_format() { return out.format; }

bool audio_write(std::vector<uint8_t>&& samples) {
    if (!out.open || out.failed) return false;
    const size_t frames = samples.size() / frame_bytes(out.format);
    if (frames == 0) return true;
    if (out.pcm) {
        out.frames_queued += frames;
        out.queue.push_back(Buffer{std::move(samples), out.frames_queued, 0, frames});
    } else {
        const int64_t now = now_us();
        const uint64_t start = out.last_end_us > static_cast<uint64_t>(now) ? out.last_end_us : static_cast<uint64_t>(now);
        out.last_end_us = start + frames * 1000000 / out.format.rate;
        out.queue.push_back(Buffer{{}, out.last_end_us, frames, frames});
    }
    pump();
    return !out.failed;
}

size_t audio_pending() {
    pump();
    return out.queue.size();
}

void audio_close() {
    if (!out.open) return;
    kill_timer(AUDIO_TIMER);
    if (out.pcm) {
        for (const pollfd& p : out.fds) unwatch_fd(p.fd);
        snd_pcm_drop(out.pcm);
        snd_pcm_close(out.pcm);
    }
    out = Output{};
}
