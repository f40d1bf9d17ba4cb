/*
 * Drives an Editor through its public calls and compares the text, selection, key grid and JSON
 * state with fixed expectations. The plain editing rules sit in one table: an editor is built from
 * a field kind and a stored text, a list of steps runs on it in order, and the final text and
 * selection are compared. The other tests cover what that table cannot express: the notes insert
 * returns, the revision counter, the masking of a password, the on-screen keys and the UTF-8
 * conversions. An editor is built anew for each case, so no case depends on another.
 */
#include "helper/editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tessarin::helper {
namespace {

using Step = std::function<void(Editor&)>;

// The text is captured by copy because the step runs in the table loop, long after this call has
// returned.
Step typed(std::string text) {
  return [text](Editor& e) { e.insert(text); };
}
// Signed positions let a case ask for a place before the text: caret(-5, 99) on "abcd" must end as
// 0 to 4. Equal arguments set a caret, different ones a selection.
Step caret(std::int64_t start, std::int64_t end) {
  return [=](Editor& e) { e.set_selection(start, end); };
}
const Step erase_back = [](Editor& e) { e.erase_back(); };
const Step erase_forward = [](Editor& e) { e.erase_forward(); };
const Step left = [](Editor& e) { e.caret_left(); };
const Step right = [](Editor& e) { e.caret_right(); };

struct EditCase {
  const char* name;
  EditField field;
  // Goes through the same rules as typed text: "a", a tab, "b" and 30 x opens as "ab" and 14 x,
  // which fills the 16 places of a name.
  std::string initial;
  std::vector<Step> steps;
  // Not compared for a password field, so password cases leave it empty even where characters were
  // accepted.
  std::string text;
  // Counted in UTF-16 units, not in bytes of the UTF-8 text beside it. Equal to end when there is
  // only a caret.
  std::size_t start;
  std::size_t end;
};

TEST(HelperEditor, EditingTextAndSelection) {
  // Each brace takes three bytes in UTF-8, so counting bytes would show at once. In "a", both
  // braces and "b", caret(2, 2) stands between the braces; erasing back removes the opening one
  // and leaves the caret at 1.
  const std::string braces = "\xEF\xBD\x9B\xEF\xBD\x9D";  // U+FF5B U+FF5D, one unit each
  // A selection makes room before the limit is applied: with 16 letters and 0 to 3 selected, three
  // places are free, so of "bcdef" only "bcd" goes in and the caret ends at 3. A name or comment
  // is cut to what fits, while a password insert is taken whole or refused whole.
  const std::vector<EditCase> cases = {
      {"opens with the caret at the end", EditField::name, "Night", {}, "Night", 5, 5},
      {"typing at the end", EditField::name, "Night", {typed(" Raid")}, "Night Raid", 10, 10},
      {"typing in the middle", EditField::name, "Nght", {caret(1, 1), typed("i")}, "Night", 2, 2},
      {"typing replaces the selection",
       EditField::name,
       "Night",
       {caret(1, 4), typed("ee")},
       "Neet",
       3,
       3},
      {"a cut removes the selection",
       EditField::name,
       "Night",
       {caret(0, 2), typed("")},
       "ght",
       0,
       0},
      {"an empty insert at a caret changes nothing",
       EditField::name,
       "Night",
       {caret(2, 2), typed("")},
       "Night",
       2,
       2},
      {"erase back at the start does nothing",
       EditField::name,
       "ab",
       {caret(0, 0), erase_back},
       "ab",
       0,
       0},
      {"erase back removes the character before",
       EditField::name,
       "abc",
       {caret(2, 2), erase_back},
       "ac",
       1,
       1},
      {"erase forward at the end does nothing", EditField::name, "ab", {erase_forward}, "ab", 2, 2},
      {"erase forward removes the character after",
       EditField::name,
       "abc",
       {caret(1, 1), erase_forward},
       "ac",
       1,
       1},
      {"erasing either way removes a selection only",
       EditField::name,
       "abcd",
       {caret(1, 3), erase_forward},
       "ad",
       1,
       1},
      {"caret left collapses a selection to its start",
       EditField::name,
       "abcd",
       {caret(1, 3), left},
       "abcd",
       1,
       1},
      {"caret right collapses a selection to its end",
       EditField::name,
       "abcd",
       {caret(1, 3), right},
       "abcd",
       3,
       3},
      {"caret stops at both ends",
       EditField::name,
       "ab",
       {right, caret(0, 0), left, left},
       "ab",
       0,
       0},
      {"a reversed selection is put in order",
       EditField::name,
       "abcd",
       {caret(3, 1)},
       "abcd",
       1,
       3},
      {"a selection past the text is held to it",
       EditField::name,
       "abcd",
       {caret(-5, 99)},
       "abcd",
       0,
       4},
      {"full-width braces count one unit each",
       EditField::name,
       "a" + braces + "b",
       {caret(2, 2), erase_back},
       "a\xEF\xBD\x9D"
       "b",
       1,
       1},
      {"typing after full-width braces", EditField::name, braces, {typed("x")}, braces + "x", 3, 3},
      {"name holds 16",
       EditField::name,
       "",
       {typed(std::string(20, 'a'))},
       std::string(16, 'a'),
       16,
       16},
      {"password holds 15",
       EditField::password,
       "",
       {typed(std::string(15, 'a')), typed("a")},
       "",
       15,
       15},
      {"comment holds 127",
       EditField::comment,
       "",
       {typed(std::string(200, 'c'))},
       std::string(127, 'c'),
       127,
       127},
      {"a full field takes text in place of a selection",
       EditField::name,
       std::string(16, 'a'),
       {caret(0, 3), typed("bcdef")},
       "bcd" + std::string(13, 'a'),
       3,
       3},
      {"characters not allowed are left out",
       EditField::name,
       "",
       {typed("a\tb\nc<d>e\xF0\x9F\x98\x80"
              "f")},
       "abcdef",
       6,
       6},
      {"the listed symbols are allowed",
       EditField::name,
       "",
       {typed("!#$()*+,-./:;=?@")},
       "!#$()*+,-./:;=?@",
       16,
       16},
      {"a blank is allowed in a name", EditField::name, "", {typed("a b")}, "a b", 3, 3},
      {"a password is typed whole or not at all",
       EditField::password,
       "",
       {typed("a b")},
       "",
       0,
       0},
      {"a pasted password over the limit is refused whole",
       EditField::password,
       "",
       {typed(std::string(16, 'p'))},
       "",
       0,
       0},
      {"a stored text that breaks the rules opens cut back",
       EditField::name,
       "a\tb" + std::string(30, 'x'),
       {},
       "ab" + std::string(14, 'x'),
       16,
       16},
  };
  for (const auto& c : cases) {
    Editor editor(c.field, c.initial);
    for (const auto& step : c.steps) step(editor);
    // text_utf8() gives an empty string for a password whatever was typed, so comparing it would
    // prove nothing. The selection below still shows how many characters went in.
    if (c.field != EditField::password) {
      EXPECT_EQ(editor.text_utf8(), c.text) << c.name;
    }
    EXPECT_EQ(editor.start(), c.start) << c.name;
    EXPECT_EQ(editor.end(), c.end) << c.name;
  }
}

TEST(HelperEditor, APastedPasswordIsExactlyWhatWasTypedOrRefused) {
  Editor editor(EditField::password, "");
  // A blank is allowed in a name but not in a password, and one bad character refuses the whole
  // insert: a password with a character silently dropped would differ from the one the user meant.
  EXPECT_EQ(editor.insert("s3cret pw!"),
            "A password takes only letters, digits and the listed symbols: nothing was inserted");
  EXPECT_EQ(editor.secret().view(), "");
  EXPECT_EQ(editor.insert("s3cretpw!"), "");
  // Nine characters are already held, so seven more would make 16, one over the limit. The secret
  // must stay as it was, not grow by the six that would fit.
  EXPECT_EQ(editor.insert("1234567"),
            "A password holds at most 15 characters: nothing was inserted");
  EXPECT_EQ(editor.secret().view(), "s3cretpw!");
}

TEST(HelperEditor, NotesWhatWasLeftOut) {
  Editor editor(EditField::name, "");
  EXPECT_EQ(editor.insert("abc"), "");
  // The note does not mean a refusal here: "a" and "b" still go in, and only the "<" is dropped.
  EXPECT_EQ(editor.insert("a<b"), "Only letters, digits and the listed symbols can be used");
  // Five characters are held by now, so 11 of the 20 fit and the note reports that the rest did
  // not.
  EXPECT_EQ(editor.insert(std::string(20, 'z')), "No more characters fit");
}

// The four calls before the first comparison leave both text and selection as they were: the caret
// already stands at 2, nothing follows it, the same position is set again, and an empty insert has
// no selection to remove. Moving the caret from 2 to 1 then counts as a change, although the text
// stays the same.
TEST(HelperEditor, RevisionChangesWithEveryChangeAndOnlyThen) {
  Editor editor(EditField::name, "ab");
  const auto at_start = editor.revision();
  editor.caret_right();  // already at the end
  editor.erase_forward();
  editor.set_selection(2, 2);
  editor.insert("");
  EXPECT_EQ(editor.revision(), at_start);
  editor.caret_left();
  EXPECT_NE(editor.revision(), at_start);
}

TEST(HelperEditor, PasswordShowsOnlyStars) {
  Editor editor(EditField::password, "");
  editor.insert("Secret7");
  const auto state = editor.state();
  // One star for each character, so the length is visible but the content is not. The real text
  // comes from secret() alone.
  EXPECT_EQ(state["text"], "*******");
  EXPECT_EQ(state["field"], 1);
  EXPECT_EQ(editor.text_utf8(), "");
  EXPECT_EQ(editor.secret().view(), "Secret7");
}

TEST(HelperEditor, KeyboardGridMovesAndWraps) {
  struct Move {
    int from;
    int dx, dy;
    int to;
  };
  // Four rows of ten keys, 0 to 39, stand above a bottom row of five, 40 to 44, each spanning two
  // columns. Going down from column 4 or 5 therefore reaches 42, while going up from 42 lands on
  // the left column of the pair, 34, and from 44 on 38. Sideways moves wrap within their row; up
  // from the top row reaches the bottom one and the reverse.
  const std::vector<Move> moves = {
      {0, -1, 0, 9},   {9, 1, 0, 0},    {0, 0, -1, 40},  {40, 0, 1, 0},
      {35, 0, 1, 42},  {34, 0, 1, 42},  {42, 0, -1, 34}, {44, 1, 0, 40},
      {40, -1, 0, 44}, {44, 0, -1, 38}, {12, 0, 1, 22},
  };
  for (const auto& move : moves) {
    Editor editor(EditField::name, "");
    editor.select_key(move.from);
    editor.move_key(move.dx, move.dy);
    EXPECT_EQ(editor.key(), move.to) << "from " << move.from << " by " << move.dx << "," << move.dy;
  }
}

TEST(HelperEditor, KeyLayoutsCaptionsAndEnabledKeys) {
  Editor editor(EditField::name, "");
  // Captions are UTF-16 in the editor and are converted so that they compare with plain literals.
  auto caption = [&](int key) { return encode_utf8(editor.caption(key)); };
  EXPECT_EQ(caption(10), "Q") << "upper case first";
  EXPECT_EQ(caption(29), "-");
  EXPECT_EQ(caption(key_done), "Done");
  EXPECT_EQ(editor.state()["keys"].size(), 45u);

  ASSERT_EQ(editor.press_key(key_shift), Editor::Press::changed);
  EXPECT_EQ(caption(10), "q");
  // A character key types its current caption, so the case chosen by shift decides what goes in.
  editor.press_key(10);
  EXPECT_EQ(editor.text_utf8(), "q");

  ASSERT_EQ(editor.press_key(key_symbols), Editor::Press::changed);
  EXPECT_EQ(caption(0), "!");
  EXPECT_EQ(caption(20), "\xEF\xBD\x9B");
  EXPECT_EQ(caption(39), "");
  EXPECT_FALSE(editor.key_enabled(39)) << "a blank key";
  EXPECT_FALSE(editor.key_enabled(key_shift)) << "no case among symbols";
  EXPECT_EQ(editor.press_key(39), Editor::Press::nothing);
  editor.press_key(20);
  EXPECT_EQ(editor.text_utf8(), "q\xEF\xBD\x9B");
  // The symbols key switches both ways. Lower case was on before the symbols were shown, yet the
  // letters come back in upper case.
  editor.press_key(key_symbols);
  EXPECT_EQ(caption(10), "Q") << "back to letters";

  EXPECT_EQ(editor.press_key(key_done), Editor::Press::done);
}

TEST(HelperEditor, CaretKeysAndFullFieldDisableWhatCannotWork) {
  Editor editor(EditField::password, "");
  // In an empty field the caret is at both ends at once, so neither arrow has anywhere to go.
  EXPECT_FALSE(editor.key_enabled(key_left));
  EXPECT_FALSE(editor.key_enabled(key_right));
  editor.insert(std::string(15, 'p'));
  EXPECT_TRUE(editor.key_enabled(key_left));
  EXPECT_FALSE(editor.key_enabled(key_right));
  EXPECT_FALSE(editor.key_enabled(10)) << "no room for another character";
  editor.press_key(key_left);
  EXPECT_EQ(editor.start(), 14u);
  EXPECT_TRUE(editor.key_enabled(key_right));
  // The field is still full, but replacing one selected character leaves the length at 15, so
  // character keys work again.
  editor.set_selection(0, 1);
  EXPECT_TRUE(editor.key_enabled(10)) << "typing would replace the selection";
}

TEST(HelperEditor, Utf8Decoding) {
  // Input of one, two and three bytes each gives one code point.
  EXPECT_EQ(decode_utf8("a\xC3\xA9\xEF\xBD\x9B"), (std::u32string{U'a', U'\u00E9', U'\uFF5B'}));
  // A four-byte sequence becomes a single replacement character, not one for each byte.
  EXPECT_EQ(decode_utf8("\xF0\x9F\x98\x80"), std::u32string(1, U'\uFFFD')) << "beyond the BMP";
  EXPECT_EQ(decode_utf8("\xC3"), std::u32string(1, U'\uFFFD')) << "cut short";
  // A stray continuation byte costs one replacement character and decoding goes on with the next
  // byte, so the "x" survives.
  EXPECT_EQ(decode_utf8("\x80x"), (std::u32string{U'\uFFFD', U'x'}));
  EXPECT_EQ(encode_utf8(u"a\u00E9\uFF5D"), "a\xC3\xA9\xEF\xBD\x9D");
}

}  // namespace
}  // namespace tessarin::helper
