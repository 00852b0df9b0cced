// PDF functions: sampled, exponential, stitching and calculator functions built from parsed
// objects, their defaults, the factory's refusals and the calculator's operators.
#include "pdf/images/functions.h"

#include "pdf/core/limits.h"
#include "pdf_objects_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using pdf::EPDFMathError;
using pdf::TPDFDoubleArray;
using pdf::TPDFFunction;

// Hands the inputs to Evaluate and returns the outputs it fills in, so each expectation can
// compare a whole output vector in one line.
std::vector<double> Eval(TPDFFunction& f, TPDFDoubleArray in)
{
    TPDFDoubleArray out;
    f.Evaluate(in, out);
    return out;
}

// ---- Type 0 ---------------------------------------------------------------------------------------

TEST(PDFFunctionType0, TakesTheNearestSampleAndClipsToDomain)
{
    // Two 8-bit samples, 0 and 255, decoded through Range [0 1], so the outputs are 0 and 1; the
    // input picks the nearer of the two grid points rather than interpolating.
    pdftest::ObjectStore store;
    auto f = TPDFFunction::CreateFunction(
        store.Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", std::string("\x00\xFF", 2)), {});
    ASSERT_NE(f, nullptr);
    // 0.4 maps to grid position 0.4, which rounds to point 0; 0.6 rounds to point 1. Inputs of 2
    // and -3 are first clipped to the Domain ends 1 and 0.
    EXPECT_EQ(Eval(*f, {0.4}), (std::vector<double>{0}));
    EXPECT_EQ(Eval(*f, {0.6}), (std::vector<double>{1}));
    EXPECT_EQ(Eval(*f, {2}), (std::vector<double>{1}));
    EXPECT_EQ(Eval(*f, {-3}), (std::vector<double>{0}));
}

TEST(PDFFunctionType0, ReadsSamplesOfAnyWidthMostSignificantBitFirst)
{
    // Each width is read from the bit stream starting at the most significant bit of the first
    // byte, and samples may straddle byte boundaries.
    pdftest::ObjectStore store;
    // One bit per sample: 0x40 holds samples 0 and 1.
    auto f1 = TPDFFunction::CreateFunction(
        store.Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 1 >>", "\x40"), {});
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(Eval(*f1, {0}), (std::vector<double>{0}));
    EXPECT_EQ(Eval(*f1, {1}), (std::vector<double>{1}));

    // Twelve bits: 0xABC, 0x123; the third grid point lies past the data and reads 0.
    auto f12 = TPDFFunction::CreateFunction(
        store.Stream("<< /FunctionType 0 /Domain [0 2] /Range [0 4095] /Decode [0 4095] /Size [3] /BitsPerSample 12 >>",
                     "\xAB\xC1\x23"),
        {});
    // With Decode [0 4095] matching the 12-bit maximum, each decoded value equals its raw sample,
    // so the expectations can be written as hex.
    ASSERT_NE(f12, nullptr);
    EXPECT_EQ(Eval(*f12, {0}), (std::vector<double>{0xABC}));
    EXPECT_EQ(Eval(*f12, {1}), (std::vector<double>{0x123}));
    EXPECT_EQ(Eval(*f12, {2}), (std::vector<double>{0}));

    // Sixteen bits, decoded into [-1 1].
    auto f16 = TPDFFunction::CreateFunction(
        store.Stream("<< /FunctionType 0 /Domain [0 1] /Range [-1 1] /Size [2] /BitsPerSample 16 >>",
                     std::string("\x00\x00\xFF\xFF", 4)),
        {});
    ASSERT_NE(f16, nullptr);
    // The raw values 0 and 65535 map through Range [-1 1], which stands in for Decode when none is
    // given, to exactly -1 and 1.
    EXPECT_DOUBLE_EQ(Eval(*f16, {0})[0], -1);
    EXPECT_DOUBLE_EQ(Eval(*f16, {1})[0], 1);
}

TEST(PDFFunctionType0, SeveralInputsAndOutputsWithEncodeAndDecode)
{
    pdftest::ObjectStore store;
    // A 2 x 3 grid of two samples each; the first input varies fastest. Sample pair of point
    // (i, j) = (10 (i + 2 j), 10 (i + 2 j) + 1).
    std::string samples;
    // j is the outer loop, so the first input i varies fastest in the byte order, matching the
    // layout the sampled function reads.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) {
            samples += static_cast<char>(10 * (i + 2 * j));
            samples += static_cast<char>(10 * (i + 2 * j) + 1);
        }
    // Decode [0 255 0 510] keeps the first output as the raw byte and doubles the second. For
    // example, point (1, 2) holds 50 and 51, which decode to 50 and 102.
    const std::string dict = "/FunctionType 0 /Domain [0 1 0 2] /Range [0 255 0 510] /Size [2 3] /BitsPerSample 8 ";
    // Without Encode the inputs map onto [0 Size-1]; without Decode the samples through Range.
    auto f = TPDFFunction::CreateFunction(store.Stream("<< " + dict + "/Decode [0 255 0 510] >>", samples), {});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->InputCount(), 2);
    EXPECT_EQ(f->OutputCount(), 2);
    // Point (0, 0) holds bytes 0 and 1, which decode to 0 and 1 * 2 = 2.
    EXPECT_EQ(Eval(*f, {0, 0}), (std::vector<double>{0, 2}));
    EXPECT_EQ(Eval(*f, {1, 2}), (std::vector<double>{50, 102}));
    // Domain [0 1] maps onto [0 1] and Domain [0 2] onto [0 2], so 0.2 rounds to 0 and 1.4 rounds
    // to 1. Point (0, 1) holds 20 and 21, giving 20 and 42.
    EXPECT_EQ(Eval(*f, {0.2, 1.4}), (std::vector<double>{20, 42}));  // nearest point (0, 1)
    // The same samples without Decode give the same outputs, because Range has the same bounds as
    // the Decode above.
    auto noDecode = TPDFFunction::CreateFunction(store.Stream("<< " + dict + ">>", samples), {});
    EXPECT_EQ(Eval(*noDecode, {1, 2}), (std::vector<double>{50, 102}));

    // Encode [1 0 ...] runs the first input backwards.
    auto reversed = TPDFFunction::CreateFunction(store.Stream("<< " + dict + "/Encode [1 0 0 2] >>", samples), {});
    // With Encode [1 0], input 0 lands on grid index 1, so (0, 2) reads point (1, 2) and (1, 0)
    // reads point (0, 0).
    EXPECT_EQ(Eval(*reversed, {0, 2}), (std::vector<double>{50, 102}));
    EXPECT_EQ(Eval(*reversed, {1, 0}), (std::vector<double>{0, 2}));
    // Decoded values are clipped to Range.
    auto clipped = TPDFFunction::CreateFunction(
        store.Stream("<< /FunctionType 0 /Domain [0 1 0 2] /Range [0 10 0 510] /Decode [0 255 0 510] /Size [2 3] /BitsPerSample 8 >>", samples), {});
    // The first output decodes to 50, but Range [0 10] caps it at 10; the second output is within
    // its Range and stays 102.
    EXPECT_EQ(Eval(*clipped, {1, 2}), (std::vector<double>{10, 102}));
}

