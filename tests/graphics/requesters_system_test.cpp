// The requesters in the booted system with headless windows. Each row's
// script sets `feed`, a block of input blocks; when a pop-up window becomes
// active the next one is delivered to its window as the display would (see
// support/popup_input.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <string>

#include "host/event_queue.h"
#include "support/popup_input.h"

namespace {

// The scripts run in one interpreter whose words outlive a test, so helpers defined once stay
// usable and leftovers have to be cleared in TearDown. In the rows `ask` takes the input blocks
// and then the code that opens the pop-up, and gives back that code's value; `shown` is read after
// it and holds the button labels first and the width of the text area second.
class Requesters : public testing::Test {
protected:
    // GoogleTest calls this once per suite. FileRequesters inherits it, so a full run calls it
    // twice in one process, and both the binding and the script definitions have to bear
    // repeating.
    static void SetUpTestSuite() {
        ASSERT_EQ(test_support::bind_popup_input(), "none");
        // Script operators run from left to right without precedence, so the y part of at-row is
        // (n - 1) * height + height / 2 + 2: with rows 16 high and n = 3 that is 32 + 8 + 2 = 42.
        // blank-cells stops at the first cell that holds data, so empty cells after the end of the
        // month are not counted. The closing none gives the script a known value to compare.
        ASSERT_EQ(eval_script(R"(
            ; The centre of a text list's row n.
            at-row: func [n /local list] [
                list: style-face system/lumo/pop-face 'text-list
                (win-offset? list) + as-pair 20 n - 1 * list/iter/size/y + (list/iter/size/y / 2) + 2
            ]
            blank-cells: func [/local n] [n: 0 foreach c ctx-requesters/cells [if c/data [break] n: n + 1] n]
            none)"),
                  "none");
    }
    void SetUp() override {
        // SIGALRM ends the whole process. The 30 seconds are for a whole test, with its rows and
        // the rest of a derived fixture's set-up, not for a single requester.
        alarm(30);  // a requester that never gets its answer would wait for ever
    }
    void TearDown() override {
        alarm(0);
        // A row that went wrong may leave input undelivered, blocks waiting in `later` or a pop-up
        // open. Emptying these lists and closing the windows keeps them from answering a requester
        // of the next test.
        eval_script("clear later clear feed clear dialogs clear system/lumo/pop-list system/lumo/pop-face: none unlumo/all");
        Value drained;
        // The queue is drained after the windows are closed, so events still waiting at that point
        // do not reach the next test. take_event does the work in the condition; the body has
        // nothing to do.
        while (take_event(drained)) {
        }
    }
};

// Holds borrowed pointers. Some rows pass c_str() of a string built in place, which lives until
// the run_rows call that contains it has finished, so a Row must not be kept beyond that call.
struct Row {
    const char* name;
    const char* script;
    // The result as eval_script writes it out: a string answer carries its quotes, which tells the
    // text "3" from the number 3.
    const char* expected;
};

// Runs the rows in order in the same interpreter. A mismatch does not stop the loop, and words
// such as `seen` keep their value from one row to the next, so a row that reads one should set it
// first.
void run_rows(std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        EXPECT_EQ(eval_script(row.script), row.expected) << row.name << ": " << row.script;
        // A right answer is not enough: the pop-up list and the screen must both be empty again.
        // This is also why scripts that leave a window open, like those for flash, are evaluated
        // directly instead of as rows.
        EXPECT_EQ(eval_script("reduce [length? system/lumo/pop-list length? screen/pane]"), "[0 0]")
            << row.name << " leaves its pop-up";
    }
}

// The headless back end used to report a new window's focus before the
// window's record knew its handle, so the event was lost.
TEST_F(Requesters, ANewWindowIsReportedActive) {
    // Setting `ev` first makes the word exist, as the loop below writes through the pointer that
    // find_global_value returns for it.
    eval_script("ev: none win: make face [offset: 0x0 size: 50x50] lumo/new win");
    std::string types;
    Value e;
    // Every queued event is passed to the script in turn and its description appended, so one
    // event too many changes the joined text just as a missing one does.
    while (take_event(e)) {
        *find_global_value(intern_symbol("ev")) = e;
        types += eval_script("reduce [ev/type same? ev/face win]");
    }
    EXPECT_EQ(types, "[active true]");
}

