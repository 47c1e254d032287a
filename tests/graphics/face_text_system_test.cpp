// Face text in the booted system: under a UTF-8 locale one valid sequence
// is one character for drawing, sizes, carets and editing; under another
// locale, and for bytes outside a sequence, each byte is one character.
#include <gtest/gtest.h>

#include <string>

#include "support/locale_guard.h"
#include "support/whole_system.h"

namespace {

using test_support::Locale;

class FaceText : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(eval_script(R"(
            dv: make face/font [name: "DejaVu Sans" size: 12 align: 'left valign: 'top shadow: none]
            t: func [bytes /size sz] [
                make face [size: any [sz 300x40] edge: none color: 255.255.255 font: make dv []
                    para: make face/para [wrap?: false] text: to string! bytes]
            ]
            look: func [bytes /local f] [f: t bytes reduce [size-text f checksum to binary! to image! f]]
            stops: func [f /local out i] [
                out: copy []
                repeat x 1 + first size-text f [
                    i: index? offset-to-caret f as-pair x - 1 5
                    if not find out i [append out i]
                ]
                out
            ]
            ke: make object! [key: shift: control: none]
            key: func [f k] [ke/key: k f/feel/engage f 'key ke]
            none)"),
                  "none");
    }
    static std::string under(const char* locale, const std::string& code) {
        const Locale l(locale);
        return eval_script(code.c_str());
    }
};

TEST_F(FaceText, ASequenceIsMeasuredAndDrawnAsItsCharacter) {
    struct Case {
        const char* name;
        const char* utf8;    // shown under a UTF-8 locale
        const char* latin1;  // the same picture under another locale
    };
    const Case cases[] = {
        {"e acute", "C3A9", "E9"},
        {"among ASCII", "636166C3A9206372C3A86D65", "636166E9206372E86D65"},
        {"a byte outside a sequence keeps its Latin-1 glyph", "61E97A", "61E97A"},
        {"a cut sequence is its bytes", "C341", "C341"},
        {"an overlong form is its bytes", "C0AF", "C0AF"},
        {"the euro sign beyond Latin-1 is the code page's byte", "E282AC", "80"},
    };
    for (const Case& c : cases) {
        const std::string shown = under("C.UTF-8", std::string("look #{") + c.utf8 + "}");
        const std::string latin1 = under("C", std::string("look #{") + c.latin1 + "}");
        EXPECT_EQ(shown, latin1) << c.name;
    }
    // Omega is one glyph of the font under UTF-8, two Latin-1 ones otherwise.
    EXPECT_EQ(under("C.UTF-8", "first first look #{CEA9}") == under("C", "first first look #{CEA9}"), false);
    EXPECT_EQ(under("C.UTF-8", "(first first look #{CEA9}) > 4"), "true");
}

TEST_F(FaceText, CaretsAndOffsetsStopBetweenCharacters) {
    // a, e acute (2 bytes), b: the caret stops at bytes 1, 2, 4 and 5.
    EXPECT_EQ(under("C.UTF-8", "stops t #{61C3A962}"), "[1 2 4 5]");
    EXPECT_EQ(under("C", "stops t #{61C3A962}"), "[1 2 3 4 5]");
    // The caret after the e acute is where it is after the Latin-1 one.
    EXPECT_EQ(under("C.UTF-8", "f: t #{61C3A962} caret-to-offset f at f/text 4"),
              under("C", "f: t #{61E962} caret-to-offset f at f/text 3"));
    // Wrapped lines start between characters.
    EXPECT_EQ(under("C.UTF-8", R"(
        f: t/size head insert/dup copy #{} #{C3A9C3A920} 30 50x300 f/para/wrap?: true
        starts: copy [] n: 1
        while [info: textinfo f system/lumo/line-info n] [append starts index? info/start n: n + 1]
        reduce [length? starts 0 = ((last starts) - 1 // 5)])"),
              under("C", R"(
        f: t/size head insert/dup copy #{} #{E9E920} 30 50x300 f/para/wrap?: true
        starts: copy [] n: 1
        while [info: textinfo f system/lumo/line-info n] [append starts index? info/start n: n + 1]
        reduce [length? starts 0 = ((last starts) - 1 // 3)])"));
}

TEST_F(FaceText, EditingMovesAndDeletesWholeCharacters) {
    const char* setup = "lay: layout [f: field 200x24] set-face f to string! #{61C3A962} focus f unlight-text ";
    EXPECT_EQ(under("C.UTF-8", std::string(setup) +
                                   "system/lumo/caret: tail f/text key f 'left a: index? system/lumo/caret "
                                   "key f 'left b: index? system/lumo/caret key f 'right c: index? system/lumo/caret "
                                   "reduce [a b c]"),
              "[4 2 4]");
    EXPECT_EQ(under("C.UTF-8", std::string(setup) + "system/lumo/caret: at f/text 4 key f #\"^H\" "
                                                    "reduce [f/text index? system/lumo/caret]"),
              "[\"ab\" 2]");
    EXPECT_EQ(under("C.UTF-8", std::string(setup) + "system/lumo/caret: at f/text 2 key f #\"^~\" f/text"), "\"ab\"");
    // Typed keys are bytes: a character's sequence, a key a byte, is one character.
    EXPECT_EQ(under("C.UTF-8", std::string(setup) + "system/lumo/caret: at f/text 2 key f #\"^(E2)\" "
                                                    "key f #\"^(82)\" key f #\"^(AC)\" key f 'left "
                                                    "reduce [to binary! f/text index? system/lumo/caret]"),
              "[#{61E282ACC3A962} 2]");
    // A password shows a star a character, and the caret moves between them.
    EXPECT_EQ(under("C.UTF-8", "lay: layout [p: field hide] set-face p to string! #{C3A962} focus p unlight-text "
                               "system/lumo/caret: tail p/text key p 'left key p #\"^H\" "
                               "reduce [p/text to binary! get-face p index? system/lumo/caret]"),
              "[\"*\" #{62} 1]");
    // Under another locale each byte is a character.
    EXPECT_EQ(under("C", std::string(setup) + "system/lumo/caret: tail f/text key f 'left index? system/lumo/caret"),
              "4");
    EXPECT_EQ(under("C", std::string(setup) + "system/lumo/caret: at f/text 4 key f #\"^H\" length? f/text"), "3");
    EXPECT_EQ(under("C", std::string(setup) + "system/lumo/caret: at f/text 2 key f #\"^(E9)\" to binary! f/text"),
              "#{61E9C3A962}");
    eval_script("unfocus");
}

}  // namespace
