/*
 * Builds and evaluates PDF functions of types 0, 2, 3 and 4 from a stream or a dictionary.
 * CreateFunction reads FunctionType and builds the matching object. A stitching function (type 3)
 * builds its sub-functions through CreateFunctionIn, and all of them share one build state that
 * catches cycles, too deep nesting and too many functions, and then fails the whole tree. The base
 * constructor reads Domain and Range, which give the input and output counts, and LoadData takes a
 * decoded prefix of the stream's data. Type 0 picks the nearest sample of a bit-packed table, type
 * 2 raises its input to a power between C0 and C1, type 3 chooses a sub-function by Bounds, and
 * type 4 tokenizes a calculator program once and runs it on a bounded stack for each evaluation.
 * Errors during evaluation throw EPDFMathError.
 */
#include "pdf/images/functions.h"

#include "pdf/core/limits.h"
#include "pdf/core/types.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace pdf {

// What one CreateFunction call carries down a tree of stitching functions: the sources of the
// functions being built (a source met again refers back to itself) and how many were built.
struct TPDFFunctionBuildState {
    // The sources and dictionaries of the type 3 functions now being built, that is, the ancestors
    // of the function being created. Count grows for each function that passes the type check
    // anywhere in the tree. Once Failed is set, every later CreateFunctionIn returns nil, and
    // CreateFunction throws the result away.
    std::vector<const TPDFObject*> Chain;
    int Count = 0;
    bool Failed = false;
};

// NaN gives 0, and values beyond the int32 range saturate. Anything else goes through nearbyint,
// which in the default rounding mode breaks ties to even: 2.5 gives 2, 3.5 gives 4, and -1e10
// gives INT32_MIN.
int32_t PDFRoundToInt32(double x)
{
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::nearbyint(x));
}

// Only an indirect reference is resolved, and only one level deep: through lookup when one is
// given, otherwise through the reference's own Resolve. Any other object comes back unchanged.
TPDFObject* PDFResolveObject(TPDFObject* object, const TPDFObjectLookup& lookup)
{
    const TPDFIndRef* ref = PDFCast<TPDFIndRef>(object);
    if (ref == nullptr) return object;
    return lookup ? lookup(ref) : ref->Resolve();
}

namespace {

// An index past the end gives the default, so short Domain, Encode or input arrays read as zeros
// instead of reading out of bounds.
double At(const TPDFDoubleArray& a, size_t i, double defaultValue = 0)
{
    return i < a.size() ? a[i] : defaultValue;
}

// Raised lo first, then lowered to hi (so hi wins when the pair is reversed).
double Clip(double x, double lo, double hi)
{
    // For example, Clip(5, 3, 1): 5 is not below 3, but it is above 1, so the result is 1. A NaN
    // fails both tests and comes back as NaN.
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    return x;
}

// x^n: repeated multiplication for an integral exponent (so a negative base works), otherwise
// exp(n ln x), with 0^n = 0.
double Power(double x, double n)
{
    // Square-and-multiply. For Power(-2, 3): with e=3, result becomes -2 and base 4; with e=1,
    // result becomes -8. A negative exponent takes the reciprocal, and n=0 gives 1 even for x=0.
    if (n == std::trunc(n) && std::fabs(n) <= 2147483647.0) {
        int64_t e = static_cast<int64_t>(std::fabs(n));
        double result = 1;
        double base = x;
        while (e > 0) {
            if (e & 1) result *= base;
            base *= base;
            e >>= 1;
        }
        return n < 0 ? 1 / result : result;
    }
    if (x == 0) return 0;
    if (x < 0 || std::isnan(x)) throw EPDFMathError("Invalid floating point operation");
    return std::exp(n * std::log(x));
}

}  // namespace

// ---- TPDFFunction -----------------------------------------------------------------------------

TPDFFunction::TPDFFunction(TPDFObject* source, TPDFObjectLookup lookup) : FLookup(std::move(lookup))
{
    // A stream keeps FStream so that LoadData can read its data; a plain dictionary has no data.
    if (TPDFStream* stream = PDFCast<TPDFStream>(source)) {
        FDictionary = stream->Dict();
        FStream = stream;
    } else {
        FDictionary = PDFCast<TPDFDictionary>(source);
    }
    // Each Domain pair is one input and each Range pair one output; an odd last number is dropped,
    // so a Domain of three numbers gives one input.
    if (FDictionary != nullptr) {
        FDomain = ReadNumberArray("Domain");
        FRange = ReadNumberArray("Range");
        FInputCount = static_cast<int32_t>(FDomain.size() / 2);
        FOutputCount = static_cast<int32_t>(FRange.size() / 2);
    }
}

