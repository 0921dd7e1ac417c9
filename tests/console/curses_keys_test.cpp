// The terminal backend's pure parts: turning get_wch results into key codes,
// and choosing colour pairs for a terminal's palette.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "console/curses_console.h"

// Only for the KEY_* codes curses gives.
#define NCURSES_NOMACROS
#include <curses.h>

namespace {

using console::CellStyle;
using console::KeyDecoder;
using console::Palette;
using Input = KeyDecoder::Input;

// One get_wch result as the decoder receives it: what kind of input it was, and the character or
// key code that came with it. For a pause the value is just a filler 0.
struct Feed {
  Input input;
  std::uint32_t value;
};

Feed ch(std::uint32_t c) { return {Input::character, c}; }
Feed code(int k) { return {Input::key_code, static_cast<std::uint32_t>(k)}; }
const Feed pause{Input::nothing, 0};  // no more input within the escape delay
constexpr int resized = -1;           // stands for a resize in the expected output

// Going through unsigned char keeps a byte above 127 from being sign-extended into a huge code.
// Each byte becomes a character of its own, so characters beyond ASCII are fed with ch() instead,
// as one value.
std::vector<Feed> text(const std::string& s) {
  std::vector<Feed> out;
  for (unsigned char c : s) out.push_back(ch(c));
  return out;
}

// Lets a table row mix strings with single inputs such as `pause` or a key code, kept in the order
// given.
std::vector<Feed> join(std::initializer_list<std::vector<Feed>> parts) {
  std::vector<Feed> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Feeds everything in order and lists what came out: key codes, and
// `resized` for each size change.
std::vector<int> decode(const std::vector<Feed>& feeds, bool* left_in_sequence = nullptr) {
  // A single decoder takes the whole list, so whatever one input leaves unfinished carries over to
  // the next. That is how a sequence spread over many characters gets tested.
  KeyDecoder d;
  std::vector<int> out;
  for (const Feed& f : feeds) {
    const auto r = d.feed(f.input, f.value);
    if (r.type == KeyDecoder::Result::Type::key) {
      // Checked for each key that passes through here: a key has to fit in a byte. It also keeps
      // `resized`, which is -1, distinct from every valid key in the expected lists.
      EXPECT_GE(r.code, 0);
      EXPECT_LE(r.code, 255);
      out.push_back(r.code);
    } else if (r.type == KeyDecoder::Result::Type::resize) {
      out.push_back(resized);
    }
  }
  if (left_in_sequence) *left_in_sequence = d.in_sequence();
  return out;
}

TEST(KeyDecoder, KeysAndSequences) {
  struct Case {
    const char* name;
    std::vector<Feed> feeds;
    std::vector<int> keys;
  };
  // An expected 0 is a key without a character of its own, and a whole sequence gives one 0
  // however long it is: the six characters of "\x1b[1;5P" become 0, and the k after them is an
  // ordinary key. Escape comes out as 27 only once a pause shows that nothing follows it. A
  // control character that cuts a CSI short is used up with it, so "\x1b[1" and CR give {0}, while
  // a new Escape starts afresh, so "\x1b[1" and "\x1b[B" give {0, 0}.
  const Case cases[] = {
      {"letters and digits", text("aZ7 "), {'a', 'Z', '7', ' '}},
      {"Enter as CR", {ch('\r')}, {13}},
      {"Enter from the keypad", {code(KEY_ENTER)}, {13}},
      {"Ctrl-J stays a line feed", {ch('\n')}, {10}},
      {"Backspace as BS", {ch(8)}, {8}},
      {"Backspace as DEL", {ch(127)}, {8}},
      {"Backspace as a curses key", {code(KEY_BACKSPACE)}, {8}},
      {"Tab", {ch('\t')}, {9}},
      {"Ctrl-letters", {ch(1), ch(4), ch(19), ch(26)}, {1, 4, 19, 26}},
      {"Ctrl-Space", {ch(0)}, {0}},
      {"typed e acute is its code page byte", {ch(0x00E9)}, {0x82}},
      {"typed pound sign", {ch(0x00A3)}, {0x9C}},
      {"typed characters outside the code page are bytes of their own", {ch(0x20AC), ch(0x4E2D)}, {'?', '?'}},
      {"C1 control character", {ch(0x9B)}, {0}},
      {"typed glyphs of control codes are no control keys",
       {ch(0x25D8), ch(0x266A), ch(0x2666), ch(0x263A), ch(0x2302), ch(0x2190)}, {'?', '?', '?', '?', '?', '?'}},
      {"the glyphs of the code page's upper half", {ch(0x00C7), ch(0x2592), ch(0x00A0)}, {0x80, 0xB1, 0xFF}},
      {"arrows and function keys", {code(KEY_LEFT), code(KEY_F(1)), code(KEY_F(12))}, {0, 0, 0}},
      {"Home End PgUp PgDn Insert Delete",
       {code(KEY_HOME), code(KEY_END), code(KEY_PPAGE), code(KEY_NPAGE), code(KEY_IC), code(KEY_DC)},
       {0, 0, 0, 0, 0, 0}},
      {"Shift-Tab", {code(KEY_BTAB)}, {0}},
      {"a key code curses made up for an unnamed key", {code(KEY_MAX + 5)}, {0}},
      {"Escape alone", {ch(27), pause}, {27}},
      {"two Escapes with a pause between", {ch(27), pause, ch(27), pause}, {27, 27}},
      {"Escape then a letter later", {ch(27), pause, ch('q')}, {27, 'q'}},
      {"Alt-x is one key", {ch(27), ch('x')}, {0}},
      {"Alt-x then y", {ch(27), ch('x'), ch('y')}, {0, 'y'}},
      {"Alt-P and Alt-], which open control strings, alone", {ch(27), ch('P'), pause, ch(27), ch(']'), pause}, {0, 0}},
      {"Alt with a non-ASCII character", {ch(27), ch(0x00E9)}, {0}},
      {"Alt-Escape (two Escapes at once)", {ch(27), ch(27), pause}, {0}},
      {"Escape before a key curses knew", {ch(27), code(KEY_LEFT)}, {0}},
      {"unknown CSI sequence", join({text("\x1b[1;5P"), text("k")}), {0, 'k'}},
      {"CSI arrow curses did not know", text("\x1b[A"), {0}},
      {"CSI with a tilde final", join({text("\x1b[200~"), text("ab")}), {0, 'a', 'b'}},
      {"CSI final byte at each end of its range", join({text("\x1b[@"), text("\x1b[1~")}), {0, 0}},
      {"SS3 sequence", join({text("\x1bOP"), text("z")}), {0, 'z'}},
      {"SS3 with nothing after it", {ch(27), ch('O'), pause}, {0}},
      {"CSI cut short by a pause", join({text("\x1b[12"), {pause}, text("a")}), {0, 'a'}},
      {"CSI cut short by a control character", join({text("\x1b[1"), text("\r")}), {0}},
      {"CSI cut short by a new Escape", join({text("\x1b[1"), text("\x1b[B")}), {0, 0}},
      {"CSI cut short by a new Escape alone", join({text("\x1b[1"), {ch(27), pause}}), {0, 27}},
      {"a resize", {code(KEY_RESIZE)}, {resized}},
      {"a resize after an Escape keeps the Escape", {ch(27), code(KEY_RESIZE), pause}, {resized, 27}},
      {"a resize inside a sequence keeps the sequence", join({text("\x1b[1"), {code(KEY_RESIZE)}, text("~")}),
       {resized, 0}},
      {"nothing gives nothing", {pause, pause}, {}},
  };
  for (const Case& c : cases) {
    // Starts as true so that the check below can pass only if decode() really stored the decoder's
    // state.
    bool left_in_sequence = true;
    EXPECT_EQ(decode(c.feeds, &left_in_sequence), c.keys) << c.name;
    // Each row must leave the decoder idle, which is why rows that end inside an Escape or a
    // sequence finish with a pause.
    EXPECT_FALSE(left_in_sequence) << c.name;
  }
}

// What the terminal reports is one event and no key: nothing of it comes
// out, and the key after it is a key again.
TEST(KeyDecoder, ReportsOfTheTerminalAreNoKeys) {
  struct Case {
    const char* name;
    std::vector<Feed> feeds;
    // Matters for rows that start with KEY_MOUSE. There curses has already eaten the opening, so
    // the decoder can't see which form follows and has to be told: x10 has three more characters
    // to come, sgr runs on to its final M or m.
    KeyDecoder::MouseKey mouse_key = KeyDecoder::MouseKey::x10;
  };
  // An X10 report is taken by count and not by looking for a final byte. After "\x1b[M" come
  // exactly three characters, here a space, "<" and "%". The "<" is 60, which is 32 + 28 for
  // column 28, and must not be read as the opening of an SGR report.
  const Case cases[] = {
      {"X10 mouse click at column 28 (a \"<\" byte)", text("\x1b[M <%")},
      {"X10 mouse click with the opening taken by curses", {code(KEY_MOUSE), ch(' '), ch('>'), ch('%')}},
      {"X10 mouse with coordinates past 95 as UTF-8 characters", {code(KEY_MOUSE), ch(' '), ch(0x100), ch(0x2A)}},
      {"X10 mouse cut short by a pause", {code(KEY_MOUSE), ch(' '), pause}},
      {"SGR mouse press and release", join({text("\x1b[<0;35;5M"), text("\x1b[<0;35;5m")})},
      {"SGR mouse with the opening taken by curses", join({{code(KEY_MOUSE)}, text("0;35;5M")}),
       KeyDecoder::MouseKey::sgr},
      {"SGR mouse cut short by a pause", join({text("\x1b[<0;3"), {pause}})},
      {"decimal mouse", text("\x1b[32;28;5M")},
      {"focus in and out", join({text("\x1b[I"), text("\x1b[O")})},
      {"cursor position", text("\x1b[12;40R")},
      {"device attributes", join({text("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"), text("\x1b[>41;371;0c")})},
      {"device status and window size", join({text("\x1b[0n"), text("\x1b[8;25;80t")})},
      {"mode report with an intermediate byte", text("\x1b[?1000;2$y")},
      {"OSC ended by BEL", text("\x1b]11;rgb:0000/0000/0000\x07")},
      {"OSC ended by ESC \\", text("\x1b]10;rgb:ffff/ffff/ffff\x1b\\")},
      {"DCS reply", text("\x1bP1$r0m\x1b\\")},
      {"APC, PM and SOS strings", join({text("\x1b_x\x1b\\"), text("\x1b^y\x1b\\"), text("\x1bXz\x1b\\")})},
      {"string cut short by a pause", join({text("\x1b]11;rgb:00"), {pause}})},
  };
  for (const Case& c : cases) {
    KeyDecoder d(c.mouse_key);
    std::vector<int> keys;
    // The "1" added to each report catches errors in both directions. If the decoder stops too
    // early, the rest of the report shows up as keys before it; if it reads too far, the "1" is
    // swallowed.
    for (const Feed& f : join({c.feeds, text("1")})) {
      const auto r = d.feed(f.input, f.value);
      if (r.type == KeyDecoder::Result::Type::key) keys.push_back(r.code);
    }
    EXPECT_EQ(keys, std::vector<int>{'1'}) << c.name;
    EXPECT_FALSE(d.in_sequence()) << c.name;
  }
  // A string broken off by a new sequence: the string is gone, the arrow a key.
  EXPECT_EQ(decode(join({text("\x1b]11;rgb"), text("\x1b[A")})), std::vector<int>{0});
  // The form is picked from the terminal's own opening string. A null pointer, for a terminal that
  // names none, falls back to x10.
  EXPECT_EQ(KeyDecoder::mouse_key_of("\x1b[<"), KeyDecoder::MouseKey::sgr);
  EXPECT_EQ(KeyDecoder::mouse_key_of("\x1b[M"), KeyDecoder::MouseKey::x10);
  EXPECT_EQ(KeyDecoder::mouse_key_of(nullptr), KeyDecoder::MouseKey::x10);
}

TEST(KeyDecoder, EndlessSequenceIsGivenUp) {
  // A sequence that never ends must not swallow the input for ever: after a
  // bounded length it gives its 0 and the rest are keys again.
  std::vector<Feed> feeds = text("\x1b[");
  // Digits are parameter bytes and so can't end a CSI sequence; only the decoder's own limit can.
  for (int i = 0; i < 200; ++i) feeds.push_back(ch('1'));
  const auto keys = decode(feeds);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), 0);
  // At least 51 keys means the 0 and at least 50 digits, so the abandoned sequence may have used
  // up at most 150 of the 200.
  EXPECT_GT(keys.size(), 50u);
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_EQ(keys[i], '1');
}

