// The desktop window in the booted system with headless windows: input is
// injected as the display would deliver it, to the desktop's windows and to
// its real alerts and requesters (support/popup_input.h). The programs it
// starts are stand-ins that log their arguments (xdg-open on PATH, the
// browser command), and launching and quitting log into `said`, so every
// road out of the desktop shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_window.h"
#include "support/popup_input.h"
#include "support/whole_file.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_whole;

using test_support::raw_char;
using test_support::raw_input;


// Opening the stream truncates what was there, and the temporary closes at the end of its
// statement, so the text is on disk before the mode changes. The parent folder must already exist:
// a stream that fails to open reports nothing here. An executable ends with owner rights only, as
// the mode is replaced, not added to.
void write_file(const fs::path& file, const std::string& text, bool executable = false) {
    std::ofstream(file) << text;
    if (executable) fs::permissions(file, fs::perms::owner_all);
}

// What a file holds once it holds the text expected, or after ten seconds:
// the stand-ins write it from processes of their own.
std::string wait_for(const fs::path& file, const std::string& expected) {
    // Only an exact match ends the wait early, so text beyond what is expected costs the full 200
    // turns of 50 ms. The last read is returned either way, which lets a failing comparison print
    // what was really logged.
    for (int i = 0; i < 200 && read_whole(file) != expected; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_whole(file);
}

// A desktop on a Lumo root of its own, offline, with no preferences file;
// its first alert is answered with Enter. The editor, launching and quitting
// log into `said`.
class Desktop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // These definitions are globals of one interpreter that every test of the process shares.
        // The suite derived from this one inherits this function and runs it again, which just
        // defines them anew.
        ASSERT_EQ(test_support::bind_popup_input(), "none");
        // The shown faces below a face, as a walk down its tree meets them.
        eval_script("faces-below: func [f /local out] [out: copy [] collect-faces f out out]"
                    " collect-faces: func [f out /local pane] [pane: get in f 'pane"
                    " if object? :pane [pane: reduce [pane]]"
                    " if block? :pane [foreach g pane [if all [object? g g/show?] [append out g collect-faces g out]]]]");
        // The first text of the last dialog answered: an alert's message.
        eval_script("last-text: does [first second last dialogs]");
    }
    void SetUp() override {
        // SIGALRM is left at its default action, which ends the whole process rather than failing
        // one test. The minute has to cover setup, test and teardown together, including any
        // ten-second waits for a log.
        alarm(60);  // a dialog that never gets its answer would wait for ever
        // The process id keeps test programs running side by side apart. Tests within one process
        // reuse the same path, so the folder is emptied before use as well as after.
        root = fs::path(testing::TempDir()) / ("vanto_desktop_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        // Each call appends one line with its arguments joined by spaces, so a log shows the calls
        // in order and a second call adds to the first.
        write_file(root / "bin/xdg-open", "#!/bin/sh\necho \"$@\" >> " + (root / "xdg.log").string() + "\n", true);
        write_file(root / "bin/browser", "#!/bin/sh\necho \"$@\" >> " + (root / "browser.log").string() + "\n", true);
        saved_path = std::getenv("PATH");
        setenv("PATH", ((root / "bin").string() + ":" + saved_path).c_str(), 1);
        // The desktop context outlives a test, so its window, folder stack and cache are reset
        // before init-desktop runs. The real editor and launch are kept under old- names for the
        // teardown to put back. `ev` is set here because dispatch() writes through its global
        // slot. A script error comes back as a block of id, argument and place, so the assertion
        // below prints the cause instead of "none".
        const std::string setup = "e: try [lumo-root: %" + root.string() + "/ secure [net allow file allow shell allow library allow] said: copy [] ev: none"
                                  " set/any 'old-editor get/any 'editor"
                                  " editor: func [file] [append said join \"editor \" second split-path file]"
                                  " set/any 'old-launch get/any 'launch"
                                  " launch: func [value /secure-cmd] [append said reduce [\"launch\" secure-cmd second split-path to file! value]]"
                                  " d: ctx-dudorid d/quit-desktop: does [append said \"quit\"]"
                                  " old-browser: set-browser-path \"" + (root / "bin/browser").string() + " %1\""
                                  " ctx-prefs/prefs-file: join lumo-root %desktop/prefs.vt"
                                  " user-prefs/auto-connect: false user-prefs/window-size: none user-prefs/window-offset: none"
                                  " d/window: d/current-folder: none clear d/folder-stack clear d/folder-cache"
                                  " ask [[key #\"^M\"]] [d/init-desktop] none] either error? e [e: disarm e reduce [e/id e/arg1 e/near]] [none]";
        ASSERT_EQ(eval_script(setup.c_str()), "none");
        // The desktop's window is the first target of input. The focus event goes in before any
        // test acts, and is dispatched so that tests start on an empty queue.
        window = window_of("d/window");
        ASSERT_NE(window, 0u);
        inject(raw_input(RAW_FOCUS_IN));
        dispatch();
    }
    void TearDown() override {
        // Answers left unused, logged dialogs and open popups would otherwise reach the next test.
        // The two functions are put back by name: for the word editor, `join 'old- w` gives
        // old-editor.
        eval_script("clear feed clear dialogs clear system/lumo/pop-list system/lumo/pop-face: none"
                    " unlumo/all foreach w [editor launch] [set/any w get/any to word! join 'old- w]"
                    " set-browser-path old-browser");
        // Closing the windows may queue events of its own; they are drained here, while the alarm
        // still guards against a hang.
        dispatch();
        alarm(0);
        setenv("PATH", saved_path.c_str(), 1);
        fs::remove_all(root);
    }

    // The back-end window of the window face a path names; 0 when it has none.
    static uint32_t window_of(const std::string& path) {
        // eval_script answers text only, so the face is handed over through the global w-face and
        // read from there as a value. The slots are then searched for an open record that holds
        // this very face.
        const std::string code = "w-face: " + path + " none";
        eval_script(code.c_str());
        const Value face = *find_global_value(intern_symbol("w-face"));
        for (uint32_t slot = 0; slot < WINDOW_SLOTS; slot++) {
            Record r = record_at(slot);
            if (r && face_in_record(r, face) && (rec_flags(r) & WIN_OPEN)) return rec_handle(r);
        }
        return 0;
    }
    // Input goes to whatever `window` names at the time. edit() and walk_over() change it and do
    // not put it back, so a test that returns to the desktop must set it again.
    void inject(const RawInput& in) { headless_inject(window, in); }
    void click(int32_t x, int32_t y, uint8_t button = 1) {
        // Press and release are both queued before anything runs, with no motion between them, so
        // the handlers see a click at one place.
        RawInput down = raw_input(RAW_BUTTON_DOWN, x, y);
        RawInput up = raw_input(RAW_BUTTON_UP, x, y);
        down.button = up.button = button;
        inject(down);
        inject(up);
        dispatch();
    }
    void key(uint32_t code, uint8_t modifiers = 0) {
        inject(raw_char(code, modifiers));
        dispatch();
    }
    // Runs every queued event through `do`, as the event loop does.
    static void dispatch() {
        Value e;
        // Events queued by a handler are taken in the same loop, so the queue is empty on return.
        // The answer of `do ev` is dropped, so a script error in a handler passes unnoticed here;
        // dispatch_checked() is the one that reports it.
        while (take_event(e)) {
            *find_global_value(intern_symbol("ev")) = e;
            eval_script("do ev");
        }
    }
    // The middle of the face a path names, in window coordinates.
    static std::pair<int32_t, int32_t> middle_of(const std::string& path) {
        // win-offset? gives the face's place within its window, and half its size is added: a face
        // at 10x20 of size 40x16 gives 30x28. The script overwrites the globals f and p, so a test
        // cannot keep values in them across click_on().
        const std::string code = "f: " + path + " p: (win-offset? f) + (f/size / 2) reduce [p/x p/y]";
        std::string xy = eval_script(code.c_str());
        int32_t x = 0, y = 0;
        // The answer is a block such as [30 28]. If the path fails, the text does not match, both
        // numbers stay 0 and the click lands in the window's top left corner.
        std::sscanf(xy.c_str(), "[%d %d]", &x, &y);
        return {x, y};
    }
    void click_on(const std::string& path, uint8_t button = 1) {
        const auto [x, y] = middle_of(path);
        click(x, y, button);
    }
    // Runs the queued events as dispatch() does; answers the error numbers
    // that any of them raised.
    static std::string dispatch_checked() {
        std::string errors;
        Value e;
        while (take_event(e)) {
            *find_global_value(intern_symbol("ev")) = e;
            const std::string answer = eval_script("do ev");
            // An error is recognised by its answer starting with "error". The loop goes on after
            // one, so a single call can report several.
            if (answer.rfind("error", 0) == 0) errors += answer + " ";
        }
        return errors;
    }
    // The middles of the shown faces below the window face a path names, in
    // the order a walk down the tree meets them.
    static std::vector<std::pair<int32_t, int32_t>> middles_below(const std::string& path) {
        // The positions are all taken before the pointer moves, so a face that appears only on
        // hovering is not visited. Like middle_of(), this overwrites the global p.
        const std::string code = "out: copy [] foreach f faces-below " + path +
                                 " [p: (win-offset? f) + (f/size / 2) append out reduce [p/x p/y]] out";
        std::string xy = eval_script(code.c_str());
        // Turning the brackets into spaces leaves plain numbers, which the stream reads in pairs
        // until they run out. An empty block gives an empty list.
        for (char& c : xy)
            if (c == '[' || c == ']') c = ' ';
        std::istringstream in(xy);
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t x, y; in >> x >> y;) out.push_back({x, y});
        return out;
    }
    // Moves the pointer onto every face of a window in turn, so each is
    // entered and left; answers the errors that raised, with where.
    std::string walk_over(const std::string& path) {
        // The window walked over stays the target of input afterwards.
        window = window_of(path);
        if (!window) return "no window for " + path;
        inject(raw_input(RAW_FOCUS_IN));
        std::string errors = dispatch_checked();
        for (const auto& [x, y] : middles_below(path)) {
            inject(raw_input(RAW_MOTION, x, y));
            const std::string got = dispatch_checked();
            if (!got.empty()) errors += got + "at " + std::to_string(x) + "x" + std::to_string(y) + "; ";
        }
        // A point outside the window makes the pointer leave the last face too, which no later
        // step of the loop would do.
        inject(raw_input(RAW_MOTION, -1, -1));
        return errors + dispatch_checked();
    }
    // The local folder with these index lines, shown by a click on its bookmark.
    void show_local(const std::string& lines) {
        // The index is rewritten before the click that reads it. The click relies on the first
        // side-bar entry being the local folder, and on `window` naming the desktop.
        write_file(root / "local/index.vt", "VANTO [Type: 'index]\ntitle \"Local Files\"\n" + lines);
        click_on("d/side-bar/pane/1");
    }

    fs::path root;
    std::string saved_path;
    // The back-end handle that inject() sends to; 0 means no window.
    uint32_t window = 0;
};

