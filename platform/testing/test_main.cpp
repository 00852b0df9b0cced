// The main() of every test executable. A QApplication on the offscreen platform lets the
// tests draw, measure fonts, use the clipboard and create widgets with no display. A dialog
// that nobody answered (the offscreen responder gives the cancelling answer at once) fails the
// test that raised it.
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/sysutils.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    plat::SetUnansweredDialogHandler([](const plat::WideString& what) {
        ADD_FAILURE() << "a dialog waited for a person: " << plat::WideToUtf8(what);
    });
    const int result = RUN_ALL_TESTS();
    plat::SetUnansweredDialogHandler(nullptr);
    plat::FreeApplication();
    return result;
}
