#include <gtest/gtest.h>

#include "TemporaryHome.h"

// The DSP layer's tests need no message loop: only the temporary home.
int main (int argc, char** argv)
{
    TemporaryHome home;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
