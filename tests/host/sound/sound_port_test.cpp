// Sound objects, WAV files and the sound port through the real interpreter.
// The WAV files are written by Python's wave module. Without a sound card
// (forced by the home directory's ALSA settings) the null sink plays, timed
// by the sample clock; with ALSA's file plugin the samples that reach the
// device are read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_command.h"
#include "support/whole_file.h"

namespace {

// The directory is made on the first call and its name is kept for the life of the process. The
// process id in the name keeps test programs that run at the same time out of each other's files.
std::string temp_dir() {
    static const std::string dir = [] {
        const std::string d = testing::TempDir() + "vanto_sound_" + std::to_string(getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Passes on the output alone; callers judge a run by what it printed.
std::string run(const std::string& command) { return test_support::run_command(command).output; }

// The fixtures: 16-bit samples 0, 32767, -32768, -1, then a ramp; a LIST
// chunk before the data; a header cut short.
const char* const fixture_script = R"(
import struct, sys, wave
d = sys.argv[1]
def make(name, rate, channels, width, frames):
    w = wave.open(d + '/' + name, 'wb')
    w.setnchannels(channels); w.setsampwidth(width); w.setframerate(rate)
    w.writeframes(frames); w.close()
ramp = [0, 32767, -32768, -1] + [(i * 97) % 65536 - 32768 for i in range(17636)]
make('tone16.wav', 44100, 1, 2, struct.pack('<%dh' % len(ramp), *ramp))
make('short8.wav', 22050, 1, 1, bytes(range(100)))
make('rate8000.wav', 8000, 1, 1, bytes(80))
make('mono11k.wav', 11025, 1, 1, bytes([10, 20, 30]))
fmt = struct.pack('<4sIHHIIHH', b'fmt ', 16, 1, 1, 22050, 22050, 1, 8)
body = b'WAVE' + fmt + b'LIST' + struct.pack('<I', 4) + b'INFO' + b'data' + struct.pack('<I', 2) + b'\x01\x02'
open(d + '/list.wav', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
open(d + '/cut.wav', 'wb').write((b'RIFF' + struct.pack('<I', 100) + b'WAVE' + fmt)[:30])
)";

// Runs the script once per process, however many tests ask for the files.
void make_fixtures() {
    static bool made = false;
    if (made) return;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Python opens it.
    std::ofstream(temp_dir() + "/fixtures.py") << fixture_script;
    run("/usr/bin/python3 " + temp_dir() + "/fixtures.py " + temp_dir());
    made = true;
}

// A home directory whose ALSA default device is the given settings.
std::string home_with(const std::string& name, const std::string& asoundrc) {
    const std::string home = temp_dir() + "/" + name;
    std::filesystem::create_directories(home);
    std::ofstream(home + "/.asoundrc") << asoundrc;
    return home;
}

// Keeps the lines that begin with "=> " and drops those three characters, so "=> 100" gives "100".
// Other output of the interpreter, such as messages, does not shift the results.
std::vector<std::string> result_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind("=> ", 0) == 0) lines.push_back(line.substr(3));
    return lines;
}

std::string run_script(const std::string& home, const std::string& body) {
    make_fixtures();
    const std::string path = temp_dir() + "/script.vt";
    std::ofstream(path) << "VANTO []\n"
                           "result-of: func [code [block!] /local r] [\n"
                           "    either error? set/any 'r try code [r: disarm r join \"error \" r/code] [mold :r]]\n"
                        << body;
    return run("cd " + temp_dir() + " && HOME=" + home + " " VANTO_BINARY " -qws " + path + " < /dev/null");
}

// One row: the expression is evaluated by result-of inside the running script, and expected is the
// exact text after "=> ".
struct SoundCase {
    const char* name;
    const char* expression;
    const char* expected;
};

// The rows run from top to bottom in one interpreter and build on each other. s8, s16 and r8 are
// set where their files are loaded, and p is opened by the first playing row and stays open until
// the last, which is why opening a second port fails in between. Volumes set on s8 also carry
// over: the rows with 1.5 and 2 leave a value that the next rows replace. Moving, removing or
// inserting a row can change the results of those below it.
const SoundCase cases[] = {
    {"an 8-bit WAV file", "s8: load %short8.wav reduce [s8/type s8/rate s8/channels s8/bits s8/volume length? s8/data]",
     "[sound 22050 1 8 0.5 100]"},
    {"16-bit samples in the language's order", "s16: load %tone16.wav copy/part s16/data 8", "#{8000FFFF00007FFF}"},
    {"a LIST chunk before the data", "load %list.wav", "error 516"},
    {"a header cut short", "load %cut.wav", "error 516"},
    {"the prototype", "reduce [sound/type sound/rate sound/channels sound/bits sound/volume sound/data]",
     "[sound 44100 1 16 0.5 none]"},
    {"a sound made from the prototype is a sound", "same? sound system/standard/sound", "true"},

    {"a supported format plays unconverted", "p: open sound:// insert p s8", "100"},
    {"... and keeps its fields", "reduce [s8/rate s8/bits length? s8/data]", "[22050 8 100]"},
    {"a rate outside the standard three plays as it is", "r8: load %rate8000.wav reduce [insert p r8 r8/rate]",
     "[80 8000]"},
    {"volume 1.5", "s8/volume: 1.5 insert p s8", "error 305"},
    {"an integer volume above 1", "s8/volume: 2 insert p s8", "error 305"},
    {"an integer volume becomes a decimal", "s8/volume: 1 reduce [insert p s8 s8/volume]", "[100 1.0]"},
    {"volume none leaves the device volume", "s8/volume: none insert p s8", "100"},
    {"not a sound", "insert p make object! [type: 'noise rate: 22050 channels: 1 bits: 8 volume: none data: #{00}]",
     "error 305"},
    {"three channels", "insert p make sound [channels: 3 data: #{0000}]", "error 305"},
    {"24 bits", "insert p make sound [bits: 24 data: #{0000}]", "error 305"},
    {"empty data", "insert p make sound [data: #{}]", "error 305"},
    {"no object at all", "insert p 5", "error 305"},
    {"a second open sound port", "open sound://", "error 500"},
    {"clear stops at once: wait answers the port", "insert p s16 clear p port? wait [p 5]", "true"},
    {"nothing queued: wait answers at once", "port? wait [p 5]", "true"},
    {"wait lasts as long as the sound",
     "t: now/precise insert p s16 wait p (difference now/precise t) >= 0:00:00.35", "true"},
    {"a second insert returns once the first has played",
     "t: now/precise insert p s16 insert p s16 (difference now/precise t) >= 0:00:00.35", "true"},
    {"close, then the port opens again", "close p p: open sound:// port? p", "true"},
};

// Names a card number that no machine is expected to have, so opening the default device fails and
// the null sink takes over.
const char* const no_card = "pcm.!default { type hw card 63 }\n";

// The two timing rows rest on the length of tone16.wav: 17640 frames at 44100 Hz last 0.4 s, and
// the limit of 0.35 s leaves 50 ms for the clock and for how playing is timed.
TEST(SoundPort, EachCaseGivesItsResult) {
    std::string body;
    // Each row becomes one printed line, so the position of a line is the number of its case.
    for (const SoundCase& c : cases) body += std::string("print [\"=>\" result-of [") + c.expression + "]]\n";
    const std::string output = run_script(home_with("no-card", no_card), body);
    const std::vector<std::string> lines = result_lines(output);
    // Must stop the test on a mismatch, because the loop uses the line number as an index into
    // cases. The output shows where the script ended.
    ASSERT_EQ(lines.size(), std::size(cases)) << output;
    for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i], cases[i].expected) << cases[i].name;
}

