/*
 * Table-driven checks of _safe, which turns free text into a name of letters, digits and
 * underscores within a length limit, and _r, which rounds a double to a given number of decimals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor_link/scene/names.hpp"

using corvane_editor::_r;
using corvane_editor::_safe;

// Ends are trimmed of spaces and underscores before the cut, and an empty result becomes Mesh. A
// leading digit gets M_ counted inside the limit, so fifty sevens at 48 give M_ and 46 sevens.
TEST(Safe, Table) {
  struct Case {
    std::string in;
    int n;
    std::string out;
  } cases[] = {
      {"Chair 01", 48, "Chair_01"},
      {"  Table.002  ", 48, "Table_002"},
      {"Cube.001", 64, "Cube_001"},
      {"", 48, "Mesh"},
      {"___", 48, "Mesh"},
      {"!!!", 48, "Mesh"},
      {"3D Tree", 48, "M_3D_Tree"},
      {"\xC3\x96lfass", 48, "lfass"},             // one accented letter, one underscore, stripped
      {"a\xC3\xA9" "b", 48, "a_b"},               // two bytes, one code point, one underscore
      {"a\xF0\x9F\x98\x80" "b", 48, "a_b"},       // four-byte code point
      {std::string(60, 'x'), 48, std::string(48, 'x')},
      {std::string(50, '7'), 48, "M_" + std::string(46, '7')},
      {"ab cd", 3, "ab_"},                        // the cut may leave an underscore
      {"a__b", 48, "a__b"},                       // runs are not merged
  };
  for (auto& c : cases) EXPECT_EQ(_safe(c.in, c.n), c.out) << c.in;
  EXPECT_EQ(_safe("Chair 01"), "Chair_01");
}

// Ties go to the even digit, as 0.0625 to 0.062 and 2.5 to 2, while 2.675 gives 2.67 because its
// double lies just below the half.
TEST(Round, Table) {
  struct Case {
    double v;
    int n;
    double out;
  } cases[] = {
      {1.23456, 3, 1.235}, {5, 3, 5.0},         {0.0625, 3, 0.062}, {0.1875, 3, 0.188},
      {2.675, 2, 2.67},    {-1.5, 0, -2.0},     {2.5, 0, 2.0},      {123456.789, 1, 123456.8},
      {1e300, 6, 1e300},   {-2.675, 2, -2.67},  {0.5, 0, 0.0},
  };
  for (auto& c : cases) EXPECT_EQ(_r(c.v, c.n), c.out) << c.v << " " << c.n;
  for (double z : {-0.0001, -0.0, -4e-7}) {
    double r = _r(z, z == -4e-7 ? 6 : 3);
    EXPECT_EQ(r, 0.0);
    EXPECT_FALSE(std::signbit(r)) << z;
  }
  EXPECT_TRUE(std::isnan(_r(NAN, 3)));
  EXPECT_EQ(_r(INFINITY, 3), INFINITY);
  EXPECT_EQ(_r(-INFINITY, 3), -INFINITY);
}