// The data are reset first, so that a function without a stream ends with an empty view. The
// shared owner keeps the decoded bytes alive for as long as FData views them. The view can be
// shorter than need when the decoded data end first.
void TPDFFunction::LoadData(size_t need)
{
    FData = {};
    FDataOwner.reset();
    if (FStream == nullptr)
        return;
    TPDFStructure::TSharedBytes bytes = FStream->Arena().SharedDecodedPrefix(*FStream, need);
    FDataOwner = std::move(bytes.Owner);
    FData = bytes.View;
}

// A non-numeric item reads 0 instead of being dropped, so that the positions of the pairs stay
// aligned.
TPDFDoubleArray TPDFFunction::ReadNumberArray(std::string_view key) const
{
    TPDFDoubleArray result;
    if (FDictionary == nullptr) return result;
    const TPDFArray* array = PDFCast<TPDFArray>(Resolve(FDictionary->GetValue(key, false)));
    if (array == nullptr) return result;
    result.reserve(static_cast<size_t>(array->GetCount()));
    for (int32_t i = 0; i < array->GetCount(); ++i) {
        const TPDFNumeric* number = PDFCast<TPDFNumeric>(array->GetItem(i));
        result.push_back(number != nullptr ? number->GetValue() : 0.0);
    }
    return result;
}

double TPDFFunction::ReadNumber(std::string_view key, double defaultValue) const
{
    if (FDictionary == nullptr) return defaultValue;
    const TPDFNumeric* number = PDFCast<TPDFNumeric>(Resolve(FDictionary->GetValue(key, false)));
    return number != nullptr ? number->GetValue() : defaultValue;
}

// Rounded through PDFRoundToInt32: 8.0 gives 8, 7.5 gives 8, and NaN gives 0.
int32_t TPDFFunction::ReadInteger(std::string_view key, int32_t defaultValue) const
{
    if (FDictionary == nullptr) return defaultValue;
    const TPDFNumeric* number = PDFCast<TPDFNumeric>(Resolve(FDictionary->GetValue(key, false)));
    return number != nullptr ? PDFRoundToInt32(number->GetValue()) : defaultValue;
}

// Each top-level call starts with a fresh state. A failure anywhere in the tree discards the whole
// result, while an item that merely is not a function only becomes a nil entry.
std::unique_ptr<TPDFFunction> TPDFFunction::CreateFunction(TPDFObject* object, const TPDFObjectLookup& lookup)
{
    TPDFFunctionBuildState state;
    std::unique_ptr<TPDFFunction> result = CreateFunctionIn(object, lookup, state);
    if (state.Failed) result.reset();
    return result;
}

std::unique_ptr<TPDFFunction> TPDFFunction::CreateFunctionIn(TPDFObject* object, const TPDFObjectLookup& lookup,
                                                             TPDFFunctionBuildState& state)
{
    // Once the tree has failed, the remaining siblings are not built.
    if (state.Failed) return nullptr;
    TPDFDictionary* dict = nullptr;
    if (TPDFStream* stream = PDFCast<TPDFStream>(object))
        dict = stream->Dict();
    else
        dict = PDFCast<TPDFDictionary>(object);
    if (dict == nullptr) return nullptr;

    // FunctionType is resolved through lookup and rounded, so 2.4 counts as 2. A missing or
    // non-numeric type gives -1, which is no function.
    const TPDFNumeric* typeNumber = PDFCast<TPDFNumeric>(PDFResolveObject(dict->GetValue("FunctionType", false), lookup));
    const int32_t type = typeNumber != nullptr ? PDFRoundToInt32(typeNumber->GetValue()) : -1;
    if (type != 0 && type != 2 && type != 3 && type != 4) return nullptr;

    // A function that is its own ancestor, a tree too deep or too large: the whole tree fails.
    if (std::find(state.Chain.begin(), state.Chain.end(), object) != state.Chain.end() ||
        std::find(state.Chain.begin(), state.Chain.end(), dict) != state.Chain.end() ||
        static_cast<int>(state.Chain.size()) >= MaxNestingDepth || ++state.Count > MaxFunctionCount) {
        // Thanks to short-circuiting, Count is increased only when the cycle and depth tests pass.
        // It also counts type 0 functions that are rejected afterwards.
        state.Failed = true;
        return nullptr;
    }

    switch (type) {
    case 0: {
        // A type 0 function whose table fails the size checks becomes nil without failing the
        // tree.
        auto f = std::make_unique<TPDFType0Function>(object, lookup);
        if (!f->TableUsable()) return nullptr;
        return f;
    }
    case 2:
        return std::make_unique<TPDFType2Function>(object, lookup);
    case 3: {
        // Both the object and its dictionary are pushed, so that a cycle through either one is
        // caught. They are popped afterwards, so that siblings sharing one sub-function are not
        // mistaken for a cycle.
        state.Chain.push_back(object);
        state.Chain.push_back(dict);
        std::unique_ptr<TPDFFunction> f(new TPDFType3Function(object, lookup, state));
        state.Chain.pop_back();
        state.Chain.pop_back();
        return f;
    }
    default:
        // Reached only for type 4, because the earlier test let through no other type.
        return std::make_unique<TPDFType4Function>(object, lookup);
    }
}

