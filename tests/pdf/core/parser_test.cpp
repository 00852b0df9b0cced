/*
 * Tests the object parser of TPDFStructure. ParseObjectAt returns the object and the number of
 * bytes read, and ParseObject returns only the object. Tables of inputs with the expected AsText
 * and byte count cover damaged input, which yields a null object or a partly filled container
 * rather than a null pointer. Other tests cover literal escapes, numbers that saturate or
 * overflow, array slot reservation, duplicate keys, the nesting limit, the objects an arena keeps
 * alive (LiveCount), and text that is written and parsed back. Each case uses a fresh arena, so
 * objects from earlier cases do not count.
 */
#include "pdf/core/structure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace pdf;

// A byte string of a literal, embedded NUL bytes included.
template <size_t N>
ByteString B(const char (&s)[N])
{
    // N - 1 drops only the literal's terminating NUL, so NUL bytes inside the literal stay in the
    // string.
    return ByteString(s, N - 1);
}

struct ParseCase {
    const char* Input;
    // Consumed is 0 when no object could be read, as for "truex" or "+5".
    const char* Text;  // AsText of the result
    int64_t Consumed;
};

TEST(PDFParser, CasesTable)
{
    // Worked readings from the table: a duplicate key keeps the last value ("/A 2"). "12 0" reads
    // only "12", 2 bytes, because a second number counts only when R follows. "1 0 Rx" still reads
    // a reference (5 bytes), while "truex" reads nothing. "<123>" pads its odd digit with 0.
    // "/A#4" keeps the incomplete escape as a literal '#', which is written as #23. "[1 2 ) 3]"
    // stops at the ")" after 5 bytes, holding 1 and 2.
    const ParseCase cases[] = {
        // Dictionaries
        {"<< /A 1 /B [1 2 3] /C (x) >>", "<<\n/A 1\n/B [ 1 2 3 ]\n/C (x)\n>>\n", 28},
        {"<</A 1>>", "<<\n/A 1\n>>\n", 8},
        {"<< /A >>", "<<\n>>\n", 8},
        {"<< /A 1 /A 2 >>", "<<\n/A 2\n>>\n", 15},
        {"<<>>", "<<\n>>\n", 4},
        {"<< /A 1", "<<\n/A 1\n>>\n", 7},                 // missing ">>" tolerated
        {"<< 1 2 >>", "<<\n>>\n", 6},                      // a key that is not a name ends it
        {"<< /A (open >>", "<<\n>>\n", 6},                 // a value that fails ends it
        {"<</Length 5>>stream\nhello", "<<\n/Length 5\n>>\n", 13},  // stops before "stream"
        // Arrays
        {"[1 2", "[ 1 2 ]", 4},
        {"[", "null", 0},
        {"[]", "[ ]", 2},
        {"[1 % note\n2]", "[ 1 2 ]", 12},
        {"[[1 [2]] << /K [3 0 R] >>]", "[ [ 1 [ 2 ] ] <<\n/K [ 3 0 R ]\n>>\n]", 26},
        {"[1 2 ) 3]", "[ 1 2 ]", 5},
        // Keywords
        {"true", "true", 4},
        {"false]", "false", 5},
        {"null", "null", 4},
        {"truex", "null", 0},
        {"nullx", "null", 0},
        // Numbers and references
        {"12 0 R", "12 0 R", 6},
        {"12 0", "12", 2},
        {"12 0 obj", "12", 2},
        {"3.5 0 R", "3.5", 3},
        {"-.5", "-0.5", 3},
        {"5.", "5", 2},
        {".", "0", 1},
        {"-", "0", 1},
        {"1234567890", "1234567890", 10},
        {"-1 0 R", "-1 0 R", 6},
        {"1 0 Rx", "1 0 R", 5},
        {"1 -0 R", "1", 1},                                // the generation must start with a digit
        {"1.5.5", "1.5", 3},
        {"0.1234567891", "0.1235", 12},
        {"+5", "null", 0},
        {"  \r\n 7 ", "7", 6},
        {"% comment\n42", "42", 12},
        // Strings
        {"(ab", "null", 0},
        {"<48 65 6c6C 6f>", "<48656C6C6F>", 15},
        {"<123>", "<1230>", 5},
        {"<>", "<>", 2},
        {"<4G1 x>", "<41>", 7},
        {"<48", "<40>", 3},                                // no ">": the last byte is not content
        // Names
        {"/A#42C", "/ABC", 6},
        {"/A#4", "/A#234", 4},
        {"/Name/Next", "/Name", 5},
        {"/ 1", "/", 1},
        {"/", "null", 0},
        // Other
        {"", "null", 0},
        {">>", "null", 0},
        {"{1}", "null", 0},
        {"R", "null", 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.Input);
        TPDFStructure arena;
        // Starting at -1 shows that ParseObjectAt always writes the count, 0 included.
        int64_t consumed = -1;
        TPDFObject* o = arena.ParseObjectAt(c.Input, consumed);
        // Every input here, the empty one included, yields an object; failure is a null object,
        // never a null pointer.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->AsText(), c.Text);
        EXPECT_EQ(consumed, c.Consumed);
    }
}

