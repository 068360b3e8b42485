#include "app/comment/calculator/calculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace calc = tirven::calculator;
using calc::Calc;
using CalcLine = calc::Line;
using calc::Op;
using calc::Rounding;
using calc::Tape;

const std::string kNbsp = "\u00A0";

std::string nbsp(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kNbsp;
  return s;
}

struct NumberCase {
  const char* text;
  std::optional<double> value;
};

TEST(CalculatorAmounts, ReadTheWayPeopleWriteThem) {
  const NumberCase cases[] = {
      {"1,234.56", 1234.56},     {"1.234,56", 1234.56},      {"1.234.567,89", 1234567.89},
      {"(1,234.50)", -1234.5},   {"$ 99.95", 99.95},         {"12,5", 12.5},
      {"12,50", 12.5},           {"12,500", 12500},          {"1,234,567", 1234567},
      {"1 234,50", 1234.5},      {"1 234,567", 1234567},     {"1'000", 1000},
      {"\u20AC 1 000,00", 1000}, {"50%", 50},                {"+7", 7},
      {"\u221242", -42},         {"42-", -42},               {",5", 0.5},
      {"12.345", 12.345},        {"5-", -5},                 {"--5", -5},
      {"(5)", -5},               {"\u22125", -5},            {"5\u22123", -53},
      {"1 234,56", 1234.56},     {"1,5000", 1.5},            {".5", 0.5},
      {"5.", 5},                 {"  12.5\t", 12.5},         {"\u00A31\u00A0000", 1000},
      {"\u00A5500", 500},        {"\u20135", -5},            {"1.5,", 15},
      {"1,234.", 1234},
      // Not numbers.
      {"1.234.567", std::nullopt}, {"1,23,456", std::nullopt}, {"1,2,3", std::nullopt},
      {"1e5", std::nullopt},       {"abc", std::nullopt},      {"-", std::nullopt},
      {"", std::nullopt},          {"12 kg", std::nullopt},    {"5\u00A2", std::nullopt},
      {"1\t000", std::nullopt},    {"\u0665", std::nullopt},   {"1,2.3,4", std::nullopt},
      {"()", std::nullopt},        {"\xff" "5", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = calc::parse_number(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (c.value) {
      EXPECT_DOUBLE_EQ(*got, *c.value) << c.text;
    }
  }
}

TEST(CalculatorAmounts, OverlongDigitStringsReadAsInfinity) {
  const std::string digits(400, '9');
  const auto big = calc::parse_number(digits);
  ASSERT_TRUE(big);
  EXPECT_TRUE(std::isinf(*big) && *big > 0);
  const auto tiny = calc::parse_number("0." + std::string(400, '0') + "1");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(*tiny, 0.0);
}

struct FormatCase {
  std::uint32_t decimals;
  Rounding rounding;
  double value;
  const char* text;
};

TEST(CalculatorAmounts, FormatRoundedWithThousands) {
  const FormatCase cases[] = {
      {2, Rounding::Nearest, 1234.5, "1,234.50"},
      {2, Rounding::Nearest, 1.005, "1.01"},
      {2, Rounding::Up, 2.341, "2.35"},
      {2, Rounding::Up, -2.341, "-2.35"},
      {2, Rounding::Down, -2.349, "-2.34"},
      {2, Rounding::Down, -2.341, "-2.34"},
      {2, Rounding::Down, 0.29, "0.29"},
      {0, Rounding::Nearest, 2.5, "3"},
      {0, Rounding::Nearest, -2.5, "-3"},
      {0, Rounding::Nearest, 999999.5, "1,000,000"},
      {2, Rounding::Nearest, -0.001, "0.00"},
      {2, Rounding::Up, -0.0, "0.00"},
      {3, Rounding::Nearest, 1234567.891, "1,234,567.891"},
      {0, Rounding::Nearest, 1234.4, "1,234"},
      {2, Rounding::Nearest, 0, "0.00"},
      {6, Rounding::Down, 123.4567891, "123.456789"},
      // More than the window offers is written with its six.
      {40, Rounding::Nearest, 1.5, "1.500000"},
      {4294967295u, Rounding::Nearest, 2, "2.000000"},
      {2, Rounding::Nearest, 100, "100.00"},
      {0, Rounding::Nearest, 1000, "1,000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(calc::format_amount(c.decimals, c.rounding, c.value), c.text)
        << c.decimals << " " << static_cast<int>(c.rounding) << " " << c.value;
}

TEST(CalculatorAmounts, HugeValuesStayDigits) {
  const double max = std::numeric_limits<double>::max();
  const std::string text = calc::format_amount(6, Rounding::Up, max);
  EXPECT_TRUE(text.starts_with("179,769,313,486,231,570,")) << text;
  EXPECT_TRUE(text.ends_with(".000000")) << text;
  EXPECT_EQ(calc::parse_number(text), max);
  EXPECT_TRUE(calc::format_amount(2, Rounding::Nearest, -max).starts_with("-179,769,"));
}

Tape travel() {
  Tape t;
  t.name = "Travel";
  t.date = "2024-03-01 09:30";
  t.lines = {{120, Op::Add, "Hotel"}, {35.5, Op::Add, ""}, {20, Op::Sub, "refund"}};
  return t;
}

TEST(CalculatorTape, PrintedTravelTape) {
  const std::string expected = "Travel\n2024-03-01 09:30\n" + nbsp(2) + "120.00 +  Hotel\n" + nbsp(3) +
                               "35.50 +\n" + nbsp(3) + "20.00 -  refund\n----------\n" + nbsp(2) +
                               "135.50 T\nCount 3  Average 45.17";
  EXPECT_EQ(Tape::text(travel()), expected);
}

TEST(CalculatorTape, PrintedTapeWidensAndLeavesOutBlanks) {
  Tape t;
  t.name = "  ";
  t.date = "2024-03-01 09:30";
  t.show_date = false;
  t.decimals = 0;
  t.lines = {{123456789, Op::Add, "  "}, {2, Op::Mul, " x "}, {0, Op::Div, ""}};
  // 123,456,789 × 2 = 246,913,578; the column is 11 wide; Mul and Div are not counted.
  const std::string expected = "123,456,789 +\n" + nbsp(10) + "2 \u00D7  x\n" + nbsp(10) + "0 \u00F7\n" +
                               std::string(13, '-') + "\n246,913,578 T\nCount 1  Average 123,456,789";
  EXPECT_EQ(Tape::text(t), expected);
}

TEST(CalculatorTape, SummaryAndRunningTotals) {
  EXPECT_EQ(calc::format_amount(2, Rounding::Nearest, Tape::summary({}).total), "0.00");
  const auto empty = Tape::summary({});
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.sum, 0);
  EXPECT_EQ(empty.average, 0);

  const std::vector<CalcLine> only_mul_div = {{5, Op::Mul, ""}, {2, Op::Div, ""}};
  const auto md = Tape::summary(only_mul_div);
  EXPECT_EQ(md.total, 0);
  EXPECT_EQ(md.count, 0u);
  EXPECT_EQ(md.average, 0);

  const std::vector<CalcLine> lines = {{10, Op::Add, ""}, {4, Op::Sub, ""}, {0, Op::Div, ""}, {3, Op::Mul, ""},
                                   {2, Op::Div, ""},  {1, Op::Add, ""}};
  EXPECT_EQ(calc::running_totals(lines), (std::vector<double>{10, 6, 6, 18, 9, 10}));
  const auto s = Tape::summary(lines);
  EXPECT_EQ(s.total, 10);
  EXPECT_EQ(s.count, 3u);
  EXPECT_EQ(s.sum, 7);
  EXPECT_DOUBLE_EQ(s.average, 7.0 / 3.0);
}

TEST(CalculatorTape, JsonBytesAndRoundTrip) {
  Tape t = travel();
  t.lines[1].amount = 3.0;
  t.lines.push_back({0.1, Op::Div, "q\"uote"});
  t.rounding = Rounding::Up;
  t.show_date = false;
  const std::string json = calc::write_tape(t);
  EXPECT_EQ(json,
            R"({"name":"Travel","lines":[{"amount":120.0,"op":"Add","comment":"Hotel"},)"
            R"({"amount":3.0,"op":"Add","comment":""},{"amount":20.0,"op":"Sub","comment":"refund"},)"
            R"({"amount":0.1,"op":"Div","comment":"q\"uote"}],"decimals":2,"rounding":"Up",)"
            R"("show_date":false,"date":"2024-03-01 09:30"})");
  EXPECT_EQ(calc::read_tape(json), t);

  Tape odd;
  odd.lines = {{12.5, Op::Mul, ""}, {-1e-7, Op::Sub, ""}, {1e300, Op::Add, ""}, {0.30000000000000004, Op::Add, ""}};
  odd.rounding = Rounding::Down;
  odd.decimals = 6;
  const auto back = calc::read_tape(calc::write_tape(odd));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, odd);
}