// The labels are read after `ask` because reduce works from left to right and the requester has to
// have been shown by then. Under /only there are no buttons, yet the key n still answers false.
TEST_F(Requesters, RequestButtonsFollowTheRefinements) {
    run_rows({
        {"three buttons", R"(reduce [ask [[key #"y"]] [request "Q"] shown/1])", R"([true ["Yes" "No" "Cancel"]])"},
        {"confirm drops Cancel", R"(reduce [ask [[key #"y"]] [request/confirm "Q"] shown/1])", R"([true ["Yes" "No"]])"},
        {"ok leaves OK", R"(reduce [ask [[key #"o"]] [request/ok "Q"] shown/1])", R"([true ["OK"]])"},
        {"only leaves none", R"(reduce [ask [[key #"n"]] [request/only "Q"] shown/1])", R"([false []])"},
    });
}

// What Escape means depends on the refinement: none when there is a Cancel, false under /confirm,
// and nothing under /ok, where the later keys still bring true. Closing the window is not the same
// as Escape: under /confirm it gives none. The key c also gives none there, although no Cancel
// button is shown.
TEST_F(Requesters, RequestAnswersKeysAndClicks) {
    run_rows({
        {"y", R"(ask [[key #"y"]] [request "Q"])", "true"},
        {"n", R"(ask [[key #"n"]] [request "Q"])", "false"},
        {"c", R"(ask [[key #"c"]] [request "Q"])", "none"},
        {"Escape cancels", R"(ask [[key #"^["]] [request "Q"])", "none"},
        {"Escape is no under confirm", R"(ask [[key #"^["]] [request/confirm "Q"])", "false"},
        {"c still answers under confirm", R"(ask [[key #"c"]] [request/confirm "Q"])", "none"},
        {"o", R"(ask [[key #"o"]] [request/ok "Q"])", "true"},
        {"space", R"(ask [[key #" "]] [request/ok "Q"])", "true"},
        {"Enter", R"(ask [[key #"^M"]] [request/ok "Q"])", "true"},
        {"Escape does nothing under ok", R"(ask [[key #"^[" key #"y" key #"o"]] [request/ok "Q"])", "true"},
        {"n and c under only", R"(reduce [ask [[key #"n"]] [request/only "Q"] ask [[key #"c"]] [request/only "Q"]])",
         "[false none]"},
        {"click No", R"(ask [[click (at-text "No")]] [request "Q"])", "false"},
        {"click Yes", R"(ask [[click (at-text "Yes")]] [request "Q"])", "true"},
        {"click Cancel", R"(ask [[click (at-text "Cancel")]] [request "Q"])", "none"},
        {"closing the window", R"(ask [[close]] [request/confirm "Q"])", "none"},
        {"alert", R"(ask [[click (at-text "OK")]] [alert "Careful"])", "true"},
        {"notify", R"(ask [[key #"^M"]] [notify "Done"])", "true"},
    });
}

// The time-out rows queue no input, so the requester has to end by itself. Its none is distinct
// from the false of a No, and under /ok it is the one sign that nobody pressed the button.
TEST_F(Requesters, TheDefaultTextAndTheTimeOut) {
    run_rows({
        {"none asks the default", R"(ask [[(at-text "What is your choice?") key #"c"]] [request none])",
         "none"},
        {"a time-out answers none", R"(request/timeout "Q" 0:00:00.3)", "none"},
        {"a time-out under ok", R"(request/ok/timeout "Q" 0:00:00.2)", "none"},
    });
}

// The width stays at 280 for both 200 and 201 characters and has grown to 304 at 260, so passing
// 200 does not by itself make the area wider.
TEST_F(Requesters, LongTextsWidenTheTextArea) {
    run_rows({
        {"200", R"(ask [[key #"c"]] [request head insert/dup copy "" "x" 200] shown/2)", "280"},
        {"201", R"(ask [[key #"c"]] [request head insert/dup copy "" "x" 201] shown/2)", "280"},
        {"260", R"(ask [[key #"c"]] [request head insert/dup copy "" "x" 260] shown/2)", "304"},
    });
}

// In a block the first item is the question and the rest are labels, so two labels leave two
// buttons. New labels do not change the keys: y still answers true for "Delete". With confirm/with
// a string replaces the first label and "No" stays, while a block replaces both; the position of
// the button, not its label, decides between true and false.
TEST_F(Requesters, BlocksAndConfirmLabelTheButtons) {
    run_rows({
        {"two labels, two buttons", R"(reduce [ask [[key #"y"]] [request ["Delete?" "Delete" "Keep"]] shown/1])",
         R"([true ["Delete" "Keep"]])"},
        {"labels are formed", R"(reduce [ask [[key #"n"]] [request ["Q" 'go 3]] shown/1])",
         R"([false ["go" "3"]])"},
        {"text alone keeps the buttons", R"(reduce [ask [[key #"c"]] [request ["Only text"]] shown/1])",
         R"([none ["Yes" "No" "Cancel"]])"},
        {"confirm/with a string", R"(reduce [ask [[click (at-text "Go")]] [confirm/with "Go?" "Go"] shown/1])",
         R"([true ["Go" "No"]])"},
        {"confirm/with a block: A", R"(reduce [ask [[click (at-text "A")]] [confirm/with "Which?" ["A" "B"]] shown/1])",
         R"([true ["A" "B"]])"},
        {"confirm/with a block: B", R"(ask [[click (at-text "B")]] [confirm/with "Which?" ["A" "B"]])", "false"},
        {"confirm forms the question", R"(ask [[(at-text "a b") key #"n"]] [confirm [a b]])",
         "false"},
    });
}

// A layout brings its own buttons, and hide-popup closes it without an answer, hence none. The
// centring test reads from left to right as (screen/size - lay/size) / 2: a 200x100 face on an
// 800x600 screen belongs at 300x250.
TEST_F(Requesters, AFaceIsShownAsItIs) {
    run_rows({
        {"centred", R"(lay: layout [button "Go" [hide-popup]]
            reduce [ask [[click (at-text "Go")]] [request lay] lay/offset = (screen/size - lay/size / 2)])",
         "[none true]"},
        {"at the offset", R"(lay: layout [button "Go" [hide-popup]]
            reduce [ask [[click (at-text "Go")]] [request/offset lay 30x40] lay/offset])",
         "[none 30x40]"},
    });
}

// Enter on empty fields gives empty strings, whereas Cancel and Escape give none, so callers can
// tell the two apart. With a user name given the focus still starts in the first field, which is
// why a tab comes before the password. A list answers with the item itself, so 3.5 comes back as a
// number and not as its text.
TEST_F(Requesters, TextPasswordAndList) {
    run_rows({
        {"typed text", R"(ask [[key #"h" key #"i" key #"^M"]] [request-text])", R"("hi")"},
        {"the default and the title", R"(ask [[(at-text "Name?") click (at-text "Enter")]] [request-text/title/default "Name?" "ann"])",
         R"("ann")"},
        {"Escape", R"(ask [[key #"x" key #"^["]] [request-text])", "none"},
        {"user and password", R"(ask [[key #"^-" key #"p" key #"w" key #"^M"]] [request-pass/user "ann"])",
         R"(["ann" "pw"])"},
        {"password only", R"(ask [[(at-text "Enter password:") key #"p" key #"w" key #"^M"]] [request-pass/only])", R"("pw")"},
        {"empty strings", R"(ask [[key #"^M"]] [request-pass])", R"(["" ""])"},
        {"cancel", R"(ask [[click (at-text "Cancel")]] [request-pass])", "none"},
        {"a list answers the item", R"(ask [[click (at-row 1)]] [request-list "Pick" [1 "two" 3.5]])", "1"},
        {"its third row", R"(ask [[click (at-row 3)]] [request-list "Pick" [1 "two" 3.5]])", "3.5"},
        {"a list's Escape", R"(ask [[key #"^["]] [request-list "Pick" [1 "two"]])", "none"},
    });
}

// The sliders run upside down: data 0 is a full channel and 1 an empty one, so 255.0.0 sets them
// to 0, 1 and 1. A channel is 255 * (1 - data) cut to an integer, which turns 0.5 into 127.5 and
// then 127. The row that starts black follows calls with red, so it also shows that a colour is
// not carried over.
TEST_F(Requesters, ColourSlidersSetTheChannels) {
    run_rows({
        {"the sliders of red", R"(reduce [ask [[(seen: reduce [ctx-requesters/red-slider/data ctx-requesters/green-slider/data ctx-requesters/blue-slider/data] none) key #"^["]] [request-color/color 255.0.0] seen])",
         "[none [0 1 1]]"},
        {"green to 0.5", R"(ask [[(do-face ctx-requesters/green-slider 0.5 none) click (at-text "OK")]] [request-color/color 255.0.0])",
         "255.127.0"},
        {"a fresh call starts black", R"(ask [[click (at-text "OK")]] [request-color])", "0.0.0"},
        {"None", R"(ask [[click (at-text "None")]] [request-color/color 1.2.3])", "none"},
    });
    // A drag of the green knob up the slider: the answer follows where it stops.
    EXPECT_EQ(eval_script(R"(
        ask [[drag (k: ctx-requesters/green-slider/pane/1 centre k) ((centre k) - 0x120) click (at-text "OK")]]
            [answer: request-color/color 255.0.0]
        g: ctx-requesters/green-slider/data
        reduce [g < 0.8 answer/1 answer/3 answer/2 = to integer! 255 * (1 - g)])"),
              "[true 255 0 true]");
}

// Weeks start on Sunday, so 1 September 2025, a Monday, has one blank cell before it. A month that
// itself starts on a Sunday gets a whole blank week, hence 7 and not 0. The arrows are found as
// the first and third faces of the window's pane, so reordering that pane breaks these rows. After
// an arrow the day's position is looked up in a block of `later`, since the days of the new month
// stand in other cells.
TEST_F(Requesters, DatesInAMonthGrid) {
    run_rows({
        {"a month starting on a Monday", R"(reduce [ask [[(blank: blank-cells none) close]] [request-date/date 10-Sep-2025] blank])",
         "[none 1]"},
        {"a month starting on a Sunday", R"(reduce [ask [[(blank: blank-cells none) close]] [request-date/date 2-Jun-2025] blank])",
         "[none 7]"},
        {"the header", R"(reduce [ask [[(seen: ctx-requesters/month-text/text none) close]] [request-date/date 10-Sep-2025] seen])",
         R"([none "September 2025"])"},
        {"a click answers its day", R"(ask [[click (at-text "15")]] [request-date/date 10-Sep-2025])", "15-Sep-2025"},
        {"left from January", R"(ask [[click (centre first system/lumo/pop-face/pane) key #"~"]] [
            later: [[seen: copy ctx-requesters/month-text/text  inject-input system/lumo/pop-face compose [click (at-text "1")]]]
            reduce [request-date/date 10-Jan-2025 seen]])",
         R"([1-Dec-2024 "December 2024"])"},
        {"right from December", R"(ask [[click (centre third system/lumo/pop-face/pane) key #"~"]] [
            later: [[inject-input system/lumo/pop-face compose [click (at-text "31")]]]
            request-date/date 1-Dec-2025])",
         "31-Jan-2026"},
        {"today has the sky edge", R"(ask [[(seen: get in get in find-text system/lumo/pop-face form now/day 'edge 'color none) close]] [request-date] seen = sky)",
         "true"},
    });
    // The colours are read in `later`, after the move and before the close, while the pointer is
    // still over 15. The neighbour 16 is read too, to show that just the cell under the pointer is
    // lit.
    EXPECT_EQ(eval_script(R"(ask [[move (at-text "15") key #"~" close]] [later: [[seen: reduce [get in find-text system/lumo/pop-face "15" 'color get in find-text system/lumo/pop-face "16" 'color]]] request-date/date 10-Sep-2025] seen)"),
              "[255.240.120 255.255.255]");
}