TEST(PDFParser, LiteralStringEscapes)
{
    struct Case {
        std::string Input;
        std::string Value;
    };
    // Octal escapes take up to three digits, so "\0053" is byte 5 followed by '3'. "\777" is
    // 7*64+7*8+7 = 511, which wraps to 255. An unknown escape such as "\q" keeps its backslash. CR
    // and CRLF inside the string become LF, and a backslash before a line end removes the line
    // end.
    const Case cases[] = {
        {"(a(b)c)", "a(b)c"},
        {"(a\\)b)", "a)b"},
        {"(\\101)", "A"},
        {"(\\0053)", std::string("\x05", 1) + "3"},
        {"(\\q)", "\\q"},
        {"(\\9)", "\t"},                                   // 8 and 9 weighted as octal digits
        {"(\\777)", "\xFF"},                               // modulo 256
        {"(\\0)", std::string(1, '\0')},
        {"(a\r\nb)", "a\nb"},
        {"(a\rb)", "a\nb"},
        {"(a\\\nb)", "ab"},                                // line continuation
        {"(a\\\r\nb)", "ab"},
        {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
        {"(\\(\\)\\\\)", "()\\"},
        {"(\\)", "\\"},                                    // a backslash just before the end stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        TPDFStructure arena;
        const auto* s = PDFCast<TPDFString>(arena.ParseObject(c.Input));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetValue(), c.Value);
        EXPECT_EQ(s->Notation(), PDFStringLiteral);
    }
}

TEST(PDFParser, HexStringsAndNames)
{
    TPDFStructure arena;
    // Hex digits may be mixed case and separated by spaces.
    const auto* hex = PDFCast<TPDFString>(arena.ParseObject("<48 65 6c6C 6f>"));
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(hex->GetValue(), "Hello");
    EXPECT_EQ(hex->Notation(), PDFStringHex);

    // #20 gives a space, #23 gives '#' and #2f gives '/', so the name reads "A B#C/".
    const auto* name = PDFCast<TPDFName>(arena.ParseObject("/A#20B#23C#2f"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetValue(), "A B#C/");
    EXPECT_FALSE(name->Shared());
}

TEST(PDFParser, ReferencesAndNumbers)
{
    TPDFStructure arena;
    const auto* ref = PDFCast<TPDFIndRef>(arena.ParseObject("12 3 R"));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->ObjectRef(), 12);
    EXPECT_EQ(ref->GenerationRef(), 3);

    // Object numbers beyond 32 bits saturate instead of wrapping onto a real object.
    const auto* big = PDFCast<TPDFIndRef>(arena.ParseObject("4294967297 0 R"));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->ObjectRef(), INT32_MAX);

    // 12345678901234 is exact as a double, while the 23-digit value overflows and is read as 0.
    const auto* n = PDFCast<TPDFNumeric>(arena.ParseObject("12345678901234"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetValue(), 12345678901234.0);
    const auto* overflow = PDFCast<TPDFNumeric>(arena.ParseObject("99999999999999999999999"));
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(overflow->GetValue(), 0.0);
    const auto* neg = PDFCast<TPDFNumeric>(arena.ParseObject("-0.25"));
    ASSERT_NE(neg, nullptr);
    EXPECT_EQ(neg->GetValue(), -0.25);
}