TEST(PDFFunctionType0, WithoutBitsPerSampleEvaluationRaises)
{
    // The factory still builds the function when BitsPerSample is absent; only evaluation reports
    // the problem, as a math error.
    pdftest::ObjectStore store;
    auto f = TPDFFunction::CreateFunction(
        store.Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] >>", std::string("\x00\xFF", 2)), {});
    ASSERT_NE(f, nullptr);
    TPDFDoubleArray out;
    EXPECT_THROW(f->Evaluate({0.5}, out), EPDFMathError);
}

TEST(PDFFunctionType0, SampleTablesThatCannotBeAddressedAreRefused)
{
    // Each dictionary below is refused: a zero Size, a Size with fewer entries than inputs, a
    // negative Size, and grids whose byte count or bit offsets cannot be represented.
    pdftest::ObjectStore store;
    const char* refused[] = {
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>",
        "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [-4] /BitsPerSample 8 >>",
        // 2^16 x 2^16 x 2^16 points of four 16-bit samples: far beyond the image-buffer limit
        // and beyond 64 bits of bit offsets.
        "<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [65536 65536 65536] /BitsPerSample 16 >>",
        "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [1e300 1e300] /BitsPerSample 8 >>",
    };
    // These are parsed dictionaries, not streams, so each refusal comes from the dictionary alone
    // before any sample data is read.
    for (const char* text : refused) EXPECT_EQ(TPDFFunction::CreateFunction(store.Parse(text), {}), nullptr) << text;

    // The limit in force decides: 16 x 16 one-byte samples need 256 bytes.
    const std::string dict = "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [16 16] /BitsPerSample 8 >>";
    // 16 * 16 points * 1 byte is 256 bytes, so a limit of 255 refuses the table and a limit of 256
    // accepts it.
    pdf::SetImageBufferLimit(255);
    EXPECT_EQ(TPDFFunction::CreateFunction(store.Parse(dict), {}), nullptr);
    pdf::SetImageBufferLimit(256);
    EXPECT_NE(TPDFFunction::CreateFunction(store.Parse(dict), {}), nullptr);
    // Passing -1 restores the default limit, so the limit set here does not carry into later
    // tests.
    pdf::SetImageBufferLimit(-1);
    EXPECT_EQ(pdf::ImageBufferLimit(), pdf::MaxImageBufferBytes);
}