TEST(CalculatorTape, JsonReaderRefusesWhatIsNotATape) {
  const std::string lines = R"([{"amount":1.5,"op":"Add","comment":""}])";
  const auto tape = [&](std::string members) { return "{" + members + "}"; };
  const std::string good_tail = R"("decimals":2,"rounding":"Nearest","show_date":true,"date":"")";
  const std::string good = tape(R"("name":"n","lines":)" + lines + "," + good_tail);
  ASSERT_TRUE(calc::read_tape(good));
  // Other members are skipped, wherever they stand.
  EXPECT_TRUE(calc::read_tape(tape(R"("x":[1],"name":"n","lines":[{"c":0,"amount":1.5,"op":"Add","comment":""}],)" +
                                   good_tail)));

  const std::string refused[] = {
      "",
      "[]",
      good + " x",
      tape(R"("lines":)" + lines + "," + good_tail),                                      // no name
      tape(R"("name":"n","name":"n","lines":)" + lines + "," + good_tail),                // name twice
      tape(R"("name":1,"lines":)" + lines + "," + good_tail),                             // name a number
      tape(R"("name":"n","lines":{},)" + good_tail),                                      // lines an object
      tape(R"("name":"n","lines":[1],)" + good_tail),                                     // a line not an object
      tape(R"("name":"n","lines":[{"op":"Add","comment":""}],)" + good_tail),             // no amount
      tape(R"("name":"n","lines":[{"amount":"1","op":"Add","comment":""}],)" + good_tail),  // amount a string
      tape(R"("name":"n","lines":[{"amount":null,"op":"Add","comment":""}],)" + good_tail),
      tape(R"("name":"n","lines":[{"amount":1e999,"op":"Add","comment":""}],)" + good_tail),
      tape(R"("name":"n","lines":[{"amount":1,"amount":1,"op":"Add","comment":""}],)" + good_tail),
      tape(R"("name":"n","lines":[{"amount":1,"op":"Pct","comment":""}],)" + good_tail),  // another op
      tape(R"("name":"n","lines":[{"amount":1,"op":"add","comment":""}],)" + good_tail),
      tape(R"("name":"n","lines":[{"amount":1,"op":"Add"}],)" + good_tail),               // no comment
      tape(R"("name":"n","lines":)" + lines + R"(,"rounding":"Nearest","show_date":true,"date":"")"),
      tape(R"("name":"n","lines":)" + lines + R"(,"decimals":-1,"rounding":"Nearest","show_date":true,"date":"")"),
      tape(R"("name":"n","lines":)" + lines +
           R"(,"decimals":4294967296,"rounding":"Nearest","show_date":true,"date":"")"),
      tape(R"("name":"n","lines":)" + lines + R"(,"decimals":2.5,"rounding":"Nearest","show_date":true,"date":"")"),
      tape(R"("name":"n","lines":)" + lines + R"(,"decimals":2,"rounding":"Half","show_date":true,"date":"")"),
      tape(R"("name":"n","lines":)" + lines + R"(,"decimals":2,"rounding":"Nearest","show_date":1,"date":"")"),
      tape(R"("name":"n","lines":)" + lines + R"(,"decimals":2,"rounding":"Nearest","show_date":true)"),
      tape(R"("name":"n","lines":)" + lines + "," + good_tail + R"(,"date":"")"),        // date twice
  };
  for (const auto& text : refused) EXPECT_FALSE(calc::read_tape(text)) << text;
}