TEST_F(Desktop, OpensOfflineOnTheWelcomePanelAndAsksForPreferences) {
    // Operators run from left to right, so the parentheses hold the screen size less 640x480, then
    // halved: the offset of a centred window.
    EXPECT_EQ(eval_script("reduce [d/window/text d/window/size d/window/offset = (system/lumo/screen-face/size - 640x480 / 2)]"),
              "[\"Dudorid\" 640x480 true]");
    EXPECT_EQ(eval_script("same? first d/main-area/pane d/welcome"), "true");
    EXPECT_EQ(eval_script("d/status-text/text"), "{Working offline. Click \"Local\" to connect.}");
    EXPECT_EQ(eval_script("dialogs"),
              "[[\"Dialog\" [{Preferences are not set. Please click the User button and set them.}] [\"OK\"]]]");
    // The heights add up to the window: 24 for the top bar, 408 for the side bar and 48 for the
    // bottom bar make 480, and the bottom bar starts at 24 + 408 = 432.
    EXPECT_EQ(eval_script("reduce [d/top-bar/size d/side-bar/size d/bottom-bar/offset d/bottom-bar/size d/status-box/size]"),
              "[640x24 100x408 0x432 640x48 100x48]");
    // The status wraps in its box, whole; the product line stays below it or gives way.
    EXPECT_EQ(eval_script("v: d/version-text map-each t [\"Connecting to the Internet...\" {Working offline. Click \"Local\" to connect.}"
                          " {Cannot connect. Working offline. Click on \"Local\" to connect.} \"Local\"] ["
                          " d/set-status t f: d/status-text s: size-text f"
                          " reduce [all [s/x <= f/size/x s/y <= f/size/y] f/offset/y + f/size/y <= 48"
                          " any [not find d/status-box/pane v v/offset/y >= (f/offset/y + f/size/y)]]]"),
              "[[true true true] [true true true] [true true true] [true true true]]");
    // This reads f and v as the script before left them, with "Local", the last status of its
    // list, still shown. Moving it or adding a status after "Local" changes what it measures.
    EXPECT_EQ(eval_script("reduce [f/size f/font/size v/offset found? find d/status-box/pane v]"), "[96x16 11 2x28 true]")
        << "a short status as it was";
    // For each status the six values say that the text fits in width and height, that the product
    // line is still in the box, starts below the status, ends within the 48 pixels and keeps a
    // height of at least 12.
    EXPECT_EQ(eval_script("map-each t [{Connected to the Internet at 13:43:15} \"Connecting to the Internet...\""
                          " {Working offline. Click \"Local\" to connect.}] ["
                          " d/set-status t s: size-text f"
                          " reduce [s/x <= f/size/x s/y <= f/size/y found? find d/status-box/pane v"
                          " v/offset/y >= (f/offset/y + f/size/y) v/offset/y + v/size/y <= 48 v/size/y >= 12]]"),
              "[[true true true true true true] [true true true true true true] [true true true true true true]]")
        << "a status that fits two lines in some size leaves the product line in view";
    // The version is read from the system rather than written out, so a new version number does
    // not break the test.
    EXPECT_EQ(eval_script("reduce [d/welcome-lines/pane/1/text = rejoin [{Welcome to VANTO/Lumo } system/version] d/welcome-lines/pane/2/text]"),
              "[true \"User: A Vanto\"]");
    // Other tests pick services by number, so this order matters to them: 1 is Goto, 2 Help, 3
    // Quit and 4 User.
    EXPECT_EQ(eval_script("map-each f d/services [f/text]"), "[\"Goto\" \"Help\" \"Quit\" \"User\"]")
        << "the services, and the preferences the alert points to";
}

