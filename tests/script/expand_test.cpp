// Substitution and tokenising of a script line, as tables: variables set beforehand, the raw
// line, and the tokens that result.
#include <string>
#include <vector>

#include "base/settings.h"
#include "serial/uart.h"
#include "tests/script/script_fixture.h"

namespace {

struct ExpandCase {
  const char* name;
  std::vector<std::pair<int, std::string>> variables;  // stored values, quotes included
  std::string line;
  std::vector<std::string> tokens;
};

class ExpandTest : public ScriptTest, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(ExpandTest, GivesTheTokens) {
  const ExpandCase& c = GetParam();
  for (const auto& [n, value] : c.variables) CopyBounded(scriptState.variables[n], value.c_str());
  ScriptExpandLine(c.line.c_str());
  std::vector<std::string> got;
  for (const auto& t : scriptState.tokens)
    if (t[0] != 0 || got.size() < c.tokens.size()) got.emplace_back(t);
  while (!got.empty() && got.back().empty() && got.size() > c.tokens.size()) got.pop_back();
  EXPECT_EQ(got, c.tokens);
}

const std::string k100(100, 'x');

const ExpandCase kExpand[] = {
    {"BlanksTabsAndCommasSeparate", {}, "SEND a,b\tc  d", {"SEND", "a", "b", "c", "d"}},
    {"QuotesKeepBlanksAndCommas", {}, "SEND \"a b, c\" d", {"SEND", "a b, c", "d"}},
    {"UnterminatedQuoteRunsToTheEnd", {}, "WRITE \"open text", {"WRITE", "open text"}},
    {"EmptyQuotesAreAnEmptyToken", {}, "SEND \"\" x", {"SEND", "", "x"}},
    {"OnlyBlanksGiveNoToken", {}, "    \t  ", {}},
    {"TrailingBlanksAndCommasAddNoToken", {}, "SEND a  ,, ,  ", {"SEND", "a"}},
    {"TokenHoldsEightyTwoCharacters",
     {},
     "W " + k100,
     {"W", std::string(82, 'x'), std::string(17, 'x')}},
    {"TwentyTokensAtMost",
     {},
     "a b c d e f g h i j k l m n o p q r s t u v",
     {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
      "k", "l", "m", "n", "o", "p", "q", "r", "s", "t"}},
    {"VariableGoesInAsOneToken", {{3, "\"hello world\""}}, "SEND %3", {"SEND", "hello world"}},
    {"TwoDigitVariable", {{12, "\"twelve\""}}, "W %12", {"W", "twelve"}},
    {"VariableAboveTwentyNineIsVariableZeroAndLeavesTheDigit",
     {{0, "\"zero\""}},
     "W %35",
     {"W", "zero", "5"}},
    {"PercentNinetyNineIsVariableZeroAndLeavesANine", {{0, "\"v\""}}, "W %99", {"W", "v", "9"}},
    {"DoublePercentIsOnePercent", {}, "W 50%% off", {"W", "50%", "off"}},
    {"PercentBeforeOtherTextStays", {}, "W %X %", {"W", "%X", "%"}},
    {"EmptyVariableLeavesNothing", {}, "W a%5b", {"W", "ab"}},
    {"WordsIgnoreCase", {}, "W %fail %Com", {"W", "0", "1"}},
    // The value of a variable is text: a "%" in it is not expanded again, and quotes, blanks
    // and commas inside it never split it.
    {"SubstitutedTextIsNotExpandedAgain",
     {{1, "\"%2\""}, {2, "\"secret\""}},
     "SEND %1",
     {"SEND", "%2"}},
    {"SubstitutedValueStaysOneTokenWhateverItHolds",
     {{4, "\"a\" HANG-UP \"b\""}},
     "SEND %4 x",
     {"SEND", "a\" HANG-UP \"b", "x"}},
    {"SubstitutedValueWithoutQuotesStaysOneToken",
     {{5, "\"x y"}},
     "SEND %5 z",
     {"SEND", "\"x y", "z"}},
    {"SubstitutedBlanksAndCommasDoNotSplit", {{6, "\"a, b\""}}, "W <%6>", {"W", "<\"a, b\">"}},
};

INSTANTIATE_TEST_SUITE_P(Expand, ExpandTest, ::testing::ValuesIn(kExpand),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptTest, SubstitutionStopsBelowTwoHundredFiftySixCharacters) {
  CopyBounded(scriptState.variables[1], ("\"" + std::string(76, 'v') + "\"").c_str());
  const std::string filler = "W " + std::string(80, 'a') + " " + std::string(80, 'b') + " ";
  const std::string fits = filler + std::string(10, 'c') + " %1";  // 177 + 78 < 256
  ScriptExpandLine(fits.c_str());
  EXPECT_EQ(std::string(scriptState.tokens[4]), std::string(76, 'v'));
  const std::string tooLong = filler + std::string(11, 'c') + " %1";  // 178 + 78 = 256
  ScriptExpandLine(tooLong.c_str());
  EXPECT_EQ(std::string(scriptState.tokens[4]), "%1");
}

TEST_F(ScriptTest, SubstitutionOfAVariableHoldingItsOwnReferenceEnds) {
  CopyBounded(scriptState.variables[1], "\"%1%1%1\"");
  ExpandedLine line;
  ScriptSubstitute("W %1%1%1%1%1%1%1%1%1%1", &line);
  EXPECT_LT(line.length, kLineBufferSize);
  EXPECT_EQ(std::string(line.text).substr(0, 9), "W \"%1%1%1");
}

TEST_F(ScriptTest, SystemWordsGiveTheirValues) {
  comPort.lineRate = 2400;
  Settings.comPort = 2;
  scriptState.fail = 1;
  ScriptExpandLine("W %BAUD %COM %DCD %FAIL %TIME %DATE");
  EXPECT_EQ(std::string(scriptState.tokens[1]), "2400");
  EXPECT_EQ(std::string(scriptState.tokens[2]), "2");
  EXPECT_EQ(std::string(scriptState.tokens[3]), "0");
  EXPECT_EQ(std::string(scriptState.tokens[4]), "1");
  EXPECT_EQ(std::string(scriptState.tokens[5]), "10:00.00");
  EXPECT_EQ(std::string(scriptState.tokens[6]), "12-18-26");
}

}  // namespace
