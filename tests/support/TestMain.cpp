// The main of every test binary: GoogleTest, with the program's sleeps and timed waits at the
// test time scale.
#include <gtest/gtest.h>

#include "platform/kernel/Clock.h"
#include "tests/support/TimeScale.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    plat::SetTimeScale(orvela::test::TestTimeScale());
    return RUN_ALL_TESTS();
}