TEST(PDFParser, ArraysOfReferencesAreSizedOnce)
{
    TPDFStructure arena;
    // The inner array ends with SpareCount 0: the slot reserved for the next reference is filled,
    // so no unused capacity remains.
    auto* outer = PDFCast<TPDFArray>(arena.ParseObject("[1 0 R [2 0 R 3 0 R] 4 0 R 5 0 R]"));
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->GetCount(), 4);
    auto* inner = PDFCast<TPDFArray>(outer->GetItem(1));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetCount(), 2);
    EXPECT_EQ(inner->SpareCount(), 0);  // one slot reserved for "3 0 R", then filled
    EXPECT_EQ(PDFCast<TPDFIndRef>(outer->GetItem(3))->ObjectRef(), 5);

    // A thousand references in one array also leave no spare slots.
    ByteString kids = "[";
    for (int i = 1; i <= 1000; ++i) kids += std::to_string(i) + " 0 R ";
    kids += "]";
    auto* big = PDFCast<TPDFArray>(arena.ParseObject(kids));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetCount(), 1000);
    EXPECT_EQ(big->SpareCount(), 0);
    EXPECT_EQ(PDFCast<TPDFIndRef>(big->GetItem(999))->ObjectRef(), 1000);
}

TEST(PDFParser, LargeDictionaryKeepsLastValueInPlace)
{
    // 100 keys, then three of them given again. The count stays 100, and each repeated key keeps
    // its first index but takes its last value (k5 becomes 500, still at index 5).
    ByteString text = "<<";
    for (int i = 0; i < 100; ++i) text += " /k" + std::to_string(i) + " " + std::to_string(i);
    text += " /k5 500 /k40 400 /k0 7 >>";
    TPDFStructure arena;
    auto* d = PDFCast<TPDFDictionary>(arena.ParseObject(text));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCount(), 100);
    EXPECT_EQ(d->IndexOfKey("k5"), 5);
    EXPECT_EQ(d->GetInteger("k5", -1), 500);
    EXPECT_EQ(d->IndexOfKey("k40"), 40);
    EXPECT_EQ(d->GetInteger("k40", -1), 400);
    EXPECT_EQ(d->GetInteger("k0", -1), 7);
    EXPECT_EQ(d->GetInteger("k99", -1), 99);
}

// Nesting past the limit becomes one null object, and parsing goes on after it.
TEST(PDFParser, NestingDepthLimit)
{
    // Exactly limit levels parse completely: the chain of single-item arrays is limit - 1 steps
    // deep and ends in an array holding a numeric.
    const int limit = PDFMaxNestingDepth;
    {
        TPDFStructure arena;
        const ByteString text = ByteString(limit, '[') + "1" + ByteString(limit, ']');
        int64_t consumed = 0;
        TPDFObject* o = arena.ParseObjectAt(text, consumed);
        EXPECT_EQ(consumed, static_cast<int64_t>(text.size()));
        for (int i = 1; i < limit; ++i) {
            auto* a = PDFCast<TPDFArray>(o);
            ASSERT_NE(a, nullptr);
            o = a->GetItem(0);
        }
        auto* innermost = PDFCast<TPDFArray>(o);
        ASSERT_NE(innermost, nullptr);
        EXPECT_NE(PDFCast<TPDFNumeric>(innermost->GetItem(0)), nullptr);
    }
    {
        // One level too deep, with a string holding a bracket and a dictionary inside, and an
        // element after it.
        TPDFStructure arena;
        // The text is limit + 1 levels deep. The innermost array becomes one null item, and its
        // contents are skipped without being misled by the ")" inside the string or by the nested
        // dictionary. The 7 after it is still read.
        const ByteString text =
            ByteString(limit, '[') + "[1 (])) <</A [2]>> <41>] 7" + ByteString(limit, ']') + " /Next";
        int64_t consumed = 0;
        TPDFObject* o = arena.ParseObjectAt(text, consumed);
        // The 6 unread bytes are " /Next", which follows the outermost array.
        EXPECT_EQ(consumed, static_cast<int64_t>(text.size()) - 6);
        for (int i = 1; i < limit; ++i) o = PDFCast<TPDFArray>(o)->GetItem(0);
        auto* deepest = PDFCast<TPDFArray>(o);
        ASSERT_NE(deepest, nullptr);
        ASSERT_EQ(deepest->GetCount(), 2);
        EXPECT_NE(PDFCast<TPDFNull>(deepest->GetItem(0)), nullptr);
        EXPECT_EQ(PDFCast<TPDFNumeric>(deepest->GetItem(1))->GetValue(), 7.0);
    }
    {
        // Hostile input: far deeper than the limit, unterminated, dictionaries and arrays.
        TPDFStructure arena;
        ByteString text;
        // The parse must still return the outer dictionary, and the arena must stay below 2 *
        // limit + 10 live objects. So levels past the limit add no objects, even though the input
        // is never closed.
        for (int i = 0; i < 50000; ++i) text += (i % 2) ? "[" : "<</K ";
        TPDFObject* o = arena.ParseObject(text);
        EXPECT_NE(PDFCast<TPDFDictionary>(o), nullptr);
        EXPECT_LT(arena.LiveCount(), 2 * limit + 10);
    }
}