TEST(KeyDecoder, WaitsOnlyInsideSequences) {
  struct Case {
    const char* name;
    std::vector<Feed> feeds;
    bool in_sequence, waits;
  };
  const Case cases[] = {
      {"idle", {}, false, false},
      {"after a key", {ch('a')}, false, false},
      {"after Escape", {ch(27)}, true, false},  // curses has waited already
      {"inside ESC [", text("\x1b[1"), true, true},
      {"inside ESC O", text("\x1bO"), true, true},
      {"inside an X10 mouse report", text("\x1b[M "), true, true},
      {"inside an OSC string", text("\x1b]11"), true, true},
      {"after the Escape in a string", text("\x1b]11\x1b"), true, true},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    for (const Feed& f : c.feeds) d.feed(f.input, f.value);
    EXPECT_EQ(d.in_sequence(), c.in_sequence) << c.name;
    EXPECT_EQ(d.waits_for_more(), c.waits) << c.name;
  }
}

// --- Colour pairs -----------------------------------------------------------

struct PaletteView {
  // Only a reference, so the palette must outlive the view.
  const Palette& p;
  // The ANSI colours of pair `n`, or {-1, -1} when there is no such pair.
  std::pair<int, int> colours(short n) const {
    // Searched by number, because a pair's place in the list need not be its number.
    for (int i = 0; i < p.pair_count(); ++i) {
      if (p.pairs()[i].pair == n) return {p.pairs()[i].fg, p.pairs()[i].bg};
    }
    // No colour is -1, so a style that names a pair nobody made fails the caller's comparison.
    return {-1, -1};
  }
};