TEST_F(Requesters, FlashReturnsAtOnce) {
    // flash does not wait for an answer: it gives back its window, which is the last on the
    // screen, and the pop-up list stays empty.
    EXPECT_EQ(eval_script(R"(f: flash "x" reduce [f/text  same? f last screen/pane  empty? system/lumo/pop-list])"),
              "[\"Information\" true true]");
    // `f` is still the window from the script before, so these two calls have to stay in this
    // order.
    EXPECT_EQ(eval_script(R"(unlumo/only f  found? find screen/pane f)"), "false");
    // The second window is centred on the first: with `f` at 30x40 and 100x60 in size, a 60x40 `g`
    // belongs at 50x50. Both windows stay open until TearDown closes them.
    EXPECT_EQ(eval_script(R"(f: flash/offset "x" 30x40 g: flash/with "y" f reduce [f/offset g/offset = (f/offset + (f/size - g/size / 2))])"),
              "[30x40 true]");
}

// A folder of files with set dates and sizes, a sparse file of 3 GiB (whose
// size info? cannot give), two sub-folders and a dotfile.
class FileRequesters : public Requesters {
protected:
    void SetUp() override {
        // Comes first so that the alarm also covers making the files.
        Requesters::SetUp();
        root = testing::TempDir() + "vanto_req_XXXXXX";
        // mkdtemp writes the real name over the six X in place, so it needs the string's own
        // buffer. The X must be the last characters, which is why the slash is added afterwards.
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        root += "/";
        std::filesystem::create_directories(root + "sub1");
        std::filesystem::create_directories(root + "sub2");
        std::filesystem::create_directories(root + "other");
        // The dates are in touch's form, year to minute: 202001011200 is 1-Jan-2020 12:00. Dates,
        // sizes and names each sort the files differently, so a listing shows which order was
        // used.
        const struct {
            const char* name;
            size_t size;
            const char* date;
        } files[] = {{"a.txt", 10, "202001011200"}, {"b.vt", 300, "202401011200"}, {"PHOTO.JPG", 5, "202201011200"},
                     {".hidden", 1, "202101011200"}, {"other/c.txt", 2, "202301011200"}};
        for (const auto& f : files) {
            // The temporary stream is closed at the end of this statement, before touch runs; a
            // later write would set the file's time anew.
            std::ofstream(root + f.name) << std::string(f.size, 'x');
            ASSERT_EQ(std::system(("touch -t " + std::string(f.date) + " '" + root + f.name + "'").c_str()), 0);
        }
        // 3 << 30 is 3221225472, above the 2147483647 that a signed 32-bit integer can hold. The
        // date is set afterwards because changing the length also changes the file's time.
        ASSERT_EQ(truncate_file(root + "big.bin", 3LL << 30), 0);
        ASSERT_EQ(std::system(("touch -t 201901011200 '" + root + "big.bin'").c_str()), 0);
        // The rows name files relative to this folder, and the dialogs start in it when no other
        // is given.
        eval_script(("change-dir %" + root).c_str());
        // The rows the dialog shows, by name; the texts of a row's cells.
        eval_script(R"(
            listed: func [/local box out] [
                box: style-face system/lumo/pop-face 'box
                out: copy []
                foreach row box/pane [if row/data [append out row/pane/1/text]]
                out
            ]
            row-cells: func [n /local box out] [
                box: style-face system/lumo/pop-face 'box
                out: copy []
                foreach c box/pane/:n/pane [append out c/text]
                out
            ]
            fields: func [/local out] [
                out: copy []
                foreach f system/lumo/pop-face/pane [if 'field = get in f 'style [append out f]]
                out
            ]
            widest-cells: func [/local box cells out] [
                box: style-face system/lumo/pop-face 'box
                cells: box/pane/1/pane
                out: copy []
                foreach [c t] reduce [cells/2 "2147483647" cells/3 "30-Sep-2026" cells/4 "23:58:59"] [
                    c/text: t
                    append out none? textinfo c system/lumo/line-info 2
                ]
                out
            ]
            at-file-row: func [n /local box] [
                box: style-face system/lumo/pop-face 'box
                (win-offset? box/pane/:n) + 20x8
            ]
        )");
    }
    void TearDown() override {
        // The dialogs are closed before their folder is removed.
        Requesters::TearDown();
        std::error_code ignored;
        // The error_code form does not throw, so a failed removal does not fail the test.
        std::filesystem::remove_all(root, ignored);
    }
    // truncate needs an existing file, so an empty one is made first. Extending it leaves a hole
    // instead of writing 3 GiB. Returns 0, or -1 on failure.
    static int truncate_file(const std::string& path, long long size) {
        std::ofstream(path).close();
        return ::truncate(path.c_str(), size);
    }
    // Ends in a slash once SetUp has run, so names are simply appended to it.
    std::string root;
};