TEST(CalculatorTape, LoadedDecimalsAreLimited) {
  const auto load = [](const char* decimals) {
    return calc::read_tape(std::string(R"({"name":"","lines":[],"decimals":)") + decimals +
                           R"(,"rounding":"Down","show_date":true,"date":""})");
  };
  const auto big = load("4294967295");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->decimals, 6u);
  EXPECT_EQ(load("0")->decimals, 0u);
  EXPECT_EQ(load("6")->decimals, 6u);
  EXPECT_EQ(load("7")->decimals, 6u);
}

std::vector<double> amounts(const Calc& c) {
  std::vector<double> out;
  for (const auto& l : c.tape.lines) out.push_back(l.amount);
  return out;
}

TEST(CalculatorState, UndoRedoAndPushAfterTheSelection) {
  Calc c;
  c.push(Op::Add, "", 1);
  c.push(Op::Add, "", 2);
  c.push(Op::Add, "", 3);
  c.undo_step();
  c.undo_step();
  EXPECT_EQ(amounts(c), std::vector<double>{1});
  c.redo_step();
  EXPECT_EQ(amounts(c), (std::vector<double>{1, 2}));
  c.push(Op::Sub, "x", 4);
  EXPECT_TRUE(c.redo.empty());
  c.redo_step();  // nothing to redo
  EXPECT_EQ(amounts(c), (std::vector<double>{1, 2, 4}));

  // Entries continue below the selected line.
  c.selected = 0;
  c.push(Op::Add, "", 10);
  c.push(Op::Add, "", 11);
  EXPECT_EQ(amounts(c), (std::vector<double>{1, 10, 11, 2, 4}));
  EXPECT_EQ(c.selected, 2u);
  // A selection left past the end by an Undo appends and stays.
  c.selected = 4;
  c.undo_step();
  c.undo_step();
  c.undo_step();
  EXPECT_EQ(amounts(c), (std::vector<double>{1, 2}));
  EXPECT_EQ(c.selected, 4u);
  c.push(Op::Add, "", 5);
  EXPECT_EQ(amounts(c), (std::vector<double>{1, 2, 5}));
  EXPECT_EQ(c.selected, 4u);
}