// ---- Type 0 -------------------------------------------------------------------------------------

TPDFType0Function::TPDFType0Function(TPDFObject* source, TPDFObjectLookup lookup)
    : TPDFFunction(source, std::move(lookup))
{
    FSize = ReadNumberArray("Size");
    FBitsPerSample = ReadInteger("BitsPerSample", 0);
    FOrder = ReadInteger("Order", 1);
    FEncode = ReadNumberArray("Encode");
    // The default Encode is [0 Size_i-1] for each input; Size [5] gives [0 4]. A missing Size
    // entry reads 0 and gives [0 -1].
    if (FEncode.empty()) {
        for (int32_t i = 0; i < FInputCount; ++i) {
            FEncode.push_back(0);
            FEncode.push_back(At(FSize, static_cast<size_t>(i)) - 1);
        }
    }
    FDecode = ReadNumberArray("Decode");
    if (FDecode.empty()) FDecode = FRange;

    // The table is Size[0] x ... x Size[m-1] grid points of n samples each; its size is
    // checked in 64 bits before any offset into it is formed.
    if (static_cast<int64_t>(FSize.size()) < FInputCount) return;
    // The table limit in bits, taken from ImageBufferLimit, which is in bytes.
    const int64_t maxBits = ImageBufferLimit() * 8;
    // A depth outside 1..32 is checked as 1 so that the grid is still validated; Evaluate throws
    // for such a depth.
    const int64_t bits = FBitsPerSample >= 1 && FBitsPerSample <= 32 ? FBitsPerSample : 1;
    int64_t stride = std::max<int64_t>(FOutputCount, 1);
    // The stride starts at the number of outputs per grid point and is multiplied by each grid
    // size in turn. For 2 outputs, Size [3 4] and 8 bits, the strides are 2 and 6, and the table
    // holds 24 samples, which is 192 bits.
    if (stride * bits > maxBits) return;
    FGridSize.resize(static_cast<size_t>(FInputCount));
    FStride.resize(static_cast<size_t>(FInputCount));
    for (int32_t i = 0; i < FInputCount; ++i) {
        const double size = FSize[static_cast<size_t>(i)];
        // NaN fails the first test. A size of 0.5 rounds to 0 (ties to even) and is then rejected,
        // while 0.7 rounds to 1.
        if (!(size >= 0.5) || size > 2147483647.0) return;
        const int64_t grid = static_cast<int64_t>(std::nearbyint(size));
        if (grid < 1) return;
        FGridSize[static_cast<size_t>(i)] = grid;
        FStride[static_cast<size_t>(i)] = stride;
        // Tested by division so that the product stride * grid * bits can never overflow 64 bits.
        if (stride > maxBits / bits / grid) return;
        stride *= grid;
    }
    FTableUsable = true;
    // The samples of the whole grid and nothing after them (a sample past the data reads 0).
    if (FBitsPerSample >= 1 && FBitsPerSample <= 32)
        LoadData(static_cast<size_t>((stride * FBitsPerSample + 7) / 8));
}

