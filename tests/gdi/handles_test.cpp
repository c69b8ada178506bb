/*
 * Checks that a device context can be made from handle 0.
 */
#include "platform/diagnostics.h"
#include "platform/gdi.h"

#include <gtest/gtest.h>

TEST(Smoke, Builds) { EXPECT_NE(CreateCompatibleDC(0), 0u); }