// Pair numbers must lie between 1 and terminal_pairs - 1 and be unique. Without pairs the loop has
// nothing to check, so a monochrome palette passes even with terminal_pairs 0.
void expect_pairs_valid(const Palette& p, int terminal_pairs, const char* name) {
  std::set<short> numbers;
  for (int i = 0; i < p.pair_count(); ++i) {
    const auto& pc = p.pairs()[i];
    EXPECT_GE(pc.pair, 1) << name << ": pair 0 is the terminal's default colours";
    EXPECT_LT(pc.pair, terminal_pairs) << name;
    EXPECT_TRUE(numbers.insert(pc.pair).second) << name << ": pair " << pc.pair << " made twice";
  }
}

TEST(Palette, ChoosesModeFromColoursAndPairs) {
  struct Case {
    int colours, pairs;
    Palette::Mode mode;
  };
  // The rows sit on both sides of each limit. Sixteen colours need 16 x 8 = 128 pairs besides pair
  // 0, so 129 is enough and 128 falls back to eight colours. Those need 8 x 8 = 64 combinations
  // less the 8 of a colour on itself, plus pair 0: 57 is enough and 56 gives monochrome.
  const Case cases[] = {
      {256, 65536, Palette::Mode::colour16}, {16, 256, Palette::Mode::colour16},
      {16, 129, Palette::Mode::colour16},    {16, 128, Palette::Mode::colour8},
      {16, 64, Palette::Mode::colour8},      {8, 64, Palette::Mode::colour8},
      {8, 57, Palette::Mode::colour8},       {8, 56, Palette::Mode::monochrome},
      {8, 8, Palette::Mode::monochrome},     {0, 0, Palette::Mode::monochrome},
      {2, 2, Palette::Mode::monochrome},
  };
  for (const Case& c : cases) {
    const Palette p(c.colours, c.pairs);
    EXPECT_EQ(p.mode(), c.mode) << c.colours << " colours, " << c.pairs << " pairs";
    expect_pairs_valid(p, c.pairs, "");
  }
}