// The rows count on the listing by name: .hidden, a.txt, b.vt, big.bin, PHOTO.JPG, which makes
// a.txt row 2 and big.bin row 4. /only gives one file, otherwise the answer is a block; /path puts
// the folder first and bare names after it. With names from two folders the first name decides, so
// a.txt is dropped, while d.txt is kept although it does not exist.
TEST_F(FileRequesters, TheScriptDialogPicksFiles) {
    const std::string dir = "%" + root;
    run_rows({
        {"only: one file", R"(ask [[click (at-file-row 2) click (at-text "Select")]] [request-file/only])",
         (dir + "a.txt").c_str()},
        {"path: the folder and the names", R"(ask [[click (at-text "All") click (at-text "Select")]] [request-file/path])",
         ("[" + dir + " %.hidden %a.txt %b.vt %big.bin %PHOTO.JPG]").c_str()},
        {"control adds", R"(ask [[click (at-file-row 2) control-click (at-file-row 4) click (at-text "Select")]] [request-file])",
         ("[" + dir + "a.txt " + dir + "big.bin]").c_str()},
        {"a drag picks a range", R"(ask [[drag (at-file-row 2) (at-file-row 4) click (at-text "Select")]] [request-file/path])",
         ("[" + dir + " %a.txt %b.vt %big.bin]").c_str()},
        {"nothing picked", R"(ask [[click (at-text "Select")]] [request-file])", "none"},
        {"Cancel", R"(ask [[click (at-file-row 2) click (at-text "Cancel")]] [request-file])", "none"},
        {"file names in two folders", R"(ask [[click (at-text "Select")]] [request-file/path/file [%other/c.txt %a.txt %other/d.txt]])",
         ("[" + dir + "other/ %c.txt %d.txt]").c_str()},
        {"save takes a new name", R"(ask [[click (centre third fields) key #"n" key #"." key #"v" key #"t" click (at-text "Select")]] [
            request-file/save/file %a.txt])",
         ("[" + dir + "n.vt]").c_str()},
        {"keep keeps the picks", R"(ask [[click (at-file-row 3) click (at-text "Select")]] [request-file]
            ask [[click (at-text "Select")]] [request-file/keep])",
         ("[" + dir + "b.vt]").c_str()},
    });
}

