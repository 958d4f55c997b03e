// Each condition of a CASE branch, as a table: the condition word, the subject, the argument,
// whether an earlier branch matched, and whether the branch is active.
#include <string>

#include "tests/script/script_fixture.h"

namespace {

struct ConditionCase {
  const char* name;
  const char* word;
  const char* subject;
  const char* argument;
  bool matched;
  int active;
};

class ConditionTest : public ScriptTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTest, DecidesTheBranch) {
  const ConditionCase& c = GetParam();
  WriteTempFile("HERE.TXT", "x");
  EXPECT_EQ(CaseCondition(c.word, c.subject, c.argument, c.matched), c.active);
}

const ConditionCase kConditions[] = {
    {"DefaultWhenNothingMatched", "?", "a", "", false, 1},
    {"DefaultNotAfterAMatch", "?", "a", "", true, 0},
    {"EqualIgnoresCase", "=", "Abc", "aBC", false, 1},
    {"EqualDiffers", "=", "abc", "abd", false, 0},
    {"EqualOfEmptyValues", "=", "", "", false, 1},
    {"EqualEvenAfterAMatch", "=", "b", "b", true, 1},
    {"GreaterSortsAfter", ">", "b", "a", false, 1},
    {"GreaterIsText", ">", "9", "10", false, 1},
    {"LessTenBeforeNine", "<", "10", "9", false, 1},
    {"LessNotForEqual", "<", "a", "A", false, 0},
    {"LessEmptyBeforeText", "<", "", "a", false, 1},
    {"ContainsIgnoresCase", "~", "Welcome to the BBS", "bbs", false, 1},
    {"ContainsAbsent", "~", "Welcome", "xyz", false, 0},
    {"ContainsEmpty", "~", "abc", "", false, 1},
    {"AtMostBefore", "<=", "a", "b", false, 1},
    {"AtMostEqual", "<=", "B", "b", false, 1},
    {"AtMostAfter", "<=", "c", "b", false, 0},
    {"AtLeastAfter", ">=", "c", "b", false, 1},
    {"AtLeastEqual", ">=", "b", "B", false, 1},
    {"AtLeastBefore", ">=", "a", "b", false, 0},
    {"DiffersDiffers", "<>", "a", "b", false, 1},
    {"DiffersSame", "<>", "a", "A", false, 0},
    {"DiffersOtherSpelling", "><", "a", "b", false, 1},
    {"ExistFindsAFile", "EXIST", "HERE.TXT", "", false, 1},
    {"ExistOfAMissingFile", "EXIST", "GONE.TXT", "", false, 0},
    {"ExistOfNothing", "EXIST", "", "", false, 0},
    {"NotExistOfAMissingFile", "!EXIST", "GONE.TXT", "", false, 1},
    {"NotExistOfAFile", "!EXIST", "HERE.TXT", "", false, 0},
    {"TrueOfANumber", "TRUE", "000001", "", false, 1},
    {"TrueOfZero", "TRUE", "000000", "", false, 0},
    {"TrueOfText", "TRUE", "yes", "", false, 0},
    {"FalseOfZero", "FALSE", "0", "", false, 1},
    {"FalseOfANumber", "FALSE", "-1", "", false, 0},
    {"FalseOfEmpty", "FALSE", "", "", false, 1},
    {"OtherWordIsNoCondition", "SEND", "a", "a", false, -1},
};

INSTANTIATE_TEST_SUITE_P(Conditions, ConditionTest, ::testing::ValuesIn(kConditions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