TEST_F(Desktop, ClickingIconsOpensFoldersAndRunsFilesByTheirType) {
    write_file(root / "local/run.vt", "VANTO []\n");
    write_file(root / "local/doc.pdf", "%PDF");
    write_file(root / "local/notes.txt", "notes");
    show_local("file %run.vt \"Run\"\nfile %doc.pdf \"Doc\"\nfile %notes.txt \"Notes\"\nlink http://vanto-test.invalid/p.html \"Page\"\n");
    // The icons come sorted by name, not in index order: Run is listed first but shown fourth. The
    // numbers clicked below follow the sorted order.
    EXPECT_EQ(eval_script("reduce [d/path-bar/text map-each f d/icon-faces [f/pane/2/text]]"),
              "[\"Local Files\" [\"Doc\" \"Notes\" \"Page\" \"Run\"]]");
    // Our own executable here is this test program: the launch is logged.
    click_on("d/icon-faces/4");
    EXPECT_EQ(eval_script("said"), "[\"launch\" true %run.vt]") << "with shell and library access asking";
    // Cleared so that the last check sees the editor's entry alone.
    eval_script("clear said");
    click_on("d/icon-faces/1");
    const std::string pdf = (root / "local/doc.pdf").string() + "\n";
    EXPECT_EQ(wait_for(root / "browser.log", pdf), pdf) << "a document opens in the browser";
    click_on("d/icon-faces/3");
    // The log is appended to, so the text awaited holds the document's line and then the link's.
    EXPECT_EQ(wait_for(root / "browser.log", pdf + "http://vanto-test.invalid/p.html\n"),
              pdf + "http://vanto-test.invalid/p.html\n") << "and a link";
    click_on("d/icon-faces/2");
    EXPECT_EQ(eval_script("said"), "[\"editor notes.txt\"]");
}

