// PDF functions (ISO 32000-1, 7.10): sampled (type 0), exponential interpolation (type 2),
// stitching (type 3) and PostScript calculator (type 4). They map m input numbers to n output
// numbers and serve as the tint transforms of Separation and DeviceN colour spaces.
//
// The engine's own rules, where the standard leaves room or where it departs from it:
// - type 0 takes the nearest sample (no interpolation between grid points);
// - type 2 neither clips its input to Domain nor its result to Range;
// - type 4 reads its program as text with an operand stack of doubles; "if" and "ifelse" run
//   the first (and second) procedure met since the last conditional, wherever it stood.
// Arithmetic faults (division by zero, logarithm of a number that is not positive, square root
// of a negative number, a sampled function without a usable BitsPerSample) raise EPDFMathError,
// which ends the evaluation and reaches the caller.
#pragma once

#include "pdf/core/structure.h"
#include "platform/exceptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace pdf {

using TPDFDoubleArray = std::vector<double>;

// Resolves an indirect reference met while reading; when none is set, TPDFIndRef::Resolve is
// used.
using TPDFObjectLookup = std::function<TPDFObject*(const TPDFIndRef* Reference)>;

// An arithmetic fault while evaluating a function.
class EPDFMathError : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// Rounds to the nearest integer, ties to even, saturated to the 32-bit range; NaN gives 0.
int32_t PDFRoundToInt32(double x);

// The object itself, or what it refers to when it is an indirect reference (through lookup
// when one is set).
TPDFObject* PDFResolveObject(TPDFObject* object, const TPDFObjectLookup& lookup);

struct TPDFFunctionBuildState;

class TPDFFunction : public plat::TObject {
public:
    // Stitching functions nested deeper than this, and more functions than this in one tree,
    // make the whole tree fail to build.
    static constexpr int MaxNestingDepth = 32;
    static constexpr int MaxFunctionCount = 4096;

    // The function an object describes: a TPDFStream (its dictionary and decoded data) or a
    // TPDFDictionary with FunctionType 0, 2, 3 or 4. nil for anything else, for a type 0
    // function whose sample table is unusable or too large (ImageBufferLimit), and for a
    // stitching function that contains itself or nests too deeply.
    static std::unique_ptr<TPDFFunction> CreateFunction(TPDFObject* object, const TPDFObjectLookup& lookup);

    ~TPDFFunction() override = default;
    TPDFFunction(const TPDFFunction&) = delete;
    TPDFFunction& operator=(const TPDFFunction&) = delete;

    // inputs should hold at least InputCount() values (missing ones count as 0); outputs is
    // resized by the function (a stitching function leaves it to the chosen sub-function and
    // unchanged when no piece takes the input).
    virtual void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) = 0;

    int32_t InputCount() const { return FInputCount; }
    int32_t OutputCount() const { return FOutputCount; }
    const TPDFDoubleArray& Domain() const { return FDomain; }
    const TPDFDoubleArray& Range() const { return FRange; }
    TPDFDictionary* Dictionary() const { return FDictionary; }

protected:
    TPDFFunction(TPDFObject* source, TPDFObjectLookup lookup);

    TPDFObject* Resolve(TPDFObject* object) const { return PDFResolveObject(object, FLookup); }
    // One double per item of the array under key (items not resolved; a non-number gives 0);
    // empty when the key is absent or not an array.
    TPDFDoubleArray ReadNumberArray(std::string_view key) const;
    double ReadNumber(std::string_view key, double defaultValue) const;
    int32_t ReadInteger(std::string_view key, int32_t defaultValue) const;
    // FData := the first need bytes of the stream's decoded data (the stream shared by every
    // image that uses the function is decoded once per document).
    void LoadData(size_t need);

    int32_t FInputCount = 0;
    int32_t FOutputCount = 0;
    TPDFObjectLookup FLookup;
    TPDFDictionary* FDictionary = nullptr;  // not owned
    const TPDFStream* FStream = nullptr;    // the function's stream; nil for a dictionary
    std::string_view FData;                 // what the kind reads of the stream's decoded data,
    std::shared_ptr<const ByteString> FDataOwner;  // held here (shared with the document's cache)
    TPDFDoubleArray FDomain;
    TPDFDoubleArray FRange;

private:
    friend class TPDFType3Function;
    static std::unique_ptr<TPDFFunction> CreateFunctionIn(TPDFObject* object, const TPDFObjectLookup& lookup,
                                                          TPDFFunctionBuildState& state);
};