TEST(Palette, SixteenColoursGiveEveryCombinationItsOwnPair) {
  const Palette p(256, 65536);
  const PaletteView v{p};
  expect_pairs_valid(p, 65536, "16 colours");
  // The console's colour numbers are CGA's; the terminal's are ANSI's.
  struct Known {
    int cga, ansi;
  };
  // The two numberings swap red and blue, bits 0 and 2, and keep green and the bright bit: 1
  // becomes 4, 6 becomes 3, 9 becomes 12.
  const Known known[] = {{0, 0}, {1, 4}, {2, 2}, {3, 6}, {4, 1}, {5, 5}, {6, 3}, {7, 7},
                         {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15}};
  for (const Known& fg : known) {
    for (const Known& bg : known) {
      // Backgrounds go from 0 to 7 only, while foregrounds use all sixteen colours.
      if (bg.cga >= 8) continue;
      const CellStyle& s = p.style(fg.cga, bg.cga);
      EXPECT_EQ(v.colours(s.pair), std::make_pair(fg.ansi, bg.ansi)) << fg.cga << " on " << bg.cga;
      // Bright colours exist as real colours here, so no attribute stands in for them, not even
      // where foreground and background are the same.
      EXPECT_FALSE(s.bold || s.reverse || s.blank) << fg.cga << " on " << bg.cga;
    }
  }
}