TEST_F(Desktop, MovingOverAnIconHighlightsItAndShowsItsInfo) {
    show_local("file %a.vt \"A\" info \"Runs A\" 10.20.30\n");
    const auto [x, y] = middle_of("d/icon-faces/1");
    inject(raw_input(RAW_MOTION, x, y));
    dispatch();
    EXPECT_EQ(eval_script("reduce [d/info-text/text d/icon-faces/1/pane/2/font/color]"), "[\"Runs A\" 245.235.225]");
    // x 5 lies in the side bar, which is 100 wide, so the pointer has left the icon. The name then
    // returns to the colour its index line gave, 10.20.30.
    inject(raw_input(RAW_MOTION, 5, 300));
    dispatch();
    EXPECT_EQ(eval_script("reduce [d/info-text/text d/icon-faces/1/pane/2/font/color]"), "[\"\" 10.20.30]");
}

TEST_F(Desktop, TheTopBarsButtonsLightUpUnderThePointerAndRunOnAClick) {
    EXPECT_EQ(walk_over("d/window"), "") << "the welcome panel";
    const auto [x, y] = middle_of("d/services/1");
    inject(raw_input(RAW_MOTION, x, y));
    EXPECT_EQ(dispatch_checked(), "");
    EXPECT_EQ(eval_script("reduce [d/services/1/color = ctx-prefs/over-color d/services/2/color]"), "[true none]");
    // The top bar is 24 high, so y 200 is well off the button while x stays the same.
    inject(raw_input(RAW_MOTION, x, 200));
    EXPECT_EQ(dispatch_checked(), "");
    EXPECT_EQ(eval_script("d/services/1/color"), "none");
    // A press released off the button runs nothing.
    const auto [qx, qy] = middle_of("d/services/3");
    inject(raw_input(RAW_BUTTON_DOWN, qx, qy));
    inject(raw_input(RAW_MOTION, qx, 200));
    inject(raw_input(RAW_BUTTON_UP, qx, 200));
    EXPECT_EQ(dispatch_checked(), "");
    EXPECT_EQ(eval_script("said"), "[]");
    // Nor when no move came between: the release's own place decides.
    inject(raw_input(RAW_BUTTON_DOWN, qx, qy));
    inject(raw_input(RAW_BUTTON_UP, qx, 200));
    EXPECT_EQ(dispatch_checked(), "");
    EXPECT_EQ(eval_script("said"), "[]");
    // One answer is enough for the four clicks: Help opens a dialog that waits, while Goto and
    // User open windows and Quit only logs. It must be queued before the click, as the dialog
    // blocks inside the dispatch.
    eval_script("feed: [[close]]");
    for (const char* service : {"d/services/1", "d/services/2", "d/services/3", "d/services/4"}) {
        const auto [sx, sy] = middle_of(service);
        inject(raw_input(RAW_BUTTON_DOWN, sx, sy));
        inject(raw_input(RAW_BUTTON_UP, sx, sy));
        EXPECT_EQ(dispatch_checked(), "") << service;
    }
    EXPECT_EQ(eval_script("reduce [said first last dialogs lumoed? d/url-win lumoed? d/user-win]"),
              "[[\"quit\"] \"Help\" true true]")
        << "Goto, Help, Quit and User";
    EXPECT_EQ(walk_over("d/user-win"), "") << "Preferences";
    eval_script("unlumo/only d/url-win unlumo/only d/user-win");
    // walk_over() left the Preferences window as the target, and that window is now closed;
    // without this line the click in show_local() would miss the desktop.
    window = window_of("d/window");
    show_local("file %a.vt \"A\" info \"Runs A\"\nfolder %sub/ \"Sub\"\n");
    EXPECT_EQ(walk_over("d/window"), "") << "a folder";
}