TEST(CalculatorState, LineEditing) {
  Calc c;
  c.tape.name = "kept";
  c.add_line();
  EXPECT_EQ(c.tape.lines, (std::vector<CalcLine>{CalcLine{}}));
  EXPECT_EQ(c.selected, 0u);
  c.tape.lines[0].amount = 7;  // edited in the list: no undo step
  EXPECT_EQ(c.undo.size(), 1u);
  c.add_line();  // before the selected line
  EXPECT_EQ(amounts(c), (std::vector<double>{0, 7}));
  EXPECT_EQ(c.selected, 0u);
  c.selected = 9;  // clamped to the end
  c.add_line();
  EXPECT_EQ(amounts(c), (std::vector<double>{0, 7, 0}));
  EXPECT_EQ(c.selected, 2u);
  c.selected = 1;
  c.delete_line();
  EXPECT_EQ(amounts(c), (std::vector<double>{0, 0}));
  EXPECT_FALSE(c.selected);
  const std::size_t steps = c.undo.size();
  c.delete_line();  // nothing selected
  c.selected = 5;
  c.delete_line();  // past the end
  EXPECT_EQ(c.undo.size(), steps);
  EXPECT_EQ(c.tape.lines.size(), 2u);
  c.clear_tape();
  EXPECT_TRUE(c.tape.lines.empty());
  EXPECT_FALSE(c.selected);
  EXPECT_EQ(c.tape.name, "kept");
  c.undo_step();
  EXPECT_EQ(amounts(c), (std::vector<double>{0, 0}));
}

TEST(CalculatorState, KeypadBuildsTheEntry) {
  Calc c;
  struct Step {
    const char* key;
    const char* entry;
  };
  const Step steps[] = {
      {"\u232B", ""},  {"\u00B1", "-"},   {"\u00B1", ""},      {"1", "1"},        {"00", "100"},
      {".", "100."},   {"5", "100.5"},    {"\u00B1", "-100.5"}, {"\u232B", "-100."}, {"C", ""},
      {"9", "9"},      {"x", "9"},
  };
  for (const auto& s : steps) {
    c.entry_key(s.key);
    EXPECT_EQ(c.entry, s.entry) << s.key;
  }
  c.entry = "12\u20AC";
  c.entry_key("\u232B");  // a whole character, not a byte
  EXPECT_EQ(c.entry, "12");
  EXPECT_TRUE(c.tape.lines.empty());
}

