// A frame from its can-utils text, for the tests' fixtures.
#pragma once

#include <gtest/gtest.h>

#include "tools/hmihost/bus/can_frame_text.h"

inline hmihost::CanFrame F(const char *text) {
    hmihost::CanFrame f;
    std::string err;
    EXPECT_TRUE(hmihost::ParseFrame(text, f, err)) << text << ": " << err;
    return f;
}