// ---- Type 2 ---------------------------------------------------------------------------------------

TEST(PDFFunctionType2, InterpolatesWithoutClippingAndTakesOutputsFromC0)
{
    // Exponential function: out = C0 + x^N * (C1 - C0) for each output, and the output count
    // follows the length of C0.
    pdftest::ObjectStore store;
    auto f = TPDFFunction::CreateFunction(store.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] /N 1 >>"), {});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->OutputCount(), 3);
    EXPECT_EQ(Eval(*f, {0.25}), (std::vector<double>{0.25, 0, 0}));
    // x = 2 lies outside Domain [0 1] and is not clipped, so the result 2 extrapolates past C1.
    EXPECT_EQ(Eval(*f, {2}), (std::vector<double>{2, 0, 0}));

    // With C0 and C1 omitted, each case evaluates plain x^N. For example, N = 3 and x = -2 give
    // -8, and N = -1 and x = 4 give 0.25.
    struct Case {
        const char* N;
        double x, expected;
    } cases[] = {{"2", -2, 4}, {"3", -2, -8}, {"-1", 4, 0.25}, {"0.5", 0.25, 0.5}, {"0.5", 0, 0}, {"1000000000", 1, 1}};
    for (const Case& c : cases) {
        // Every case uses Domain [0 1], yet x = -2 and x = 4 still reach the power unclipped, as
        // the expected values show.
        auto p = TPDFFunction::CreateFunction(store.Parse(std::string("<< /FunctionType 2 /Domain [0 1] /N ") + c.N + " >>"), {});
        ASSERT_NE(p, nullptr);
        EXPECT_DOUBLE_EQ(Eval(*p, {c.x})[0], c.expected) << c.N << " " << c.x;
    }
    // A fractional power of a negative number is an arithmetic fault.
    auto root = TPDFFunction::CreateFunction(store.Parse("<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>"), {});
    TPDFDoubleArray out;
    EXPECT_THROW(root->Evaluate({-1}, out), EPDFMathError);
}

// ---- Type 3 ---------------------------------------------------------------------------------------

TEST(PDFFunctionType3, StitchesPiecesThroughEncode)
{
    pdftest::ObjectStore store;
    // Objects 10 and 11 are linear pieces running from 0 to 1 and from 10 to 20; the stitching
    // function reaches them through indirect references.
    store.Define(10, store.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"));
    store.Define(11, store.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >>"));
    auto f = TPDFFunction::CreateFunction(
        store.Parse("<< /FunctionType 3 /Domain [0 1] /Range [0 100] /Bounds [0.5] /Encode [0 1 1 0] /Functions [10 0 R 11 0 R] >>"), {});
    ASSERT_NE(f, nullptr);
    // 0.25 lies in the piece [0 0.5], which Encode [0 1] maps to 0.5; the first piece then returns
    // 0.5.
    EXPECT_DOUBLE_EQ(Eval(*f, {0.25})[0], 0.5);
    EXPECT_DOUBLE_EQ(Eval(*f, {0.5})[0], 1);    // a bound goes to the lower piece, at its Encode upper value
    // 0.75 lies in [0.5 1], which Encode [1 0] maps to 0.5, so the second piece gives 10 + 0.5 *
    // 10 = 15.
    EXPECT_DOUBLE_EQ(Eval(*f, {0.75})[0], 15);  // second piece, Encode [1 0]
    // 7 clips to 1, which the second piece's reversed Encode maps to 0, so the output is the
    // second piece's C0, 10.
    EXPECT_DOUBLE_EQ(Eval(*f, {7})[0], 10);     // clipped to the Domain

    // Without Range it has as many outputs as its first sub-function.
    auto noRange = TPDFFunction::CreateFunction(
        store.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] >>] >>"),
        {});
    ASSERT_NE(noRange, nullptr);
    EXPECT_EQ(noRange->OutputCount(), 3);
    EXPECT_EQ(Eval(*noRange, {0.5}), (std::vector<double>{0.5, 0.5, 0.5}));

    // A piece with no valid function leaves the outputs as they were.
    auto hole = TPDFFunction::CreateFunction(
        store.Parse("<< /FunctionType 3 /Domain [0 1] /Range [0 1] /Bounds [0.5] /Functions [<< /FunctionType 7 >> 10 0 R] >>"), {});
    // The first piece has an unknown FunctionType and no function is built for it, so evaluating
    // in that piece leaves the prefilled 42 unchanged.
    TPDFDoubleArray out{42};
    hole->Evaluate({0.2}, out);
    EXPECT_EQ(out, (std::vector<double>{42}));
    hole->Evaluate({0.9}, out);
    // With no Encode array, 0.9 maps from [0.5 1] to (0.9 - 0.5) / 0.5 = 0.8, and object 10
    // returns 0.8.
    EXPECT_DOUBLE_EQ(out[0], 0.8);  // second piece; its Encode pair is past the array: [0 1]
}

