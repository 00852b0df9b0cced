#include "platform/testing/test_main.h"

#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/sysutils.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

namespace plat::uitest {

int RunAllTests() { return RUN_ALL_TESTS(); }

int RunTestExecutable(int argc, char** argv, int (*runTests)())
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    plat::SetUnansweredDialogHandler([](const plat::WideString& what) {
        ADD_FAILURE() << "a dialog waited for a person: " << plat::WideToUtf8(what);
    });
    const int result = runTests ? runTests() : RunAllTests();
    plat::SetUnansweredDialogHandler(nullptr);
    plat::FreeApplication();
    return result;
}

}  // namespace plat::uitest
