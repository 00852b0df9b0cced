/*
 * Checks that the application title constant is the program name followed by its version.
 */
#include "app/app_version.h"

#include <gtest/gtest.h>

#include <string>

TEST(AppVersion, TitleNamesProgramAndVersion)
{
    EXPECT_EQ(std::string(qsapp::kAppTitle), "Quendal Sarnolo 1.0.1.3");
}