TEST(PDFFunctionType3, FunctionsThatContainThemselvesFailToBuild)
{
    pdftest::ObjectStore store;
    // Directly, through another function, and through a deep but finite chain.
    store.Define(5, store.Parse("<< /FunctionType 3 /Domain [0 1] /Functions [5 0 R] >>"));
    store.Define(6, store.Parse("<< /FunctionType 3 /Domain [0 1] /Functions [7 0 R] >>"));
    store.Define(7, store.Parse("<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] >>"));
    for (int n = 100; n < 200; ++n)
        store.Define(n, store.Parse("<< /FunctionType 3 /Domain [0 1] /Functions [" + std::to_string(n + 1) + " 0 R] >>"));
    EXPECT_EQ(TPDFFunction::CreateFunction(store.Numbered[5], {}), nullptr);
    EXPECT_EQ(TPDFFunction::CreateFunction(store.Numbered[6], {}), nullptr);
    // The chain from 100 is a hundred levels deep and is refused. The chain from 190 is ten levels
    // deep and still builds, even though its last reference resolves to nothing.
    EXPECT_EQ(TPDFFunction::CreateFunction(store.Numbered[100], {}), nullptr);
    EXPECT_NE(TPDFFunction::CreateFunction(store.Numbered[190], {}), nullptr);

    // A self-referring stream built directly fails as well (it cannot be evaluated either).
    pdf::TPDFType3Function direct(store.Numbered[5], {});
    // Constructing the stitching function directly does not fail; the self-reference leaves it
    // with no sub-functions.
    EXPECT_EQ(direct.FunctionCount(), 0);

    // Shared sub-functions: 4^20 paths through 20 levels; the build gives up early.
    for (int n = 300; n < 320; ++n) {
        const std::string r = std::to_string(n + 1) + " 0 R ";
        store.Define(n, store.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [0.2 0.4 0.6] /Functions [" + r + r + r + r + "] >>"));
    }
    store.Define(320, store.Parse("<< /FunctionType 2 /Domain [0 1] >>"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TPDFFunction::CreateFunction(store.Numbered[300], {}), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// ---- Type 4 ---------------------------------------------------------------------------------------

std::unique_ptr<TPDFFunction> Calculator(pdftest::ObjectStore& store, int inputs, int outputs, const std::string& program)
{
    // Every input gets Domain [-1000 1000] and every output Range [-1e9 1e9], wide enough that the
    // expected values below are not clipped.
    std::string domain, range;
    for (int i = 0; i < inputs; ++i) domain += "-1000 1000 ";
    for (int i = 0; i < outputs; ++i) range += "-1000000000 1000000000 ";
    return TPDFFunction::CreateFunction(
        store.Stream("<< /FunctionType 4 /Domain [" + domain + "] /Range [" + range + "] >>", program), {});
}

TEST(PDFFunctionType4, Operators)
{
    // Each case gives the inputs pushed before the program runs and the values expected back; the
    // output count also sets how many Range pairs Calculator writes.
    struct Case {
        const char* program;
        TPDFDoubleArray inputs;
        std::vector<double> outputs;
    } cases[] = {
        {"{ 2 copy mul 3 1 roll add }", {2, 3}, {6, 5}},
        {"{ 1 0 ge { 7 } { 8 } ifelse }", {}, {7}},
        {"{ 0 1 ge { 7 } { 8 } ifelse }", {}, {8}},
        {"{ 10 3 mod }", {}, {1}},
        {"{ -7 2 mod }", {}, {-1}},
        {"{ -7 2 idiv }", {}, {-3}},
        {"{ 1 1 atan }", {}, {45}},
        {"{ 0 -1 atan }", {}, {180}},
        {"{ -1 0 atan }", {}, {270}},
        {"{ 1 3 bitshift }", {}, {8}},
        {"{ 8 -3 bitshift }", {}, {1}},
        {"{ -8 -1 bitshift }", {}, {2147483644}},
        {"{ 1 40 bitshift }", {}, {0}},
        {"{ 5 1.5 add 2 sub 3 mul 2 div }", {}, {6.75}},
        {"{ 3 neg abs }", {}, {3}},
        {"{ -2.5 ceiling -2.5 floor }", {}, {-2, -3}},
        {"{ 2.5 round 3.5 cvi }", {}, {2, 4}},
        {"{ -2.7 truncate 1.5 cvr }", {}, {-2, 1.5}},
        {"{ 16 sqrt }", {}, {4}},
        {"{ 90 sin 180 cos }", {}, {1, -1}},
        {"{ 2 10 exp -2 3 exp }", {}, {1024, -8}},
        {"{ 4 0.5 exp }", {}, {2}},
        {"{ 1 ln 100 log }", {}, {0, 2}},
        {"{ 1 1 eq 1 2 ne 2 1 gt 1 1 ge 1 2 lt 2 2 le }", {}, {1, 1, 1, 1, 1, 1}},
        {"{ 1 2 eq 1 1 ne 1 2 gt 1 2 ge 2 1 lt 3 2 le }", {}, {0, 0, 0, 0, 0, 0}},
        {"{ 12 10 and 12 10 or 12 10 xor }", {}, {8, 14, 6}},
        {"{ true not false not }", {}, {-2, -1}},
        {"{ true false }", {}, {1, 0}},
        {"{ 1 { 5 } if }", {}, {5}},
        {"{ 0 { 5 } if }", {}, {0}},
        {"{ 1 { 1 { 3 } if } if }", {}, {3}},
        {"{ 1 2 pop }", {}, {1}},
        {"{ 1 2 exch }", {}, {2, 1}},
        {"{ 5 dup }", {}, {5, 5}},
        {"{ 1 2 3 1 index }", {}, {2}},
        {"{ 1 2 3 3 -1 roll }", {}, {2, 3, 1}},
        {"{ 1 2 3 3 1 roll }", {}, {3, 1, 2}},
        {"{ 1 2 3 2 copy }", {}, {1, 2, 3, 2, 3}},
        {"{ 1 foo 2 add }", {}, {3}},          // an unknown word is ignored
        {"{ 1 2 } add }", {}, {3}},            // text after the last brace is dropped
        {" { 1 2 add }", {7}, {7}},            // a leading blank keeps the brace: one unread procedure
        {"{ { 5 } { 6 } 1 if }", {}, {5}},     // "if" runs the first procedure met
        // Stack underflow: missing values read as 0.
        {"{ add }", {}, {0}},
        {"{ dup }", {}, {0, 0}},
        {"{ 4 exch }", {}, {4, 0}},
        {"{ 7 3 copy }", {}, {0, 7}},
        {"{ 7 3 index }", {}, {0}},
        {"{ 1 2 5 1 roll }", {}, {2, 1}},
        {"{ 1 2 -3 copy 2 0 roll }", {}, {1, 2}},
    };
    pdftest::ObjectStore store;
    for (const Case& c : cases) {
        // Calculator sizes Domain and Range from the case itself, so cases with no inputs still
        // produce as many outputs as they expect.
        auto f = Calculator(store, static_cast<int>(c.inputs.size()), static_cast<int>(c.outputs.size()), c.program);
        ASSERT_NE(f, nullptr) << c.program;
        std::vector<double> out = Eval(*f, c.inputs);
        // Comparing sizes first keeps the per-element check below from reading past the shorter
        // vector.
        ASSERT_EQ(out.size(), c.outputs.size()) << c.program;
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.outputs[i], 1e-12) << c.program << " output " << i;
    }
}

TEST(PDFFunctionType4, ArithmeticFaultsAndRunawayProgramsRaise)
{
    // Division or modulo by zero, square roots and logs outside their domains, a fractional power
    // of a negative number, and an oversized copy all throw EPDFMathError instead of returning a
    // value.
    pdftest::ObjectStore store;
    const char* faults[] = {"{ 1 0 div }", "{ 1 0 idiv }", "{ 1 0 mod }", "{ -1 sqrt }", "{ 0 ln }", "{ -1 log }",
                            "{ -8 0.5 exp }", "{ 1 100000000 copy }"};
    for (const char* program : faults) {
        auto f = Calculator(store, 0, 1, program);
        TPDFDoubleArray out;
        EXPECT_THROW(f->Evaluate({}, out), EPDFMathError) << program;
    }
    // More tokens than one evaluation may read; a stack that grows without end.
    std::string longProgram = "{ ";
    // 600000 repetitions of "1 pop" make 1,200,000 tokens, more than one evaluation is allowed to
    // read, although the stack never grows.
    for (int i = 0; i < 600000; ++i) longProgram += "1 pop ";
    auto tooLong = Calculator(store, 0, 1, longProgram + "}");
    TPDFDoubleArray out;
    EXPECT_THROW(tooLong->Evaluate({}, out), EPDFMathError);
    // The first copy takes the stack to 40001 values and the second to 80001, which exceeds what
    // the stack may hold.
    auto deep = Calculator(store, 0, 1, "{ 1 40000 copy 40000 copy }");
    EXPECT_THROW(deep->Evaluate({}, out), EPDFMathError);
}

TEST(PDFFunctionType4, EveryEvaluationStartsWithAnEmptyStack)
{
    pdftest::ObjectStore store;
    // Leaves a 1 below its output; a second run must not add it to the new input.
    auto f = Calculator(store, 1, 1, "{ add 1 exch }");
    EXPECT_EQ(Eval(*f, {5}), (std::vector<double>{5}));
    EXPECT_EQ(Eval(*f, {5}), (std::vector<double>{5}));
    // After two runs the stack still holds a single 1, which shows the first run's leftover was
    // cleared before the second run started.
    EXPECT_EQ(static_cast<pdf::TPDFType4Function&>(*f).Stack(), (std::vector<double>{1}));
}

// ---- Factory ----------------------------------------------------------------------------------------

TEST(PDFFunctionFactory, PicksTheKindByFunctionType)
{
    pdftest::ObjectStore store;
    // FunctionType may be an indirect reference; object 3 resolves to 2, so a type 2 function is
    // built.
    store.Define(3, store.Parse("2"));
    EXPECT_NE(dynamic_cast<pdf::TPDFType2Function*>(
                  TPDFFunction::CreateFunction(store.Parse("<< /FunctionType 3 0 R /Domain [0 1] >>"), {}).get()),
              nullptr);
    // A non-integer FunctionType of 2.4 still selects a type 2 function.
    EXPECT_NE(dynamic_cast<pdf::TPDFType2Function*>(
                  TPDFFunction::CreateFunction(store.Parse("<< /FunctionType 2.4 /Domain [0 1] >>"), {}).get()),
              nullptr);
    // Each of these gives no function: type 1, a missing type, a name as the type, an array
    // instead of a dictionary, and a bare number.
    const char* none[] = {"<< /FunctionType 1 /Domain [0 1] >>", "<< /Domain [0 1] >>", "<< /FunctionType /Two >>",
                          "[ /FunctionType 2 ]", "2"};
    for (const char* text : none) EXPECT_EQ(TPDFFunction::CreateFunction(store.Parse(text), {}), nullptr) << text;
    EXPECT_EQ(TPDFFunction::CreateFunction(nullptr, {}), nullptr);

    // A lookup callback, when given, resolves the references instead of the arena.
    pdftest::ObjectStore other;
    // Object 99 is never defined in store, so only the callback can resolve the reference, mapping
    // 99 to the number 2 parsed in the other store.
    pdf::TPDFObject* two = other.Parse("2");
    auto f = TPDFFunction::CreateFunction(store.Parse("<< /FunctionType 99 0 R /Domain [0 1] >>"), [&](const pdf::TPDFIndRef* r) {
        return r->ObjectRef() == 99 ? two : nullptr;
    });
    EXPECT_NE(f, nullptr);
}

}  // namespace