TEST(Palette, EightColoursUseBoldForBrightAndBlanksForInvisibleText) {
  // TERM=linux has 64 pairs, pair 0 among them; with 65 or more every
  // combination fits.
  for (const int pairs : {64, 65, 256}) {
    const Palette p(8, pairs);
    const PaletteView v{p};
    const std::string name = std::to_string(pairs) + " pairs";
    expect_pairs_valid(p, pairs, name.c_str());
    int substitutes = 0;
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        const CellStyle& s = p.style(fg, bg);
        const auto [pf, pb] = v.colours(s.pair);
        // The foreground without its bright bit, since bold carries that: 12 becomes 4, which is
        // ANSI 1.
        const int base = Palette::ansi[fg & 7];
        const std::string where = name + ", " + std::to_string(fg) + " on " + std::to_string(bg);
        ASSERT_NE(s.pair, 0) << where;
        EXPECT_EQ(pb, Palette::ansi[bg]) << where << ": the background is always right";
        EXPECT_FALSE(s.reverse) << where;
        // Only a dark colour on itself is invisible. 1 on 1 is drawn as a blank, but 9 on 1 is
        // bold blue on blue and has to stay text.
        if ((fg & 7) == bg && fg < 8) {
          EXPECT_TRUE(s.blank) << where << ": invisible text is drawn as a blank";
          EXPECT_NE(pf, pb) << where;
        } else {
          EXPECT_FALSE(s.blank) << where;
          EXPECT_EQ(s.bold, fg >= 8) << where;
          if (pf != base) {
            ++substitutes;
            EXPECT_NE(pf, pb) << where << ": a substitute must be visible";
          }
        }
      }
    }
    // With 64 pairs only 63 can be used, one short of the 8 x 8 combinations of base colour and
    // background. Exactly one combination, a bright colour on its own dark one or a plain one, may
    // therefore get another foreground.
    EXPECT_EQ(substitutes, pairs == 64 ? 1 : 0) << name;
  }
}

TEST(Palette, MonochromeUsesReverseAndBold) {
  const Palette p(0, 0);
  EXPECT_EQ(p.pair_count(), 0);
  struct Case {
    int fg, bg;
    CellStyle style;
  };
  // The style fields are pair, bold, reverse and blank. In these rows bold follows a foreground of
  // 8 or more, reverse a background other than 0, and blank two equal colours, and they combine:
  // 14 on 1 is bold and reversed, 1 on 1 reversed and blank.
  const Case cases[] = {
      {7, 0, {0, false, false, false}},  {15, 0, {0, true, false, false}}, {0, 7, {0, false, true, false}},
      {14, 1, {0, true, true, false}},   {1, 1, {0, false, true, true}},   {0, 0, {0, false, false, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(p.style(c.fg, c.bg), c.style) << c.fg << " on " << c.bg;
}

}  // namespace
