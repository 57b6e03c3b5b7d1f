#include <gtest/gtest.h>
TEST(Cmd, Placeholder) {}