void TPDFType0Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs)
{
    // The bit-depth test comes before the table test, so a bad depth always reports the division
    // error.
    if (FBitsPerSample < 1 || FBitsPerSample > 32) throw EPDFMathError("Floating point division by zero");
    if (!FTableUsable) throw EPDFMathError("Invalid floating point operation");

    int64_t index = 0;  // in samples; below the checked table size
    for (int32_t i = 0; i < FInputCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        // Each input is clipped to its Domain, mapped linearly onto Encode, clamped to 0..Size-1
        // and rounded to the nearest grid point. With Domain [0 1], Encode [0 4] and x 0.6: s=4,
        // e=4+(0.6-1)*4=2.4, which rounds to 2, so 2*stride is added. A zero-width Domain makes e
        // NaN, and NaN becomes grid point 0.
        const double d0 = At(FDomain, 2 * k), d1 = At(FDomain, 2 * k + 1);
        const double e0 = At(FEncode, 2 * k), e1 = At(FEncode, 2 * k + 1);
        const double x = Clip(At(inputs, k), d0, d1);
        const double s = (e1 - e0) / (d1 - d0);
        double e = e1 + (x - d1) * s;
        if (!(e > 0)) e = 0;  // also NaN
        const double last = static_cast<double>(FGridSize[k] - 1);
        if (e > last) e = last;
        // Each term is at most (grid-1)*stride, so the index stays inside the table checked by the
        // constructor.
        index += static_cast<int64_t>(std::nearbyint(e)) * FStride[k];
    }

    const int64_t bps = FBitsPerSample;
    const int64_t dataBits = static_cast<int64_t>(FData.size()) * 8;
    const auto* data = reinterpret_cast<const uint8_t*>(FData.data());
    // 2^bps - 1, for example 255 for 8 bits.
    const double maxSample = std::ldexp(1.0, FBitsPerSample) - 1;
    int64_t bit = index * bps;
    outputs.resize(static_cast<size_t>(FOutputCount));
    for (int32_t j = 0; j < FOutputCount; ++j) {
        uint64_t sample = 0;
        // When the bits are byte-aligned, whole bytes are read big-endian; otherwise the bits are
        // read one at a time, most significant first. A bit past the data reads 0 in both cases.
        if (bps % 8 == 0 && bit % 8 == 0) {
            for (int64_t b = 0; b < bps; b += 8) {
                const int64_t byte = (bit + b) / 8;
                sample = (sample << 8) | (byte * 8 < dataBits ? data[byte] : 0u);
            }
        } else {
            for (int64_t b = 0; b < bps; ++b) {
                const int64_t at = bit + b;
                const unsigned value = at < dataBits ? (data[at / 8] >> (7 - at % 8)) & 1u : 0u;
                sample = (sample << 1) | value;
            }
        }
        bit += bps;
        const size_t k = static_cast<size_t>(j);
        const double lo = At(FDecode, 2 * k), hi = At(FDecode, 2 * k + 1);
        const double t = (hi - lo) / maxSample;
        // Equal, up to rounding, to lo + sample*(hi-lo)/maxSample. With Decode [0 1] and 8 bits,
        // sample 128 gives about 0.502, which is then clipped to Range.
        const double y = hi - maxSample * t + t * static_cast<double>(sample);
        outputs[k] = Clip(y, At(FRange, 2 * k), At(FRange, 2 * k + 1));
    }
}

// ---- Type 2 -------------------------------------------------------------------------------------

TPDFType2Function::TPDFType2Function(TPDFObject* source, TPDFObjectLookup lookup)
    : TPDFFunction(source, std::move(lookup))
{
    // The defaults C0 [0], C1 [1] and N 1 make the function return its input.
    FC0 = ReadNumberArray("C0");
    if (FC0.empty()) FC0 = {0.0};
    FC1 = ReadNumberArray("C1");
    if (FC1.empty()) FC1 = {1.0};
    FN = ReadNumber("N", 1.0);
    // Without a Range, the output count is the length of C0.
    if (FOutputCount == 0) FOutputCount = static_cast<int32_t>(FC0.size());
}

void TPDFType2Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs)
{
    // Only the first input is used, and Power throws for a negative input with a non-integral N.
    // With C0 [0], C1 [1], N 2 and x 0.5, the output is 0.25. C1 entries past its end read 0.
    const double xn = Power(At(inputs, 0), FN);
    outputs.resize(static_cast<size_t>(FOutputCount));
    for (size_t i = 0; i < outputs.size(); ++i) {
        const double c0 = At(FC0, i);
        outputs[i] = c0 + xn * (At(FC1, i) - c0);
    }
}

// ---- Type 3 -------------------------------------------------------------------------------------

TPDFType3Function::TPDFType3Function(TPDFObject* source, TPDFObjectLookup lookup)
    : TPDFFunction(source, std::move(lookup))
{
    // A stand-alone stitching function gets its own state, seeded with itself as an ancestor. On
    // failure every sub-function is dropped, so Evaluate then leaves the outputs untouched.
    TPDFFunctionBuildState state;
    state.Chain.push_back(source);
    state.Chain.push_back(FDictionary);
    Build(state);
    if (state.Failed) FFunctions.clear();
}

// Built from CreateFunctionIn with the caller's state; the caller's CreateFunction deals with
// failure.
TPDFType3Function::TPDFType3Function(TPDFObject* source, TPDFObjectLookup lookup, TPDFFunctionBuildState& state)
    : TPDFFunction(source, std::move(lookup))
{
    Build(state);
}