TEST_F(Desktop, KeysRunTheUsersKeymapFirstThenTheDesktops) {
    show_local("file %a.vt \"A\"\n");
    // Control characters are the letter's code less 64: H is 72, so Ctrl-H is 8. Likewise L is 12,
    // Q is 17 and R is 18.
    key(8, RAW_CONTROL);
    EXPECT_EQ(eval_script("reduce [same? first d/main-area/pane d/welcome d/folder-stack]"), "[true []]") << "Ctrl-H goes back";
    key(12, RAW_CONTROL);
    EXPECT_EQ(eval_script("d/path-bar/text"), "\"Local Files\"") << "Ctrl-L runs the local files";
    eval_script("user-prefs/keymap: [#\"^R\" [append said \"mine\"]]");
    key(18, RAW_CONTROL);
    EXPECT_EQ(eval_script("last said"), "\"mine\"");
    key(17, RAW_CONTROL);
    EXPECT_EQ(eval_script("last said"), "\"quit\"") << "Ctrl-Q quits";
}

TEST_F(Desktop, TheWheelScrollsTheIconsSixteenPixelsALine) {
    std::string lines;
    // Sixty icons are more than the box can show, which is what brings in the slider checked
    // below.
    for (int n = 1; n <= 60; n++) lines += "file %s" + std::to_string(n) + ".vt \"S" + std::to_string(n) + "\"\n";
    show_local(lines);
    EXPECT_EQ(eval_script("found? find d/icon-box/pane d/slider"), "true");
    RawInput notch = raw_input(RAW_WHEEL, 300, 200);
    // Two notches of three lines at 16 pixels: 2 * 3 * 16 = 96, and the pane moves up, so the
    // offset is negative.
    notch.amount = 2;
    inject(notch);
    dispatch();
    EXPECT_EQ(eval_script("d/icon-pane/offset"), "0x-96") << "a notch is three lines of 16 pixels";
}

TEST_F(Desktop, ResizingRelaysTheBarsAndSavesTheSize) {
    headless_backend().resize(window, 800, 600);
    dispatch();
    // The bars keep their thickness and the rest grows: 600 - 24 - 48 = 528 high, 800 - 100 = 700
    // wide, with the bottom bar at 24 + 528 = 552.
    EXPECT_EQ(eval_script("reduce [d/window/size d/side-bar/size d/bottom-bar/offset d/main-area/size]"),
              "[800x600 100x528 0x552 700x528]");
    // The setup starts without a preferences file, so finding the size there shows that the resize
    // itself wrote it.
    EXPECT_EQ(eval_script("get in construct load ctx-prefs/prefs-file 'window-size"), "800x600");
}

TEST_F(Desktop, MovesWhileIconisedKeepTheWindowOffset) {
    inject(raw_input(RAW_MOVED, 30, 40));
    dispatch();
    inject(raw_input(RAW_MINIMIZED));
    // Queued behind the minimize event, so this move is handled as an icon's move and must not
    // touch the 30x40 stored before.
    inject(raw_input(RAW_MOVED, 70, 80));
    dispatch();
    EXPECT_EQ(eval_script("reduce [user-prefs/window-offset user-prefs/icon-offset]"), "[30x40 70x80]");
}

TEST_F(Desktop, ClosingQuitsOrOpensTheSite) {
    inject(raw_input(RAW_CLOSE));
    dispatch();
    EXPECT_EQ(eval_script("last said"), "\"quit\"") << "always-close is on by default";
    eval_script("clear said user-prefs/always-close: false d/site: http://vanto-test.invalid/");
    inject(raw_input(RAW_CLOSE));
    dispatch();
    EXPECT_EQ(wait_for(root / "browser.log", "http://vanto-test.invalid/\n"), "http://vanto-test.invalid/\n");
    // Opening the site replaces quitting: nothing was logged, and the window is still on the
    // screen.
    EXPECT_EQ(eval_script("reduce [said found? find system/lumo/screen-face/pane d/window]"), "[[] true]");
    eval_script("d/site: none");
    inject(raw_input(RAW_CLOSE));
    dispatch();
    EXPECT_EQ(eval_script("said"), "[\"quit\"]") << "without a site, closing quits";
}

TEST_F(Desktop, FolderOptionsReloadAndExplore) {
    show_local("file %a.vt \"A\"\n");
    // The answer is queued before the click because the option dialog opens, and waits, inside
    // click_on().
    eval_script("feed: [[click (at-text \"Explore\")]]");
    click_on("d/path-bar");
    EXPECT_EQ(wait_for(root / "xdg.log", (root / "local/").string() + "\n"), (root / "local/").string() + "\n");
    // Only the file changes here; the new title can appear only if Reload reads the index from
    // disk again.
    write_file(root / "local/index.vt", "VANTO [Type: 'index]\ntitle \"Again\"\n");
    eval_script("feed: [[click (at-text \"Reload\")]]");
    click_on("d/path-bar");
    EXPECT_EQ(eval_script("reduce [d/path-bar/text last dialogs]"),
              "[\"Again\" [\"Dialog\" [\"Pick a folder option:\"] [\"Reload\" \"Explore\" \"Cancel\"]]]");
}

}  // namespace

