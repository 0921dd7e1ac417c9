// The note of an export row whose split is not certain.
#include <gtest/gtest.h>

#include "commands/entry.h"

namespace commands {
namespace {

TEST(EntryNote, NamesBothQuantitiesAndWhy) {
  EXPECT_EQ(parse_entry("Bought.10.5.Wood.at.0.each(0gp).Balance:0").note,
            "ambiguous split: quantity 10 or 10.5; both give the unit price, took 10");
  EXPECT_EQ(parse_entry("Bought.3.5.Wood.at.7.each(10gp).Balance:-10").note,
            "ambiguous split: quantity 3 or 3.5; neither gives the unit price, took 3");
  EXPECT_EQ(parse_entry("Bought.3.5.Wood.at.7.each(10gp).Balance:-10", "Wood").note, "");
  EXPECT_EQ(parse_entry("Bought.1.5.Wood.at.0.666667.each(1gp).Balance:-1").note, "");
}

}  // namespace
}  // namespace commands
