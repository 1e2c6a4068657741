#include <gtest/gtest.h>
#include "kestav.h"
TEST(Smoke, Links) { int n = 0, p = 0; chkvars_(&n, &p, nullptr, nullptr); SUCCEED(); }