// The editor and the emailer on the same root, with the real editor.
class DesktopEditor : public Desktop {
protected:
    void SetUp() override {
        Desktop::SetUp();
        // The base setup has just put its logging editor in place, so the real one is restored
        // after it. The assertion also shows that the restore raised no error.
        ASSERT_EQ(eval_script("set/any 'editor get/any 'old-editor none"), "none");
    }
    void TearDown() override {
        // The changed marks are cleared first, or closing would ask to save with no answer queued.
        // The list is copied because closing an editor takes it out of the list being walked.
        eval_script("foreach ed copy ctx-edit/editors [ed/changed?: ed/area/dirty?: false ctx-edit/close-editor ed]");
        Desktop::TearDown();
    }
    // Opens the editor on a file and makes its window the one input goes to.
    void edit(const std::string& name, const std::string& text) {
        write_file(root / name, text);
        // The editor is kept in the global `ed`, which the scripts of the tests below use.
        const std::string code = "ed: ctx-edit/open-editor %" + (root / name).string() + " none";
        eval_script(code.c_str());
        window = window_of("ed/win");
        ASSERT_NE(window, 0u);
        inject(raw_input(RAW_FOCUS_IN));
        dispatch();
    }
    void type(const std::string& text) {
        // The cast keeps bytes above 127 from turning into negative codes. The whole text is
        // queued before it is dispatched.
        for (char c : text) inject(raw_char(static_cast<unsigned char>(c)));
        dispatch();
    }
};

TEST_F(DesktopEditor, TypingAndCtrlSSaveTheFileBesideAndOver) {
    edit("notes.txt", "old");
    EXPECT_EQ(eval_script("reduce [ed/win/text ed/area/font/name = font-fixed ed/area/para/tabs ed/area/para/origin]"),
              "[\"Edit: notes.txt\" true 28 4x4]");
    type("new ");
    key(19, RAW_CONTROL);
    EXPECT_EQ(read_whole(root / "notes.txt"), "oldnew ") << "typed at the caret, at the end";
    // The text is first written beside the file under this name, and nothing of it may remain
    // after a save that worked.
    EXPECT_FALSE(fs::exists(root / "notes.txt.part"));
    EXPECT_EQ(eval_script("reduce [ctx-edit/changed? ed ed/name/color]"), "[false 230.230.220]") << "the gold flash is over";
}

TEST_F(DesktopEditor, EachMenuWordFitsItsCellOnOneLine) {
    edit("m.txt", "");
    // Asking for the second line's information gives none when the text takes a single line, so
    // true means that the word did not wrap.
    EXPECT_EQ(eval_script("map-each f ed/bar/pane [reduce [f/text none? textinfo f system/lumo/line-info 2]]"),
              "[[\"Open\" true] [\"New\" true] [\"Find\" true] [\"Save\" true] [\"Save-As\" true] [\"Help\" true]"
              " [\"Quit\" true]]");
    EXPECT_EQ(walk_over("ed/win"), "");
}

TEST_F(DesktopEditor, AFailedSaveAlertsAndKeepsTheTextChanged) {
    // The place beside the file is taken by a folder, so the write fails.
    edit("notes.txt", "kept");
    fs::create_directories(root / "notes.txt.part");
    type("x");
    // The failed save raises an alert inside the key's dispatch, so the Enter that answers it has
    // to be waiting already.
    eval_script("feed: [[key #\"^M\"]]");
    key(19, RAW_CONTROL);
    EXPECT_EQ(read_whole(root / "notes.txt"), "kept");
    // Compared inside, as a long path molds in braces and a short one in quotes.
    const std::string check = "reduce [equal? last-text {Cannot save file: " + (root / "notes.txt").string() +
                              "} ctx-edit/changed? ed]";
    EXPECT_EQ(eval_script(check.c_str()), "[true true]") << eval_script("last-text");
}

TEST_F(DesktopEditor, FindNextSearchesFromTheCaretAndWrapsOnce) {
    edit("f.txt", "one two one two");
    // In "one two one two" the word starts at 5 and 13. The capitals still match while match-case
    // is off, and the caret is put at the head since it would otherwise be at the end.
    eval_script("ed/last-find: \"TWO\" focus ed/area system/lumo/caret: head ed/area/text");
    key(7, RAW_CONTROL);
    EXPECT_EQ(eval_script("index? system/lumo/highlight-start"), "5");
    key(7, RAW_CONTROL);
    EXPECT_EQ(eval_script("index? system/lumo/highlight-start"), "13");
    key(7, RAW_CONTROL);
    EXPECT_EQ(eval_script("index? system/lumo/highlight-start"), "5") << "wrapped to the start";
    // With case matched, "TWO" occurs nowhere, so the search wraps once and ends in an alert,
    // which the queued Enter answers.
    eval_script("ed/match-case: true feed: [[key #\"^M\"]]");
    key(7, RAW_CONTROL);
    EXPECT_EQ(eval_script("last-text"), "\"Not found: TWO\"");
}