// Sampled function: the nearest grid point's samples, decoded and clipped to Range.
class TPDFType0Function final : public TPDFFunction {
public:
    TPDFType0Function(TPDFObject* source, TPDFObjectLookup lookup);
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    // False when Size cannot address a table (fewer entries than inputs, an entry below 1) or
    // the table would pass ImageBufferLimit(); CreateFunction gives no function then.
    bool TableUsable() const { return FTableUsable; }

    const TPDFDoubleArray& Size() const { return FSize; }
    int32_t BitsPerSample() const { return FBitsPerSample; }
    int32_t Order() const { return FOrder; }
    const TPDFDoubleArray& Encode() const { return FEncode; }
    const TPDFDoubleArray& Decode() const { return FDecode; }

private:
    TPDFDoubleArray FSize;
    int32_t FBitsPerSample = 0;
    int32_t FOrder = 1;
    TPDFDoubleArray FEncode;
    TPDFDoubleArray FDecode;
    std::vector<int64_t> FGridSize;  // round(Size[i])
    std::vector<int64_t> FStride;    // samples between neighbours along input i
    bool FTableUsable = false;
};

// Exponential interpolation: C0 + x^N (C1 - C0) on the first input.
class TPDFType2Function final : public TPDFFunction {
public:
    TPDFType2Function(TPDFObject* source, TPDFObjectLookup lookup);
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    const TPDFDoubleArray& C0() const { return FC0; }
    const TPDFDoubleArray& C1() const { return FC1; }
    double N() const { return FN; }

private:
    TPDFDoubleArray FC0;
    TPDFDoubleArray FC1;
    double FN = 1;
};

// Stitching: one of k sub-functions chosen by Bounds, its input mapped through Encode.
class TPDFType3Function final : public TPDFFunction {
public:
    TPDFType3Function(TPDFObject* source, TPDFObjectLookup lookup);
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    const TPDFDoubleArray& Bounds() const { return FBounds; }
    const TPDFDoubleArray& Encode() const { return FEncode; }
    int32_t FunctionCount() const { return static_cast<int32_t>(FFunctions.size()); }
    // nil for an entry that is no valid function.
    TPDFFunction* Function(int32_t index) const;

private:
    friend class TPDFFunction;
    TPDFType3Function(TPDFObject* source, TPDFObjectLookup lookup, TPDFFunctionBuildState& state);
    void Build(TPDFFunctionBuildState& state);

    TPDFDoubleArray FBounds;
    TPDFDoubleArray FEncode;
    std::vector<std::unique_ptr<TPDFFunction>> FFunctions;
    TPDFDoubleArray FSubInputs;  // scratch copy of the inputs
};

// PostScript calculator. The program text is prepared and split into tokens once; every
// evaluation starts with an empty operand stack.
class TPDFType4Function final : public TPDFFunction {
public:
    // The operand stack holds at most this many values, and one evaluation reads at most
    // MaxTokensPerEvaluation tokens; beyond either the evaluation raises EPDFMathError.
    static constexpr size_t MaxStackDepth = 65536;
    static constexpr int64_t MaxTokensPerEvaluation = int64_t(1) << 20;

    TPDFType4Function(TPDFObject* source, TPDFObjectLookup lookup);
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    // The operand stack as the last evaluation left it (top at the end).
    const TPDFDoubleArray& Stack() const { return FStack; }

    struct Token {
        uint8_t Kind;      // see functions.cpp
        uint8_t Operator;  // for operator tokens
        double Value;      // for number tokens
    };

private:
    // A run of tokens being read: the program itself, or a procedure that "if"/"ifelse"
    // inserted at the reading position (reading a frame to its end continues with the frame
    // below it, exactly as if the procedure's text stood in the program text).
    struct Frame {
        const std::vector<Token>* Program;  // nil for an inserted procedure
        std::vector<Token> Own;             // an inserted procedure's tokens
        size_t Position = 0;
        const std::vector<Token>& Tokens() const { return Program != nullptr ? *Program : Own; }
    };
    bool NextToken(std::vector<Frame>& frames, Token& token);
    bool FTooLong = false;  // the program text is too long to complete an evaluation
    void Push(double value);
    double Pop();

    std::vector<Token> FProgram;
    TPDFDoubleArray FStack;
    std::vector<Frame> FFrames;
    std::vector<std::vector<Token>> FProcedures;
};

}  // namespace pdf
