/*
 * Points the trace at a file in a temporary directory and checks that it holds exactly the lines
 * traced while that target was set.
 */
#include "platform/kernel/Trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "TempDir.h"

namespace {

TEST(TraceTest, SilentByDefaultAndAppendsToTheNamedFile)
{
    TempDir dir;
    const std::string file = dir.Path() + "/trace.txt";

    plat::SetTraceTarget(nullptr);
    plat::Trace("Rec reply sync  Error \n");

    plat::SetTraceTarget(file.c_str());
    plat::Trace("Receive init sync Faile %d!! \n", 104);
    plat::Trace("%s", "Connect Fail \n");
    plat::SetTraceTarget("");
    plat::Trace("not written\n");

    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Receive init sync Faile 104!! \nConnect Fail \n");
    // The mask drops the file-type bits; what remains must be read and write for the owner alone.
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
