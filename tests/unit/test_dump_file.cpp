/*
 * en_mgmt_DumpFile::open on paths that the command line cannot give (-f
 * takes at most 200 characters): a path of PATH_MAX bytes or more fails with
 * ENAMETOOLONG, as the kernel fails it, even when every component is short,
 * and nothing is made.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qirtcli_en_mgmt_dump_file.h"

namespace {

/* "./././...x", len bytes long. */
std::string dotsThen(size_t len)
{
    std::string path;
    while (path.size() + 2 < len) {
        path += "./";
    }
    path.resize(len - 1, '/');
    return path + "x";
}

class DumpFileLongPath : public ::testing::TestWithParam<size_t> {
  protected:
    void SetUp() override
    {
        char where[] = "/tmp/qirt-dump-unit-XXXXXX";
        ASSERT_NE(mkdtemp(where), nullptr);
        dir_ = where;
        ASSERT_EQ(getcwd(saved_, sizeof(saved_)) != nullptr, true);
        ASSERT_EQ(chdir(where), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(saved_), 0);
        unlink((dir_ + "/x").c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_;
    char saved_[PATH_MAX];
};

TEST_P(DumpFileLongPath, FailsAsTooLongAndMakesNothing)
{
    en_mgmt_DumpFile file;
    EXPECT_EQ(file.open(dotsThen(GetParam()).c_str()), ENAMETOOLONG);
    struct stat st;
    EXPECT_NE(stat((dir_ + "/x").c_str(), &st), 0);
}

/* PATH_MAX itself (with its NUL it does not fit), and far beyond what the walk's text holds. */
INSTANTIATE_TEST_SUITE_P(Lengths, DumpFileLongPath, ::testing::Values(size_t{PATH_MAX}, size_t{1} << 20));

TEST(DumpFilePath, OneByteShorterThanPathMaxIsMade)
{
    char where[] = "/tmp/qirt-dump-unit-XXXXXX";
    ASSERT_NE(mkdtemp(where), nullptr);
    const std::string path = std::string(where) + "/" + dotsThen(PATH_MAX - 1 - strlen(where) - 1);
    ASSERT_EQ(path.size(), size_t{PATH_MAX - 1});
    {
        en_mgmt_DumpFile file;
        EXPECT_EQ(file.open(path.c_str()), 0);
        EXPECT_EQ(file.close(), 0);
    }
    const std::string made = std::string(where) + "/x";
    struct stat st;
    EXPECT_EQ(stat(made.c_str(), &st), 0);
    unlink(made.c_str());
    rmdir(where);
}

} // namespace