TEST_F(DesktopEditor, LeavingAChangedTextAsksWithFourButtons) {
    edit("c.txt", "text");
    type("more ");
    eval_script("clear said feed: [[click (at-text \"Cancel\")]]");
    key(17, RAW_CONTROL);
    EXPECT_EQ(eval_script("last dialogs"),
              "[\"Edit\" [\"Save your changes?\"] [\"Save\" \"Save As...\" \"Quit - No Save\" \"Cancel\"]]");
    // The first two values show the key's outcome: no quit logged and one editor open. The third
    // asks again through the desktop's own check, which answers false when the editor's dialog is
    // cancelled.
    EXPECT_EQ(eval_script("reduce [said length? ctx-edit/editors ask [[click (at-text \"Cancel\")]] [d/leave-ok?]]"),
              "[[] 1 false]")
        << "Cancel keeps the editor, and the desktop with it";
    // The values are worked out from left to right, so the count is taken after the answer has
    // closed the editor.
    EXPECT_EQ(eval_script("reduce [ask [[click (at-text \"Quit - No Save\")]] [d/leave-ok?] length? ctx-edit/editors]"),
              "[true 0]");
    EXPECT_EQ(read_whole(root / "c.txt"), "text");
}

TEST_F(DesktopEditor, PreferencesOffTheScreenBringTheWindowBack) {
    // Written before the editor opens, since that is when it is read. An offset off the screen
    // becomes 40x40, the size is raised to 100x64, and a wrap that is not a plain logic value
    // counts as false.
    write_file(root / "edit-prefs.vt", "offset: 5000x10 size: 50x20 wrap: (print 1)\n");
    edit("p.txt", "");
    EXPECT_EQ(eval_script("reduce [ed/win/offset ed/win/size ed/area/para/wrap?]"), "[40x40 100x64 false]");
    headless_backend().move(window, 60, 70);
    dispatch();
    EXPECT_EQ(eval_script("get in construct load join lumo-root %edit-prefs.vt 'offset"), "60x70");
}

TEST_F(DesktopEditor, TheEmailerRefusesOfflineAndAsksForMissingSettings) {
    eval_script("system/user/email: none");
    // Both obstacles are present, being offline and having no email address; the offline message
    // is the one shown, so that test comes first.
    EXPECT_EQ(eval_script("ask [[key #\"^M\"]] [emailer]"), "none");
    EXPECT_EQ(eval_script("last-text"), "\"Email cannot be sent when offline.\"");
    eval_script("d/online?: true");
    EXPECT_EQ(eval_script("ask [[click (at-text \"Cancel\")]] [emailer]"), "none") << "Cancel";
    EXPECT_EQ(eval_script("reduce [last-text = {Your email settings are missing from the network preferences.^/Set them now?}"
                          " third last dialogs]"),
              "[true [\"Setup\" \"Ignore\" \"Cancel\"]]");
    // The flag belongs to the desktop context, which later tests in the process share.
    eval_script("d/online?: false");
}

TEST_F(Desktop, PreferencesSaveOnlyWhatLoadsAsItsType) {
    // The Save button is found by its text and its action run directly, so no click position or
    // window target is needed.
    const char* save = "foreach f d/user-win/pane [if all [string? f/text f/text = \"Save\"] [do-face f none]]";
    eval_script("set-user d/email-field/text: \"x\" d/proxy-port/text: \"9a\" d/proxy-host/text: \"proxy.test\""
                " d/proxy-user/text: \"ann\" set-face d/proxy-choice \"Generic\" d/name-field/text: \"Bo\"");
    eval_script(save);
    // `p` refers to the live proxy settings, and the later checks read it again after each save. A
    // call to click_on() in between would overwrite it.
    EXPECT_EQ(eval_script("p: system/schemes/default/proxy reduce [system/user/email p/type p/host p/port-id p/user"
                          " user-prefs/proxy-user user-prefs/name]"),
              "[none generic \"proxy.test\" none none none \"Bo\"]")
        << "an email and a port that do not load are none; a user without a password is not stored";
    EXPECT_EQ(eval_script("reduce [exists? ctx-prefs/prefs-file exists? join lumo-root %user.vt lumoed? d/user-win]"),
              "[true true false]");
    // Saving closed the window, so set-user opens it anew before the fields are filled.
    eval_script("set-user d/email-field/text: \"ann@vanto-test.invalid\" d/proxy-port/text: \"1080\""
                " d/proxy-user/text: \"ann\" set-face d/proxy-pass \"pw\"");
    eval_script(save);
    EXPECT_EQ(eval_script("reduce [system/user/email p/port-id p/user p/pass user-prefs/proxy-pass]"),
              "[ann@vanto-test.invalid 1080 \"ann\" \"pw\" \"pw\"]");
    // Only the choice is changed; host, port, user and password must all go with it.
    eval_script("set-user set-face d/proxy-choice \"None\"");
    eval_script(save);
    EXPECT_EQ(eval_script("reduce [p/type p/host p/port-id p/user p/pass user-prefs/proxy-user user-prefs/proxy-pass]"),
              "[none none none none none none none]")
        << "None clears the proxy";
}