void TPDFType3Function::Build(TPDFFunctionBuildState& state)
{
    FBounds = ReadNumberArray("Bounds");
    FEncode = ReadNumberArray("Encode");
    // The default Encode covers only the first piece; for later pieces Evaluate supplies [0 1].
    if (FEncode.empty()) FEncode = {0.0, 1.0};
    TPDFObject* functions = FDictionary != nullptr ? FDictionary->GetValue("Functions", false) : nullptr;
    if (const TPDFArray* list = PDFCast<TPDFArray>(Resolve(functions))) {
        // Nil entries for items that are not functions are kept, so that each index still lines up
        // with its Bounds.
        for (int32_t i = 0; i < list->GetCount() && !state.Failed; ++i)
            FFunctions.push_back(CreateFunctionIn(Resolve(list->GetItem(i)), FLookup, state));
    }
    // Range is optional for a stitching function: without it, it has as many outputs as its
    // first sub-function.
    if (FOutputCount == 0) {
        for (const auto& f : FFunctions) {
            if (f) {
                FOutputCount = f->OutputCount();
                break;
            }
        }
    }
}

TPDFFunction* TPDFType3Function::Function(int32_t index) const
{
    if (index < 0 || index >= FunctionCount()) return nullptr;
    return FFunctions[static_cast<size_t>(index)].get();
}

void TPDFType3Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs)
{
    // Piece i covers the span from the bound before it to its own bound, with Domain's ends on the
    // outside. A point on a bound goes to the lower piece, because both ends count and the first
    // match wins. With Domain [0 1], Bounds [0.5], Encode [0 1 1 0] and x 0.75: piece 1, mapped =
    // 1 + 0.25*(0-1)/0.5 = 0.5.
    const double d0 = At(FDomain, 0), d1 = At(FDomain, 1);
    const double x = Clip(At(inputs, 0), d0, d1);
    const size_t k = FFunctions.size();
    double lower = d0;
    for (size_t i = 0; i < k; ++i) {
        const double upper = i + 1 < k ? At(FBounds, i, d1) : d1;
        if (lower <= x && x <= upper) {
            TPDFFunction* f = FFunctions[i].get();
            // A nil sub-function, or an x that matches no piece (NaN), leaves the outputs as they
            // were.
            if (f == nullptr) return;
            // Encode pairs past the end of the array map the piece to [0 1], like the default.
            const bool havePair = 2 * i + 1 < FEncode.size();
            const double a = havePair ? FEncode[2 * i] : 0.0;
            const double b = havePair ? FEncode[2 * i + 1] : 1.0;
            // A piece of zero width maps to a, which avoids 0/0.
            const double mapped = upper == lower ? a : a + (x - lower) * (b - a) / (upper - lower);
            // The other inputs pass through unchanged; only the first is replaced. FSubInputs is
            // reused scratch.
            FSubInputs.assign(inputs.begin(), inputs.end());
            if (FSubInputs.empty()) FSubInputs.push_back(0);
            FSubInputs[0] = mapped;
            f->Evaluate(FSubInputs, outputs);
            return;
        }
        lower = upper;
    }
}

// ---- Type 4 -------------------------------------------------------------------------------------

