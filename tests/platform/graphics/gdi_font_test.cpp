#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plat;

namespace {

// The 8-bit face name is Windows-1252 and need not be terminated inside its 32 bytes.
TEST(CreateFontIndirectA, FaceNameIsAnsiAndFieldsCarryOver) {
    struct Case {
        const char* face;  // nullptr: 32 unterminated 'x'
        const char16_t* expected;
    };
    const Case cases[] = {
        {"Arial", u"Arial"},
        {"Caf\xe9 \x80", u"Caf\u00e9 \u20ac"},
        {nullptr, u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    for (const Case& c : cases) {
        LOGFONTA a;
        a.lfHeight = -17;
        a.lfEscapement = 900;
        a.lfWeight = FW_BOLD;
        a.lfItalic = 1;
        a.lfQuality = NONANTIALIASED_QUALITY;
        if (c.face)
            std::memcpy(a.lfFaceName, c.face, std::strlen(c.face) + 1);
        else
            std::memset(a.lfFaceName, 'x', sizeof a.lfFaceName);
        HFONT font = CreateFontIndirectA(&a);
        ASSERT_NE(font, nullptr);
        LOGFONTW w;
        ASSERT_EQ(GetObject(font, sizeof w, &w), int(sizeof w));
        EXPECT_EQ(std::u16string(w.lfFaceName), std::u16string(c.expected));
        EXPECT_EQ(w.lfHeight, -17);
        EXPECT_EQ(w.lfEscapement, 900);
        EXPECT_EQ(w.lfWeight, FW_BOLD);
        EXPECT_EQ(w.lfItalic, 1);
        EXPECT_EQ(w.lfQuality, NONANTIALIASED_QUALITY);
        DeleteObject(font);
    }
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
}

}  // namespace