TEST_F(Desktop, PreferencesTextStandsOutFromItsBackground) {
    eval_script("set-user");
    // The background is the colour of the nearest face upwards that has one, starting with the
    // text's own face. A text is listed when the two brightnesses differ by less than 0.3; one
    // with no coloured face above it is passed over.
    EXPECT_EQ(eval_script("out: copy [] foreach f faces-below d/user-win ["
                          " if all [string? f/text not empty? f/text object? f/font tuple? f/font/color] ["
                          " under: f while [all [under none? under/color]] [under: under/parent-face]"
                          " if all [under 0.3 > abs (brightness? f/font/color) - brightness? under/color] [append out f/text]]]"
                          " out"),
              "[]")
        << "the texts whose colour is too near their background's";
    eval_script("unlumo/only d/user-win");
}

TEST_F(Desktop, TheWheelReachesTheLastLineOfTheWelcomePanel) {
    const char* hidden = "ls: faces-below d/welcome remove-each f ls [not string? get in f 'text] l: last ls"
                         " (second win-offset? l) + l/size/y > ((second win-offset? d/main-area) + d/main-area/size/y)";
    // The same script runs before and after the wheel. Unless the last line starts out below the
    // main area, its being in view later would prove nothing.
    ASSERT_EQ(eval_script(hidden), "true") << "more components than fit";
    RawInput notches = raw_input(RAW_WHEEL, 300, 200);
    notches.amount = 20;
    inject(notches);
    dispatch();
    EXPECT_EQ(eval_script(hidden), "false");
}

TEST_F(Desktop, PreferencePagesSlideInTenTicksOfASmoothstep) {
    // The steps are called by hand, so the result does not depend on a timer. Page 3 lies two
    // pages of 360 pixels along, at -720.
    eval_script("set-user d/slide-to-page 3");
    EXPECT_EQ(eval_script("d/strip/rate"), "25");
    EXPECT_EQ(eval_script("loop 5 [d/slide-step] d/strip/offset/x"), "-360") << "half way at half time";
    // Smoothstep is 3t^2 - 2t^3: at the sixth of ten ticks t is 0.6, which gives 0.648, and 0.648
    // * 720 = 466.56, cut to 466.
    EXPECT_EQ(eval_script("d/slide-step d/strip/offset/x"), "-466");
    // The tenth tick lands exactly on the page and clears the rate, which stops the timer.
    EXPECT_EQ(eval_script("loop 4 [d/slide-step] reduce [d/strip/offset/x d/strip/rate]"), "[-720 none]");
    eval_script("unlumo/only d/user-win");
}

TEST_F(DesktopEditor, ARightClickShowsTheIconsInformation) {
    // 20480 bytes are 20 * 1024, shown below as "20 KB".
    write_file(root / "local/big.txt", std::string(20480, 'x'));
    // Sorted by name the icons are Big, Console and Gone, so number 2 is the console and number 3
    // the file that does not exist.
    show_local("file %big.txt \"Big\" info \"Twenty KB\"\nfile %missing.vt \"Gone\"\nfile console \"Console\"\n");
    eval_script("feed: [[click (at-text \"Cancel\")]]");
    click_on("d/icon-faces/1", 3);
    EXPECT_EQ(eval_script("reduce [first last dialogs third last dialogs]"),
              "[\"Icon Information\" [\"Edit\" \"Reload\" \"Cancel\"]]");
    EXPECT_EQ(eval_script("f: d/icon-facts d/icon-faces/1/data reduce [f/2 f/4 f/6 f/12]"),
              "[\"Big\" \"file\" \"20 KB\" \"Twenty KB\"]");
    EXPECT_EQ(eval_script("f: d/icon-facts d/icon-faces/3/data reduce [f/6 f/8]"), "[\"Not loaded\" \"Not loaded\"]");
    EXPECT_EQ(eval_script("f: d/icon-facts d/icon-faces/2/data f/8"), "\"internal\"");
    eval_script("feed: [[click (at-text \"Edit\")]]");
    click_on("d/icon-faces/1", 3);
    EXPECT_EQ(eval_script("e: last ctx-edit/editors reduce [e/win/text length? e/area/text]"), "[\"Edit: big.txt\" 20480]")
        << "Edit opens the file in the editor";
}

TEST_F(DesktopEditor, TheHelpAndGotoWindows) {
    // Only this endpoint is set, so Documents is the one endpoint button in the dialog. It is set
    // back to none for the tests that follow.
    eval_script("d/documents: http://vanto-test.invalid/docs/ ask [[click (at-text \"Close\")]] [d/help-window]"
                " d/documents: none");
    EXPECT_EQ(eval_script("reduce [first last dialogs third last dialogs]"),
              "[\"Help\" [\"Documents\" \"Uninstall\" \"Close\"]]")
        << "a button for each endpoint that is set";
    eval_script("d/url-window");
    EXPECT_NE(window_of("d/url-win"), 0u);
    EXPECT_EQ(eval_script("d/url-win/text"), "\"Goto\"");
    // The field's action is run directly, as if the text had been entered; the Enter given to
    // `ask` answers the alert it raises.
    eval_script("d/url-field/text: \"not a url at all ^\"\" ask [[key #\"^M\"]] [do-face d/url-field none]");
    EXPECT_EQ(eval_script("last-text"), "\"Invalid URL.\"");
}