// An unterminated string deep inside containers is scanned once, not once per level.
TEST(PDFParser, UnterminatedStringInNestedContainers)
{
    TPDFStructure arena;
    // 400 open brackets, then a 20000-byte string with no closing parenthesis.
    const ByteString text = ByteString(400, '[') + "(" + ByteString(20000, 'x');
    auto* a = PDFCast<TPDFArray>(arena.ParseObject(text));
    ASSERT_NE(a, nullptr);
    // Each level retries at the "(": it ends every array, and the outermost holds the next one.
    ASSERT_EQ(a->GetCount(), 1);
}

TEST(PDFParser, ObjectsOfAnIncompleteParseStayRegistered)
{
    TPDFStructure arena;
    // Every object made before the unterminated string stays in the arena, seven in all, although
    // the whole parse is incomplete.
    arena.ParseObject("<< /A 1 /B [2 3 (open");
    // dictionary, /A, 1, /B, array, 2, 3
    EXPECT_EQ(arena.LiveCount(), 7);
}

// Objects written as text parse back to the same text.
TEST(PDFParser, WriteAndParseBack)
{
    TPDFStructure arena;
    TPDFDictionary* d = arena.NewDictionary();
    d->SetValue("Type", arena.NewCommonName("Page"));
    // The name holds '/', '#', control bytes, 0xFF, a space and parentheses, all of which must
    // survive being written and parsed again.
    const ByteString oddName = B("a/b#c\x01\xff (x)");
    // The literal holds parentheses, a backslash, CR, LF, tab, backspace, form feed, 0x80 and a
    // NUL.
    const ByteString literal = B("x(y)\\z\r\n\t\b\f\x80\x00" "end");
    const ByteString binary = B("\x00\x0a\xff");
    d->SetValue("Odd Name", arena.NewName(oddName));
    d->SetValue("Lit", arena.NewString(literal, PDFStringLiteral));
    d->SetValue("Hex", arena.NewString(binary, PDFStringHex));
    // The real array includes 123.4568, which already has four decimals, so its text reads back
    // the same.
    d->SetValue("Num", arena.NewRealArray(std::vector<double>{1.5, -0.05, 2, 123.4568, 0}));
    d->SetValue("Ref", arena.NewIndRef(12, 3));
    d->SetValue("Flags", arena.NewArrayFromObjects(std::vector<TPDFObject*>{arena.NewBoolean(true), arena.NewBoolean(false), arena.NewNull()}));
    TPDFDictionary* inner = arena.NewDictionary();
    inner->SetValue("Kids", arena.NewIntegerArray(std::vector<int32_t>(40, 123)));
    d->SetValue("Inner", inner);

    const ByteString text = d->AsText();
    TPDFStructure other;
    int64_t consumed = 0;
    auto* parsed = PDFCast<TPDFDictionary>(other.ParseObjectAt(text, consumed));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(consumed, static_cast<int64_t>(text.size()) - 1);  // the final LF is not read
    EXPECT_EQ(parsed->AsText(), text);
    EXPECT_EQ(PDFCast<TPDFName>(parsed->GetValue("Odd Name", false))->GetValue(), oddName);
    EXPECT_EQ(PDFCast<TPDFString>(parsed->GetValue("Lit", false))->GetValue(), literal);
    EXPECT_EQ(PDFCast<TPDFString>(parsed->GetValue("Hex", false))->GetValue(), binary);
}

}  // namespace

namespace {

// Inputs the fuzzer found: what is written parses back to the same text.
TEST(PDFParser, WrittenTextIsStable)
{
    // Each input is parsed, written, parsed again from that text with a LF appended, and written
    // again. The two texts must match, so a second pass changes nothing.
    const char* inputs[] = {
        "[[-----------------------[<< ----------888888888888888'88888888888------------21C ----------<<-------",
        "[123456789012.33333 -999999999999.99999 0.00005 -0.00015 922337203685.4775 112589990684.2624]",
        "/(A#21",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        pdf::TPDFStructure a;
        const pdf::ByteString once = a.ParseObject(input)->AsText();
        pdf::TPDFStructure b;
        EXPECT_EQ(b.ParseObject(once + "\n")->AsText(), once);
    }
}

}  // namespace
