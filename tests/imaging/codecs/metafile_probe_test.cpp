// The WMF and EMF probes on hand-made headers, short streams and a position kept.
#include "imaging/codecs/metafile_probe.h"

#include "platform/streams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace imaging;

// Appends the value's low byte and then its high byte; any bits above 16 are dropped.
void Le16(std::string& s, uint32_t v) { s += {char(v & 255), char(v >> 8 & 255)}; }
void Le32(std::string& s, uint32_t v)
{
    Le16(s, v & 0xFFFF);
    Le16(s, v >> 16);
}

// Builds the standard 18-byte WMF header, so `words` of 9 is its true size; the cases accept only
// type 1, a header of 9 words and zero parameters.
std::string WMFHeader(uint16_t type, uint16_t words, uint16_t parameters)
{
    std::string s;
    Le16(s, type);
    Le16(s, words);
    Le16(s, 0x300);
    Le32(s, 12);
    Le16(s, 0);
    Le32(s, 3);
    Le16(s, parameters);
    return s;
}

// Adds a 22-byte placeable header: the 4-byte key, then 18 filler bytes. With an 18-byte header
// behind it the whole is 40 bytes, so the 39-byte cut case loses the header's last byte.
std::string Placeable(const std::string& header)
{
    std::string s;
    Le32(s, 0x9AC6CDD7);
    s += std::string(18, '\x01');
    return s + header;
}

// Puts the record type, a record size of 88, 32 zero bytes, and the signature at offset 40. A size
// of 44 still holds the whole signature; 43 cuts its last byte.
std::string EMFHeader(uint32_t type, uint32_t signature, size_t size = 88)
{
    std::string s;
    Le32(s, type);
    Le32(s, 88);
    s += std::string(32, '\0');
    Le32(s, signature);
    s.resize(size, '\0');
    return s;
}

struct TCase {
    const char* name;
    std::string bytes;
    bool wmf, emf;
};

TEST(MetafileProbes, AnswerAndPutThePositionBack)
{
    const TCase cases[] = {
        {"plain WMF", WMFHeader(1, 9, 0), true, false},
        {"placeable WMF", Placeable(WMFHeader(1, 9, 0)), true, false},
        {"disk metafile, type 2", WMFHeader(2, 9, 0), false, false},
        {"header of 10 words", WMFHeader(1, 10, 0), false, false},
        {"parameters not 0", WMFHeader(1, 9, 1), false, false},
        {"placeable key, header cut short", Placeable(WMFHeader(1, 9, 0)).substr(0, 39), false, false},
        {"WMF header alone, no room for 20 bytes", WMFHeader(1, 9, 0), true, false},
        {"key without a placeable header behind it", Placeable("").substr(0, 10), false, false},
        {"EMF", EMFHeader(1, 0x464D4520), false, true},
        {"EMF of 44 bytes", EMFHeader(1, 0x464D4520, 44), false, true},
        {"EMF of 43 bytes", EMFHeader(1, 0x464D4520, 43), false, false},
        {"EMF record type 2", EMFHeader(2, 0x464D4520), false, false},
        {"EMF signature lower case", EMFHeader(1, 0x666D6520), false, false},
        {"empty", "", false, false},
    };
    for (const TCase& c : cases) {
        // The two leading bytes and the seek make each probe start mid-stream, so it must read
        // from the current position and restore exactly that position afterwards.
        plat::TStringStream stream("ab" + c.bytes);
        stream.Seek(2, plat::soBeginning);
        EXPECT_EQ(IsWMFStream(stream), c.wmf) << c.name;
        EXPECT_EQ(stream.Position(), 2) << c.name;
        EXPECT_EQ(IsEMFStream(stream), c.emf) << c.name;
        EXPECT_EQ(stream.Position(), 2) << c.name;
    }
}

}  // namespace