namespace {

enum TokenKind : uint8_t { tkNumber, tkOperator, tkOpen, tkClose, tkUnknown };

enum CalcOp : uint8_t {
    opAdd, opSub, opMul, opDiv, opIdiv, opMod, opNeg, opAbs, opCeiling, opFloor, opRound, opCvi,
    opTruncate, opCvr, opSqrt, opSin, opCos, opAtan, opExp, opLn, opLog, opEq, opNe, opGt, opGe,
    opLt, opLe, opAnd, opOr, opXor, opNot, opBitshift, opTrue, opFalse, opIf, opIfelse, opPop,
    opExch, opDup, opCopy, opIndex, opRoll,
};

struct OperatorName {
    std::string_view Name;
    CalcOp Op;
};

constexpr OperatorName kOperators[] = {
    {"add", opAdd}, {"sub", opSub}, {"mul", opMul}, {"div", opDiv}, {"idiv", opIdiv}, {"mod", opMod},
    {"neg", opNeg}, {"abs", opAbs}, {"ceiling", opCeiling}, {"floor", opFloor}, {"round", opRound},
    {"cvi", opCvi}, {"truncate", opTruncate}, {"cvr", opCvr}, {"sqrt", opSqrt}, {"sin", opSin},
    {"cos", opCos}, {"atan", opAtan}, {"exp", opExp}, {"ln", opLn}, {"log", opLog}, {"eq", opEq},
    {"ne", opNe}, {"gt", opGt}, {"ge", opGe}, {"lt", opLt}, {"le", opLe}, {"and", opAnd},
    {"or", opOr}, {"xor", opXor}, {"not", opNot}, {"bitshift", opBitshift}, {"true", opTrue},
    {"false", opFalse}, {"if", opIf}, {"ifelse", opIfelse}, {"pop", opPop}, {"exch", opExch},
    {"dup", opDup}, {"copy", opCopy}, {"index", opIndex}, {"roll", opRoll},
};

// NUL counts as whitespace as well.
bool IsCalcSpace(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Braces are tokens of their own, and other runs are split at whitespace and braces. A word that
// starts with a lowercase letter is looked up as an operator, and an unknown name becomes
// tkUnknown, which evaluation skips. Anything else becomes a number through ByteStrToFloat. A word
// is never empty, because its first character is neither whitespace nor a brace.
std::vector<TPDFType4Function::Token> Tokenize(std::string_view text)
{
    std::vector<TPDFType4Function::Token> tokens;
    size_t p = 0;
    while (p < text.size()) {
        const char c = text[p];
        if (IsCalcSpace(c)) {
            ++p;
            continue;
        }
        if (c == '{' || c == '}') {
            tokens.push_back({c == '{' ? tkOpen : tkClose, 0, 0});
            ++p;
            continue;
        }
        size_t end = p;
        while (end < text.size() && !IsCalcSpace(text[end]) && text[end] != '{' && text[end] != '}') ++end;
        const std::string_view word = text.substr(p, end - p);
        p = end;
        if (word[0] < 'a' || word[0] > 'z') {
            tokens.push_back({tkNumber, 0, ByteStrToFloat(word)});
            continue;
        }
        TPDFType4Function::Token token{tkUnknown, 0, 0};
        for (const OperatorName& op : kOperators) {
            if (op.Name == word) {
                token = {tkOperator, op.Op, 0};
                break;
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

int32_t ToInt(double x) { return PDFRoundToInt32(x); }

// 4 MiB.
constexpr size_t ProgramTextLimit = size_t(4) << 20;

}  // namespace

TPDFType4Function::TPDFType4Function(TPDFObject* source, TPDFObjectLookup lookup)
    : TPDFFunction(source, std::move(lookup))
{
    // The program text without its outer braces: a leading "{" goes, and everything from the
    // last "}" on (with no "}" at all, the last character).
    // Real programs are well under a kilobyte. Every evaluation reads every token of the
    // program, so one of more than MaxTokensPerEvaluation tokens never completes; a text longer
    // than ProgramTextLimit is taken as such a runaway program without being decoded further.
    LoadData(ProgramTextLimit + 1);
    // The data are released, and every Evaluate throws.
    if (FData.size() > ProgramTextLimit) {
        FTooLong = true;
        FData = {};
        FDataOwner.reset();
        return;
    }
    // "{ 1 { 0 } if }" keeps its inner braces, because only the last "}" is cut.
    std::string_view text = FData;
    if (!text.empty() && text.front() == '{') text.remove_prefix(1);
    const size_t close = text.rfind('}');
    if (close != std::string_view::npos)
        text = text.substr(0, close);
    else if (!text.empty())
        text.remove_suffix(1);
    FProgram = Tokenize(text);
}

// Tokens come from the innermost frame; a finished frame is popped so that the enclosing one
// resumes. Gives false once every frame is done.
bool TPDFType4Function::NextToken(std::vector<Frame>& frames, Token& token)
{
    while (!frames.empty()) {
        Frame& top = frames.back();
        const std::vector<Token>& tokens = top.Tokens();
        if (top.Position < tokens.size()) {
            token = tokens[top.Position++];
            return true;
        }
        frames.pop_back();
    }
    return false;
}

// The stack is bounded by MaxStackDepth, and overflowing it throws.
void TPDFType4Function::Push(double value)
{
    if (FStack.size() >= MaxStackDepth) throw EPDFMathError("Calculator stack overflow");
    FStack.push_back(value);
}

// Underflow does not fail: an empty stack pops 0.
double TPDFType4Function::Pop()
{
    if (FStack.empty()) return 0;
    const double v = FStack.back();
    FStack.pop_back();
    return v;
}

void TPDFType4Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs)
{
    if (FTooLong) throw EPDFMathError("Calculator program runs too long");
    FStack.clear();
    // Inputs are pushed in order, so the last input ends up on top.
    for (int32_t i = 0; i < FInputCount; ++i) Push(At(inputs, static_cast<size_t>(i)));

    // Reused between evaluations, so that a plain program allocates nothing per call.
    std::vector<Frame>& frames = FFrames;
    std::vector<std::vector<Token>>& procedures = FProcedures;
    frames.clear();
    procedures.clear();
    // The main program is referred to by pointer, while procedure frames own their tokens.
    frames.push_back({&FProgram, {}, 0});
    // Every token taken costs one unit, including those gathered into procedure bodies and those
    // run inside branches.
    int64_t budget = MaxTokensPerEvaluation;
    Token token{};
    auto take = [&](Token& t) {
        if (!NextToken(frames, t)) return false;
        if (--budget < 0) throw EPDFMathError("Calculator program runs too long");
        return true;
    };

    while (take(token)) {
        switch (token.Kind) {
        case tkNumber:
            Push(token.Value);
            continue;
        // Gathers the body up to the matching close, including nested braces and the close itself,
        // which is skipped when the body runs. The body is only stored; if or ifelse runs it. A
        // program that ends early leaves the body with whatever was gathered.
        case tkOpen: {
            std::vector<Token> body;
            int depth = 1;
            Token t{};
            while (take(t)) {
                body.push_back(t);
                if (t.Kind == tkOpen) ++depth;
                if (t.Kind == tkClose && --depth == 0) break;
            }
            procedures.push_back(std::move(body));
            continue;
        }
        // A close met while running (the end of a procedure body) and an unknown word do nothing.
        case tkClose:
        case tkUnknown:
            continue;
        default:
            break;
        }

        double a = 0, b = 0;
        switch (static_cast<CalcOp>(token.Operator)) {
        case opAdd: b = Pop(); a = Pop(); Push(a + b); break;
        case opSub: b = Pop(); a = Pop(); Push(a - b); break;
        case opMul: b = Pop(); a = Pop(); Push(a * b); break;
        case opDiv:
            b = Pop();
            a = Pop();
            if (b == 0) throw EPDFMathError("Floating point division by zero");
            Push(a / b);
            break;
        case opIdiv:
        case opMod: {
            // Integer division truncates, as in C++: -7 idiv 2 gives -3, and -7 mod 2 gives -1.
            // The operands are int32 widened to 64 bits, so INT32_MIN idiv -1 still fits.
            const int64_t ib = ToInt(Pop());
            const int64_t ia = ToInt(Pop());
            if (ib == 0) throw EPDFMathError("Division by zero");
            Push(static_cast<double>(token.Operator == opIdiv ? ia / ib : ia % ib));
            break;
        }
        case opNeg: Push(-Pop()); break;
        case opAbs: Push(std::fabs(Pop())); break;
        case opCeiling: Push(std::ceil(Pop())); break;
        case opFloor: Push(std::floor(Pop())); break;
        case opRound:
        // Both round to nearest with ties to even in the default mode, so 2.5 round gives 2.
        case opCvi: Push(std::nearbyint(Pop())); break;
        case opTruncate: Push(std::trunc(Pop())); break;
        case opCvr: break;  // the value stays where it is
        case opSqrt:
            b = Pop();
            if (b < 0) throw EPDFMathError("Invalid floating point operation");
            Push(std::sqrt(b));
            break;
        // The angle is in degrees.
        case opSin: Push(std::sin(Pop() * 0.017453292519943295)); break;
        case opCos: Push(std::cos(Pop() * 0.017453292519943295)); break;
        case opAtan: {
            b = Pop();
            a = Pop();
            // The result lies in degrees from 0 up to 360: 1 -1 atan gives 135, and -1 1 atan
            // gives 315.
            double angle = std::atan2(a, b) * (180.0 / 3.14159265358979323846);
            if (angle < 0) angle += 360;
            if (angle >= 360) angle -= 360;
            Push(angle);
            break;
        }
        case opExp: b = Pop(); a = Pop(); Push(Power(a, b)); break;
        case opLn:
        case opLog:
            b = Pop();
            if (!(b > 0)) throw EPDFMathError("Invalid floating point operation");
            Push(token.Operator == opLn ? std::log(b) : std::log10(b));
            break;
        // Comparisons push 1 for true and 0 for false.
        case opEq: b = Pop(); a = Pop(); Push(a == b ? 1 : 0); break;
        case opNe: b = Pop(); a = Pop(); Push(a != b ? 1 : 0); break;
        case opGt: b = Pop(); a = Pop(); Push(a > b ? 1 : 0); break;
        case opGe: b = Pop(); a = Pop(); Push(a >= b ? 1 : 0); break;
        case opLt: b = Pop(); a = Pop(); Push(a < b ? 1 : 0); break;
        case opLe: b = Pop(); a = Pop(); Push(a <= b ? 1 : 0); break;
        // These work bitwise on the operands rounded to int32.
        case opAnd:
        case opOr:
        case opXor: {
            const int32_t ib = ToInt(Pop());
            const int32_t ia = ToInt(Pop());
            Push(token.Operator == opAnd ? (ia & ib) : token.Operator == opOr ? (ia | ib) : (ia ^ ib));
            break;
        }
        // A bitwise complement of the rounded operand: 0 gives -1.
        case opNot: Push(~ToInt(Pop())); break;
        // A positive shift moves left and a negative one moves right, on the unsigned 32-bit
        // pattern; 32 or more gives 0. So 1 3 bitshift gives 8, and -8 -1 bitshift gives
        // 2147483644.
        case opBitshift: {
            const int32_t shift = ToInt(Pop());
            const uint32_t value = static_cast<uint32_t>(ToInt(Pop()));
            uint32_t r = value;
            if (shift > 0) r = shift >= 32 ? 0u : value << shift;
            if (shift < 0) r = shift <= -32 ? 0u : value >> -shift;
            Push(static_cast<int32_t>(r));
            break;
        }
        case opTrue: Push(1); break;
        case opFalse: Push(0); break;
        // Procedures holds the bodies gathered since the last conditional: if uses the first, and
        // ifelse uses the first when the condition is true, otherwise the second. Only a condition
        // that rounds to 1 is true, so 2 counts as false. The list is cleared either way.
        case opIf:
        case opIfelse: {
            const int32_t cond = ToInt(Pop());
            std::vector<Token>* chosen = nullptr;
            if (token.Operator == opIf) {
                if (cond == 1 && !procedures.empty()) chosen = &procedures[0];
            } else if (procedures.size() >= 2) {
                chosen = &procedures[cond == 1 ? 0 : 1];
            }
            if (chosen != nullptr) {
                // Finished frames go first, so that a procedure ending in a conditional does not
                // leave its frame behind.
                while (!frames.empty() && frames.back().Position >= frames.back().Tokens().size()) frames.pop_back();
                // The frame takes ownership of the chosen body.
                frames.push_back({nullptr, std::move(*chosen), 0});
            }
            procedures.clear();
            break;
        }
        case opPop: Pop(); break;
        case opExch: b = Pop(); a = Pop(); Push(b); Push(a); break;
        case opDup: b = Pop(); Push(b); Push(b); break;
        case opCopy: {
            // Copies the top k values. Missing values below the stack read 0, so [a b] 3 copy
            // gives [a b 0 a b]. The indexes stay valid while values are pushed.
            const int64_t k = ToInt(Pop());
            if (k <= 0) break;
            if (k > static_cast<int64_t>(MaxStackDepth)) throw EPDFMathError("Calculator stack overflow");
            // Values below the bottom of the stack read as 0, as a plain pop does.
            const int64_t size = static_cast<int64_t>(FStack.size());
            for (int64_t i = 0; i < k; ++i) {
                const int64_t at = size - k + i;
                Push(at >= 0 ? FStack[static_cast<size_t>(at)] : 0.0);
            }
            break;
        }
        case opIndex: {
            const int64_t k = ToInt(Pop());
            // 0 index duplicates the top. A negative or too deep index pushes 0.
            const int64_t at = static_cast<int64_t>(FStack.size()) - 1 - k;
            Push(k >= 0 && at >= 0 ? FStack[static_cast<size_t>(at)] : 0.0);
            break;
        }
        case opRoll: {
            const int64_t j = ToInt(Pop());
            // A window deeper than the stack rolls what there is.
            const int64_t window = ToInt(Pop());
            const int64_t k = std::min<int64_t>(window, static_cast<int64_t>(FStack.size()));
            if (k <= 1) break;
            // The shift is normalized to 0..k-1, and rotate moves the top shift values to the
            // bottom of the window: [a b c] 3 1 roll gives [c a b], and 3 -1 roll gives [b c a].
            const int64_t shift = ((j % k) + k) % k;
            if (shift == 0) break;
            auto first = FStack.end() - k;
            std::rotate(first, FStack.end() - shift, FStack.end());
            break;
        }
        }
    }

    // Outputs are popped from the top into the last slot, so the first output is the deepest
    // value. Missing values read 0, and values left below are ignored.
    outputs.resize(static_cast<size_t>(FOutputCount));
    for (int32_t j = FOutputCount - 1; j >= 0; --j) outputs[static_cast<size_t>(j)] = Pop();
}

}  // namespace pdf