TEST(CalculatorState, OperatorKeysEnterTheAmount) {
  Calc c;
  c.entry = "2";
  EXPECT_TRUE(c.enter(Op::Add));
  c.entry = " 3 ";
  EXPECT_TRUE(c.enter(Op::Mul));
  EXPECT_EQ(c.tape.lines, (std::vector<CalcLine>{{2, Op::Add, ""}, {3, Op::Mul, ""}}));
  EXPECT_EQ(Tape::summary(c.tape.lines).total, 6);
  EXPECT_TRUE(c.entry.empty());

  const std::size_t steps = c.undo.size();
  c.entry = "   ";
  EXPECT_TRUE(c.enter(Op::Sub));  // empty: nothing happens
  EXPECT_EQ(c.tape.lines.size(), 2u);
  for (const std::string& bad : {std::string("12 kg"), std::string(400, '9')}) {
    c.entry = bad;
    EXPECT_FALSE(c.enter(Op::Div)) << bad;
    EXPECT_EQ(c.entry, bad);
  }
  EXPECT_EQ(c.tape.lines.size(), 2u);
  EXPECT_EQ(c.undo.size(), steps);
}

TEST(CalculatorPicking, PickedNumbersGoBelowTheSelection) {
  Calc c;
  EXPECT_TRUE(calc::pick(c, 2, "1,234.50"));
  EXPECT_EQ(c.tape.lines, (std::vector<CalcLine>{{1234.5, Op::Add, "p. 3"}}));
  c.pick_op = Op::Sub;
  c.push(Op::Add, "", 1);
  c.selected = 0;
  EXPECT_TRUE(calc::pick(c, 0, "7"));
  EXPECT_TRUE(calc::pick(c, 9, "8"));
  EXPECT_EQ(c.tape.lines, (std::vector<CalcLine>{{1234.5, Op::Add, "p. 3"}, {7, Op::Sub, "p. 1"},
                                             {8, Op::Sub, "p. 10"}, {1, Op::Add, ""}}));
  EXPECT_EQ(c.selected, 2u);
  const auto before = c.tape.lines;
  EXPECT_FALSE(calc::pick(c, 0, "12 kg"));
  EXPECT_FALSE(calc::pick(c, 0, std::string(400, '9')));
  EXPECT_EQ(c.tape.lines, before);
}

TEST(CalculatorPicking, NumbersInSelectedText) {
  struct Case {
    const char* text;
    std::vector<double> numbers;
  };
  const Case cases[] = {
      {"Invoice A-100: total (1,234.50) due 2024.", {100, -1234.5, 2024}},
      {"net -5 and \u22127, gross 3-", {-5, -7, -3}},
      {"(12) 13) (14 $15 \u20AC16,50 17%", {-12, 13, 14, 15, 16.5, 17}},
      {"x-ray 1.234.567 1.5.", {1.5}},
      {"no numbers here, - . ( )", {}},
      {"\u00E9-4 is a word and a number", {4}},
      {"line\n-9", {-9}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(calc::numbers_in_text(c.text), c.numbers) << c.text;
}

TEST(CalculatorPicking, TapeBoxFitsTheCourierText) {
  // 7 lines, the longest of 20 characters (a no-break space counts once).
  const std::string printed = "Twenty characters ab\nx\n" + nbsp(4) + "1.00 +\ny\nz\nw\nv";
  const auto box = calc::tape_box(printed);
  EXPECT_DOUBLE_EQ(box.width, 122);
  EXPECT_NEAR(box.height, 84.45, 1e-9);
  const auto r = calc::new_tape_rect(612, 792, box);
  EXPECT_DOUBLE_EQ(r[0], 612 - 24 - 122);
  EXPECT_NEAR(r[1], 792 - 24 - 84.45, 1e-9);
  EXPECT_DOUBLE_EQ(r[2], 588);
  EXPECT_DOUBLE_EQ(r[3], 768);
  const auto moved = calc::updated_tape_rect(100, 500, box);
  EXPECT_DOUBLE_EQ(moved[0], 100);
  EXPECT_NEAR(moved[1], 500 - 84.45, 1e-9);
  EXPECT_DOUBLE_EQ(moved[2], 222);
  EXPECT_DOUBLE_EQ(moved[3], 500);
  EXPECT_NEAR(calc::tape_box("").height, 1 * 10.35 + 12, 1e-9);
  // The Travel tape: 8 lines, the longest "Count 3  Average 45.17" of 22 characters.
  const auto travel_box = calc::tape_box(Tape::text(travel()));
  EXPECT_NEAR(travel_box.width, 22 * 5.4 + 14, 1e-9);
  EXPECT_NEAR(travel_box.height, 8 * 10.35 + 12, 1e-9);
}

}  // namespace
