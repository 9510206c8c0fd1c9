// The word definition: tokenizing with the default tables, the indexing filter, footers, mail
// headers and the viewer's word positions.
#include "wordindex/tokenizer.h"

#include <gtest/gtest.h>

#include "storage/config.h"

namespace qv {
namespace {

// Copies of the four default tables, so a test can change one entry without touching the defaults;
// view hands them over as a WordTables.
struct Tables {
  CharTable junk = defaultJunkTable(), start = defaultStartWordTable(),
            inside = defaultInWordTable(), end = defaultEndWordTable();
  WordTables view() const { return {junk, start, inside, end}; }
};

// The words the indexer would store.
std::vector<std::string> indexed(std::string_view text, bool numbers) {
  // Fresh default tables on every call.
  Tables t;
  std::vector<std::string> out;
  for (const std::string& w : words(text, t.view()))
    if (indexable(w, t.view(), numbers)) out.push_back(w);
  return out;
}

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& w : v) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(TokenizerTest, DefaultWordDefinition) {
  const std::string fortyFive(45, 'x');
  const std::string forty(40, 'y');
  struct Case {
    std::string text;
    bool numbers;
    const char* want;
  } cases[] = {
      {"Edit WIN.INI now", false, "EDIT WIN.INI NOW"},
      {"It ends here.", false, "IT ENDS HERE"},
      {"wait...what", false, "WAIT WHAT"},
      {"a..b", false, ""},  // two one-letter words, neither indexed
      {"well-known e-mail", false, "WELL KNOWN MAIL"},
      {"_underlined_ word", false, "UNDERLINED WORD"},
      {"!!! ??? ... --- more", false, "MORE"},
      {"the 1999 model b52 at +5 and -3", false, "THE MODEL B52 AT AND"},
      {"the 1999 model b52 at +5 and -3", true, "THE 1999 MODEL B52 AT AND"},  // signs never start
      {fortyFive + " " + forty, false, forty.c_str()},
      {"don't user@host.org", false, "DON USER HOST.ORG"},
      {"\x93quoted\x94 caf\xe9", false, "QUOTED CAF\xC9"},
      {"^caret word", false, "WORD"},
      {"trailing blanks     ", false, "TRAILING BLANKS"},
  };
  for (const Case& c : cases) {
    std::string want = c.want;
    // Upper-cases the x and y fillers in the expected text by subtracting 32, the ASCII gap
    // between the cases; the 45-letter word is dropped and the 40-letter word is kept.
    for (char& ch : want)
      if (ch == 'x' || ch == 'y') ch = static_cast<char>(ch - 32);
    EXPECT_EQ(join(indexed(c.text, c.numbers)), want) << c.text;
  }
}

TEST(TokenizerTest, ChangedTablesChangeTheWords) {
  Tables t;
  t.inside['.'] = 1;  // a period now ends a word
  EXPECT_EQ(join(words("WIN.INI", t.view())), "WIN INI");
  // With x set as both a start and an end character, the x at each end of xabcx is dropped and ABC
  // is left.
  t.start['x'] = t.end['x'] = 1;
  EXPECT_EQ(join(words("xabcx", t.view())), "ABC");
}

TEST(TokenizerTest, FooterCut) {
  Tables t;
  struct Case {
    const char* text;
    const char* kept;
  } cases[] = {
      {"Hello there\r\n\r\n-- \r\nJoe Smith\r\n", "Hello there"},
      {"One paragraph only\r\nsecond line\r\n", "One paragraph only\r\nsecond line"},
      {"Body text\r\nmore body\r\nPress to Reply", "Body text\r\nmore body"},
      {"Text\r\n\r\nsig line\r\nREPLIES\r\n", "Text"},
  };
  // The text is cut before a -- signature block, a Press to Reply line or a block ending in
  // REPLIES after a blank line, and in every case the trailing line break is removed.
  for (const Case& c : cases) EXPECT_EQ(cutFooter(c.text, t.view()), c.kept) << c.text;
}

TEST(TokenizerTest, MailHeaderSkip) {
  const std::string uu =
      "From: a@b.org\r\nX-Mailer: Mailer 1.0\r\nContent-Type: application/x-uuencode\r\n\r\n"
      "Body words here\r\nbegin 644 file.bin\r\nM86)C9&5F9V@*\r\nend\r\n";
  // With a uuencode content type, the begin line and everything after it are dropped along with
  // the headers; in a plain message a begin line is body text.
  EXPECT_EQ(mailBody(uu), "Body words here\r\n");
  const std::string plain =
      "Message-ID: <1@x>\r\nSubject: hi\r\n\r\nThe body\r\nbegin not an attachment\r\n";
  EXPECT_EQ(mailBody(plain), "The body\r\nbegin not an attachment\r\n");
  const std::string multi =
      "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n--XYZ\r\nContent-Type: "
      "text/html\r\n\r\n<b>html</b>\r\n--XYZ\r\nContent-Type: text/plain\r\n\r\nplain part\r\n"
      "--XYZ--\r\n";
  // Of a multipart message, only the text/plain part is kept.
  EXPECT_EQ(mailBody(multi), "plain part\r\n");
  EXPECT_EQ(mailBody("No header at all\r\njust text"), "No header at all\r\njust text");
  // Header lines with no blank line after them leave no body.
  EXPECT_EQ(mailBody("X-Mailer: x\r\nno empty line follows"), "");
}

TEST(TokenizerTest, WordPositions) {
  Tables t;
  const std::string text = "Find the word, then WORD again; words differ.";
  WordPositions pos;
  // Positions are 1-based and inclusive: "word" spans 10 to 13, WORD matches too, and "words" does
  // not.
  BUILDWORDPOSQ(pos, text.size(), text.data(), "word", t.view());
  ASSERT_EQ(pos.size(), 2u);
  EXPECT_EQ(pos[0], std::make_pair(10, 13));
  EXPECT_EQ(pos[1], std::make_pair(21, 24));
  // Each word of the list is found: FIND's trailing blanks do not stop it matching Find at 1 to 4,
  // and AGAIN is at 26 to 30.
  BUILDWORDPOSQ1(pos, text.size(), text.data(), {"FIND                ", "AGAIN"}, t.view());
  ASSERT_EQ(pos.size(), 2u);
  EXPECT_EQ(pos[0], std::make_pair(1, 4));
  EXPECT_EQ(pos[1], std::make_pair(26, 30));
}

}  // namespace
}  // namespace qv