// The output takes every standard format, so only the fields of the sound
// change when its format is standard; 11025 Hz mono 8-bit stays as it is too.
TEST(SoundPort, AStandardFormatThatTheDeviceTakesIsNotConverted) {
    const std::string output = run_script(home_with("no-card", no_card),
                                          "s: load %mono11k.wav p: open sound://\n"
                                          "print [\"=>\" insert p s s/rate length? s/data]\n");
    // The three numbers are the frames played, the rate and the data length. A doubling to 22050
    // Hz would show as "5 22050 5", since 3 frames become 5.
    EXPECT_EQ(result_lines(output), std::vector<std::string>{"3 11025 3"}) << output;
}

// ALSA's file plugin over its null device records what reaches the device:
// little-endian signed samples scaled by the volume.
TEST(SoundPort, TheDeviceGetsTheSamplesScaledByTheVolume) {
    const std::string raw = temp_dir() + "/played.raw";
    // A recording left in the directory must not be taken for the one this run makes.
    std::filesystem::remove(raw);
    const std::string home = home_with(
        "file-plugin", "pcm.!default { type file slave.pcm \"null\" file \"" + raw + "\" format \"raw\" }\n");
    // The interpreter has ended when this returns, so the recording is complete before it is read.
    // The script waits for the port before closing it, so the whole sound gets played.
    const std::string output = run_script(home,
                                          "s: load %tone16.wav s/volume: 0.25 p: open sound://\n"
                                          "print [\"=>\" insert p s] wait p close p\n");
    ASSERT_EQ(result_lines(output), std::vector<std::string>{"17640"}) << output;
    const std::string got = test_support::read_whole(raw);
    // 17640 mono frames of two bytes each; the comparison below indexes the bytes by frame and
    // needs them all.
    ASSERT_EQ(got.size(), 17640u * 2) << output;
    // The fraction is dropped: 0.25 * 65535 is 16383.75, which gives 16383.
    const int64_t gain = static_cast<int64_t>(0.25 * 65535);
    for (size_t i = 0; i < 17640; i++) {
        // Rebuilds the samples of the fixture script: four fixed values, then the ramp, whose
        // index starts again at 0 in frame 4 with -32768. The two formulas must be changed
        // together.
        const int32_t original = i < 4 ? std::vector<int32_t>{0, 32767, -32768, -1}[i]
                                       : static_cast<int32_t>(((i - 4) * 97) % 65536) - 32768;
        // Division truncates toward zero: 32767 becomes 8191, -32768 becomes -8191 and -1 becomes
        // 0.
        const auto expected = static_cast<int16_t>(original * gain / 65535);
        // The bytes go through uint8_t first, since a signed char of 0x80 or more would be
        // sign-extended and spoil the high byte when the two are joined.
        const auto sample = static_cast<int16_t>(static_cast<uint8_t>(got[2 * i]) | static_cast<uint8_t>(got[2 * i + 1]) << 8);
        ASSERT_EQ(sample, expected) << "frame " << i;
    }
}

}  // namespace