TEST_F(FileRequesters, OrdersFiltersAndColumns) {
    // Each row: the order rotary clicked n times, then what is listed.
    run_rows({
        {"by name, ignoring case", R"(ask [[(seen: listed none) key #"^["]] [request-file] seen)",
         R"([".hidden" "a.txt" "b.vt" "big.bin" "PHOTO.JPG"])"},
        {"the columns; an unknown size is blank", R"(ask [[(seen: reduce [row-cells 2 row-cells 4]) key #"^["]] [request-file] seen)",
         R"([["a.txt" "10" "1-Jan-2020" "12:00"] ["big.bin" "" "1-Jan-2019" "12:00"]])"},
        {"newest", R"(ask [[click (at-text "By Name") key #"~" key #"^["]] [later: [[seen: listed]] request-file] seen)",
         R"(["b.vt" "PHOTO.JPG" ".hidden" "a.txt" "big.bin"])"},
        {"largest: an unknown size above all", R"(ask [[click (at-text "By Name") click (at-text "By Name") click (at-text "By Name") key #"~" key #"^["]] [later: [[seen: listed]] request-file] seen)",
         R"(["big.bin" "b.vt" "a.txt" "PHOTO.JPG" ".hidden"])"},
        {"images match whatever the case", R"(ask [[click (at-text "Normal") click (at-text "Normal") click (at-text "Normal") key #"~" key #"^["]] [later: [[seen: listed]] request-file] seen)",
         R"(["PHOTO.JPG"])"},
        {"a custom filter comes first", R"(ask [[(seen: listed none) key #"^["]] [request-file/filter "*.txt"] seen)",
         R"(["a.txt"])"},
        {"a new order sorts the rows read; Refresh reads again", R"(ask [[(write %new.txt "" none) click (at-text "By Name") key #"~" click (at-text "Refresh") key #"~" key #"^["]] [
            later: [[seen: reduce [length? listed]] [append seen found? find listed "new.txt"]] request-file] seen)",
         "[5 true]"},
        {"the folder list", R"(ask [[(seen: copy get in style-face system/lumo/pop-face 'text-list 'data none) key #"^["]] [request-file] seen)",
         "[%other/ %sub1/ %sub2/]"},
        {"the longest size, date and time fit their cells on one line", R"(ask [[(seen: widest-cells) key #"^["]] [request-file] seen)",
         "[true true true]"},
    });
}

// A folder that cannot be read is reported; the previous one stays, else the
// current directory is taken.
TEST_F(FileRequesters, AMissingFolderIsReported) {
    const std::string dir = "%" + root;
    // readable-path tries the first folder and then the second; the key o dismisses the message
    // about the missing one. In the last row the first input block goes to that message and the
    // second to the dialog that opens after it.
    run_rows({
        {"the previous folder", R"(ask [[(seen: found? find-text system/lumo/pop-face "Directory does not exist: missing/" none) key #"o"]] [
            found: ctx-requesters/readable-path %missing/ %sub1/] reduce [seen found/1])",
         ("[true " + dir + "sub1/]").c_str()},
        {"else the current one", R"(ask [[key #"o"]] [found: ctx-requesters/readable-path %missing/ %gone/] found/1)",
         dir.c_str()},
        {"a dialog starts there", R"(ask [[key #"o"] [(seen: get in style-face system/lumo/pop-face 'field 'text none) click (at-text "Open")]] [
            reduce [request-dir/dir %missing/ seen]])",
         ("[" + dir + " \"" + root + "\"]").c_str()},
    });
}

TEST_F(FileRequesters, RequestDirOpensAndMakesFolders) {
    const std::string dir = "%" + root;
    // The folder list is other, sub1, sub2, so row 2 is sub1. The "(Top)" row needs the x in its
    // raw string delimiters, because the script itself contains a bracket followed by a quote,
    // which would end a plain one. For an existing name the second input block answers the error
    // message that follows the dialog.
    run_rows({
        {"Open answers the path with a slash", R"(ask [[click (at-text "Open")]] [request-dir])", dir.c_str()},
        {"a sub-folder", R"(ask [[click (at-row 2) key #"~"]] [later: [[inject-input system/lumo/pop-face compose [click (at-text "Open")]]] request-dir])",
         (dir + "sub1/").c_str()},
        {"the root is the top", R"x(ask [[(seen: get in find-text system/lumo/pop-face "(Top)" 'text none) key #"^["]] [request-dir/dir %/] seen)x",
         R"x("(Top)")x"},
        {"up to the parent", R"(ask [[click (centre style-face system/lumo/pop-face 'arrow) key #"~"]] [later: [[inject-input system/lumo/pop-face compose [click (at-text "Open")]]] request-dir/dir %sub1/])",
         dir.c_str()},
        {"Make Dir of an existing name", R"(ask [
            [key #"s" key #"u" key #"b" key #"1" key #"^M"]
            [(seen: found? find-text system/lumo/pop-face "Cannot create directory." none) key #"o"]
        ] [ctx-requesters/make-dir-dialog what-dir] seen)",
         "true"},
        {"Make Dir of a new name", R"(ask [[key #"n" key #"e" key #"w" key #"^M"]] [ctx-requesters/make-dir-dialog what-dir] exists? %new/)",
         "true"},
    });
}

}  // namespace
