// The variable functions, a table per function: the assignment and the value variable 1
// holds afterwards (double quotes included).
#include <string>

#include "tests/script/script_fixture.h"

namespace {

struct FunctionCase {
  const char* name;
  std::string line;
  std::string value;
};

class FunctionTest : public ScriptTest, public ::testing::WithParamInterface<FunctionCase> {};

TEST_P(FunctionTest, StoresTheValue) {
  const FunctionCase& c = GetParam();
  CopyBounded(scriptState.variables[1], "\"old\"");
  EXPECT_TRUE(ProcessOne(c.line));
  EXPECT_EQ(Var(1), c.value);
}

std::string Name(const ::testing::TestParamInfo<FunctionCase>& info) {
  return info.param.name;
}

const std::string k90(90, 'a');

const FunctionCase kAssign[] = {
    {"EqualsTakesTokenTwo", "V1 = hello world", "\"hello\""},
    {"QuotedWordsStayTogether", "V1 = \"hello world\"", "\"hello world\""},
    {"WithoutEqualsTakesTokenOne", "V1 hello", "\"hello\""},
    {"EmptyValueStaysEmpty", "V1 =", ""},
    {"ValueIsCutToSeventyEight", "V1 = " + k90, "\"" + std::string(78, 'a') + "\""},
    {"NumberOutsideTheRangeSelectsVariableZero", "V45 = x", "\"old\""},
    {"FunctionNamesIgnoreCase", "V1 add 2 3", "\"000005\""},
};
INSTANTIATE_TEST_SUITE_P(Assign, FunctionTest, ::testing::ValuesIn(kAssign), Name);

const FunctionCase kPos[] = {
    {"FoundFromOne", "V1 POS lo hello", "\"000004\""},
    {"IgnoresCase", "V1 POS LO hello", "\"000004\""},
    {"AbsentIsZero", "V1 POS xy hello", "\"000000\""},
    {"AtTheStart", "V1 POS he hello", "\"000001\""},
};
INSTANTIATE_TEST_SUITE_P(Pos, FunctionTest, ::testing::ValuesIn(kPos), Name);

const FunctionCase kVal[] = {
    {"Number", "V1 VAL 42", "\"000042\""},
    {"Negative", "V1 VAL -5", "\"-00005\""},
    {"TextIsZero", "V1 VAL abc", "\"000000\""},
    {"LeadingDigitsCount", "V1 VAL 12ab", "\"000012\""},
    {"SixteenBitsWrap", "V1 VAL 40000", "\"-25536\""},
};
INSTANTIATE_TEST_SUITE_P(Val, FunctionTest, ::testing::ValuesIn(kVal), Name);

const FunctionCase kStr[] = {
    {"RightAligned", "V1 STR 42 5", "\"   42\""},
    {"NarrowFieldKeepsTheNumber", "V1 STR 12345 2", "\"12345\""},
    {"NegativeWidthLeftAligns", "V1 STR 7 -3", "\"7  \""},
    {"WidthIsLimitedToEighty", "V1 STR 1 200", "\"" + std::string(78, ' ') + "\""},
};
INSTANTIATE_TEST_SUITE_P(Str, FunctionTest, ::testing::ValuesIn(kStr), Name);

const FunctionCase kRight[] = {
    {"LastCharacters", "V1 RIGHT abcdef 2", "\"ef\""},
    {"ZeroGivesAll", "V1 RIGHT abcdef 0", "\"abcdef\""},
    {"NegativeGivesAll", "V1 RIGHT abcdef -3", "\"abcdef\""},
    {"LongerThanTheTextGivesAll", "V1 RIGHT abc 9", "\"abc\""},
    {"ExactLength", "V1 RIGHT abc 3", "\"abc\""},
};
INSTANTIATE_TEST_SUITE_P(Right, FunctionTest, ::testing::ValuesIn(kRight), Name);

const FunctionCase kCopy[] = {
    {"FromPosition", "V1 COPY abcdef 2 3", "\"bcd\""},
    {"PastTheEndGivesTheRest", "V1 COPY abcdef 5 9", "\"ef\""},
    {"ZeroPositionGivesAll", "V1 COPY abcdef 0 2", "\"abcdef\""},
    {"PositionBeyondTheTextGivesAll", "V1 COPY abc 7 2", "\"abc\""},
    {"NoCountGivesNothing", "V1 COPY abcdef 2", ""},
};
INSTANTIATE_TEST_SUITE_P(Copy, FunctionTest, ::testing::ValuesIn(kCopy), Name);

const FunctionCase kArithmetic[] = {
    {"AddSixDigits", "V1 ADD 2 3", "\"000005\""},
    {"SubNegative", "V1 SUB 2 7", "\"-00005\""},
    {"Mul", "V1 MUL 12 12", "\"000144\""},
    {"MulWrapsAtSixteenBits", "V1 MUL 300 300", "\"024464\""},
    {"DivIsInteger", "V1 DIV 7 2", "\"000003\""},
    {"DivByZeroIsZero", "V1 DIV 7 0", "\"000000\""},
    {"DivOfTheSmallestByMinusOneWraps", "V1 DIV -32768 -1", "\"-32768\""},
    {"EmptyArgumentsAreZero", "V1 ADD", "\"000000\""},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, FunctionTest, ::testing::ValuesIn(kArithmetic), Name);

const FunctionCase kTexts[] = {
    {"TrimBlanks", "V1 TRIM \"  a b  \"", "\"a b\""},
    {"TrimOfBlanksIsEmpty", "V1 TRIM \"   \"", ""},
    {"ConcatJoins", "V1 CONCAT ab cd ef", "\"abcdef\""},
    {"ConcatStopsAtAnEmptyToken", "V1 CONCAT ab \"\" ef", "\"ab\""},
    {"ConcatStopsBeforeSeventyNine",
     "V1 CONCAT " + std::string(40, 'a') + " " + std::string(39, 'b') + " c",
     "\"" + std::string(40, 'a') + std::string(38, 'b') + "\""},
    {"ConcatLeavesOutATooLongToken",
     "V1 CONCAT " + std::string(70, 'a') + " " + std::string(10, 'b'),
     "\"" + std::string(70, 'a') + "\""},
    {"LenCounts", "V1 LEN abcd", "\"000004\""},
    {"LenOfNothing", "V1 LEN", "\"000000\""},
    {"UpperCase", "V1 UPPER aBc", "\"ABC\""},
    {"LowerCase", "V1 LOWER AbC", "\"abc\""},
};
INSTANTIATE_TEST_SUITE_P(Texts, FunctionTest, ::testing::ValuesIn(kTexts), Name);

const FunctionCase kTdiff[] = {
    {"Minutes", "V1 TDIFF 10:30 9:15", "\"000075\""},
    {"Negative", "V1 TDIFF 9:15 10:30", "\"-00075\""},
    {"SecondsIgnored", "V1 TDIFF 10:30.59 10:30.00", "\"000000\""},
    {"LeadingBlankHour", "V1 TDIFF \" 9:05.00\" \" 8:00.00\"", "\"000065\""},
};
INSTANTIATE_TEST_SUITE_P(Tdiff, FunctionTest, ::testing::ValuesIn(kTdiff), Name);

const FunctionCase kPad[] = {
    {"FillBefore", "V1 PAD AB -5 *", "\"***AB\""},
    {"FillAfter", "V1 PAD AB 4 -", "\"AB--\""},
    {"BlankWithoutFill", "V1 PAD AB 4", "\"AB  \""},
    {"AlreadyLongEnough", "V1 PAD ABCDE 3 *", "\"ABCDE\""},
    {"AboveEightyAddsNothing", "V1 PAD AB 81 *", "\"AB\""},
    {"EightyIsCutToSeventyEight", "V1 PAD AB 80 *", "\"AB" + std::string(76, '*') + "\""},
};
INSTANTIATE_TEST_SUITE_P(Pad, FunctionTest, ::testing::ValuesIn(kPad), Name);

}  // namespace
