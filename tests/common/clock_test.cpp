/*
 * Checks that Manual clocks fix now() and time(), advance both together, restore the outer clock
 * when an inner one ends, and release real time.
 */
#include <gtest/gtest.h>

#include "common/clock.hpp"

TEST(Clock, ManualHoldsAndNests) {
  namespace c = corvane::clock;
  {
    c::Manual m(10.0, 100.0);
    EXPECT_EQ(c::now(), 10.0);
    m.advance(0.25);
    EXPECT_EQ(c::now(), 10.25);
    EXPECT_EQ(c::time(), 100.25);
    {
      c::Manual inner(1.0, 2.0);
      EXPECT_EQ(c::now(), 1.0);
    }
    EXPECT_EQ(c::now(), 10.25);
  }
  EXPECT_GT(c::time(), 1.6e9);
}
