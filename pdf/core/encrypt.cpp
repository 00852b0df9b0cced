// The standard security handler: reads the Encrypt dictionary, tests passwords (user first, then
// owner), derives the file key and decrypts the strings and streams of each object as it is
// loaded. Revisions 2-4 follow ISO 32000-1 (7.6.3), revisions 5 and 6 ISO 32000-2 (7.6.4).
#include "pdf/core/encrypt.h"

#include "pdf/core/aes.h"
#include "pdf/core/digest.h"
#include "pdf/core/document.h"
#include "pdf/core/structure.h"
#include "platform/datetime.h"
#include "platform/sysutils.h"

#include <stringprep.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pdf {

const uint8_t kPasswordPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A,
};

namespace {

// The 32 bytes of kPasswordPadding as a string. They fill short passwords in PadPassword and form
// the fixed input of the computed U value.
plat::ByteString Padding()
{
    return plat::ByteString(reinterpret_cast<const char*>(kPasswordPadding), 32);
}

plat::ByteString MD5Bytes(const plat::ByteString& data)
{
    return MD5DigestToBytes(MD5OfBytes(data));
}

// substr clamps, so a string shorter than n comes back whole.
plat::ByteString Head(const plat::ByteString& s, size_t n) { return s.substr(0, n); }

// A direct number rounded to the nearest integer (ties to even), kept to 32 bits; 0 otherwise.
int32_t DirectInt32(TPDFObject* obj)
{
    int64_t v = 0;
    if (!DirectInteger(obj, v))
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

bool HasDirectNumber(TPDFDictionary* d, const char* key)
{
    return PDFCast<TPDFNumeric>(d->GetValue(key, false)) != nullptr;
}

// Empty when the key is absent or holds a different type, so an empty name reads the same as no
// entry (nameOr relies on this).
plat::ByteString DirectName(TPDFDictionary* d, const char* key)
{
    auto* name = PDFCast<TPDFName>(d->GetValue(key, false));
    return name ? name->GetValue() : plat::ByteString();
}

plat::ByteString DirectString(TPDFDictionary* d, const char* key)
{
    auto* str = PDFCast<TPDFString>(d->GetValue(key, false));
    return str ? str->GetValue() : plat::ByteString();
}

// The crypt filters of a V 4 or V 5 handler. StrF, StmF and EFF each name "Identity" (that data is
// stored as is; also what an absent StrF or StmF means, and EFF defaults to StmF) or an entry of
// CF. Every entry named must exist and use one method the version allows (V2 or AESV2 for V 4,
// AESV3 for V 5); otherwise the handler is not supported.
struct CryptFilters {
    bool Strings = false;
    bool Streams = false;
    bool EmbeddedFiles = false;
    plat::ByteString Method;  // the CFM in use; empty when nothing names a usable filter
    bool HasLength = false;
    int32_t Length = 0;       // the filter's Length, in bytes
    // The CF entries with that method: the names a stream's own Crypt filter may give to be decrypted.
    std::vector<plat::ByteString> Names;
};

// Example: StrF and StmF both name StdCF, EFF is absent and so becomes StdCF, and CF/StdCF has CFM
// AESV2 with V 4. Method is then AESV2, all three flags are true, and Names lists every CF entry
// using AESV2. If StrF named a V2 filter while StmF named an AESV2 one, the call would return
// false.
bool ReadCryptFilters(TPDFDictionary* dict, int32_t v, CryptFilters& out)
{
    auto* cf = PDFCast<TPDFDictionary>(dict->GetValue("CF", false));
    auto nameOr = [&](const char* key, const plat::ByteString& absent) {
        const plat::ByteString name = DirectName(dict, key);
        return name.empty() ? absent : name;
    };
    auto accepted = [&](const plat::ByteString& cfm) {
        return v == 5 ? cfm == "AESV3" : (cfm == "AESV2" || cfm == "V2");
    };
    auto filterOf = [&](const plat::ByteString& name) {
        return cf ? PDFCast<TPDFDictionary>(cf->GetValue(name, false)) : nullptr;
    };
    const plat::ByteString strF = nameOr("StrF", "Identity");
    const plat::ByteString stmF = nameOr("StmF", "Identity");
    const plat::ByteString eff = nameOr("EFF", stmF);

    TPDFDictionary* chosen = nullptr;
    // A name appearing under two keys is checked twice; the first non-Identity name in StrF, StmF,
    // EFF order decides whose Length is read.
    for (const plat::ByteString* name : {&strF, &stmF, &eff}) {
        if (*name == "Identity")
            continue;
        TPDFDictionary* filter = filterOf(*name);
        if (!filter)
            return false;
        const plat::ByteString cfm = DirectName(filter, "CFM");
        if (!accepted(cfm) || (chosen && cfm != out.Method))
            return false;
        if (!chosen) {
            chosen = filter;
            out.Method = cfm;
        }
    }
    // Every default is Identity: streams may still name StdCF in a Crypt filter of their own.
    if (!chosen) {
        if (TPDFDictionary* filter = filterOf("StdCF"); filter && accepted(DirectName(filter, "CFM"))) {
            chosen = filter;
            out.Method = DirectName(filter, "CFM");
        }
    }
    if (chosen) {
        out.HasLength = HasDirectNumber(chosen, "Length");
        out.Length = DirectInt32(chosen->GetValue("Length", false));
        // cf is non-null here, because chosen can only come from filterOf. Names gathers every CF
        // entry with the chosen method, not only the ones StrF, StmF or EFF name.
        for (int32_t i = 0; i < cf->GetCount(); ++i) {
            const TPDFDictionaryEntry entry = cf->GetEntry(i);
            auto* filter = PDFCast<TPDFDictionary>(entry.Value);
            if (entry.Key && filter && DirectName(filter, "CFM") == out.Method)
                out.Names.push_back(entry.Key->GetValue());
        }
    }
    out.Strings = strF != "Identity";
    out.Streams = stmF != "Identity";
    out.EmbeddedFiles = eff != "Identity";
    return true;
}

}  // namespace

// Example: "abc" becomes its 3 bytes followed by the first 29 padding bytes. A 40-byte password
// keeps only its first 32 bytes.
plat::ByteString PadPassword(const plat::ByteString& password)
{
    return (Head(password, 32) + Padding()).substr(0, 32);
}

// Applies SASLprep to the UTF-8 password and keeps the original bytes if preparation fails, then
// cuts the result to 127 bytes.
plat::ByteString PrepareAESV3Password(const plat::ByteString& utf8)
{
    plat::ByteString prepared = utf8;
    // The library works on NUL-terminated text: a password holding a NUL byte stays as given.
    if (utf8.find('\0') == plat::ByteString::npos) {
        char* out = nullptr;
        // Flags 0: normalise, check bidirectional text, allow unassigned code points (a query).
        if (stringprep_profile(utf8.c_str(), &out, "SASLprep", Stringprep_profile_flags(0)) == STRINGPREP_OK && out)
            prepared = out;
        std::free(out);
    }
    return Head(prepared, 127);
}

// Each byte of the key is XORed with x. This builds the 19 extra RC4 keys used for passes 1 to 19
// of the O and U computations.
plat::ByteString XorKey(const plat::ByteString& key, uint8_t x)
{
    plat::ByteString k = key;
    for (char& c : k)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ x);
    return k;
}

// Starts from the SHA-256 of input. Each round encrypts 64 copies of password + K + extra with
// AES, using the first 16 bytes of K as the key and the next 16 as the IV. The first 16 bytes of
// the result choose the next hash. The loop runs at least 64 rounds; at round 64 it stops if the
// last byte of E is at most 32, at round 65 if it is at most 33, and so on.
plat::ByteString Revision6Hash(const plat::ByteString& password, const plat::ByteString& input,
                               const plat::ByteString& extra)
{
    const plat::ByteString pw = Head(password, 127);
    plat::ByteString k = SHA256OfBytes(input);
    plat::ByteString k1;
    for (int n = 1;; ++n) {
        const plat::ByteString unit = pw + k + extra;
        k1.clear();
        k1.reserve(unit.size() * 64);
        for (int i = 0; i < 64; ++i)
            k1 += unit;
        // K always has at least 32 bytes, because SHA-256, SHA-384 and SHA-512 give 32, 48 and 64,
        // so both substrings are full.
        const plat::ByteString e = AESEncryptString(k.substr(0, 16), k.substr(16, 16), k1);
        if (e.size() < 16)
            return {};  // cannot happen: K1 is a whole number of blocks
        // The first 16 bytes as a big-endian number modulo 3: 256 = 1 (mod 3), so the byte sum.
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += static_cast<uint8_t>(e[static_cast<size_t>(i)]);
        // Example: if the 16 bytes sum to 18, then 18 % 3 = 0 and the next K is the SHA-256 of E.
        switch (sum % 3) {
        case 0: k = SHA256OfBytes(e); break;
        case 1: k = SHA384OfBytes(e); break;
        default: k = SHA512OfBytes(e); break;
        }
        if (n >= 64 && static_cast<int>(static_cast<uint8_t>(e.back())) <= n - 32)
            break;
    }
    // SHA-384 and SHA-512 results are longer than 32 bytes, so only the first 32 are the hash.
    return k.substr(0, 32);
}

// ---- Encrypt dictionary ---------------------------------------------------------------------

void TPDFDocument::ClearSecurityState()
{
    // Unlike ReadEncryptDictionary, this also drops the password, both authentication flags and
    // every derived key.
    FEncrypted = false;
    FEncryptionRead = false;
    FKeyLength = 0;
    FRevision = 0;
    FVersion = 0;
    FO.clear();
    FU.clear();
    FOE.clear();
    FUE.clear();
    FPerms.clear();
    FPermissions = 0;
    FCryptMethod = 0;
    FEncryptObjectNumber = 0;
    FEncryptMetadata = true;
    FEncryptStrings = true;
    FEncryptStreams = true;
    FEncryptEmbeddedFiles = true;
    FCryptFilterNames.clear();
    FPassword.clear();
    FUserAuthenticated = false;
    FOwnerAuthenticated = false;
    FAuthenticatedKey.clear();
    FFileKey.clear();
    FKeyPermissions = 0;
    FKeyMode = 0;
    FOwnerPasswordBytes.clear();
    FUserPasswordBytes.clear();
    FOInUse.clear();
    FUComputed.clear();
}

void TPDFDocument::ReadEncryptDictionary()
{
    FKeyLength = 0;
    FRevision = 0;
    FVersion = 0;
    FPermissions = 0;
    FO.clear();
    FU.clear();
    FOE.clear();
    FUE.clear();
    FPerms.clear();
    // Marked as read before parsing, so GetEncryptionStatus parses the dictionary once even when
    // it turns out unsupported.
    FEncryptionRead = true;
    FEncrypted = false;
    FEncryptObjectNumber = 0;
    FEncryptMetadata = true;
    FEncryptStrings = true;
    FEncryptStreams = true;
    FEncryptEmbeddedFiles = true;
    FCryptFilterNames.clear();

    TPDFObject* value = FTrailer ? FTrailer->GetValue("Encrypt", false) : nullptr;
    // Any Encrypt entry counts as encrypted. FVersion stays 0 unless a supported combination is
    // stored below, and GetEncryptionStatus then reports 2.
    FEncrypted = value != nullptr;
    if (!value)
        return;
    if (auto* ref = PDFCast<TPDFIndRef>(value)) {
        // The Encrypt dictionary's own object number is kept so that GetObjectKey gives it an
        // empty key.
        FEncryptObjectNumber = ref->ObjectRef();
        value = ref->Resolve();
    }
    auto* dict = PDFCast<TPDFDictionary>(value);
    if (!dict)
        return;

    const plat::ByteString filter = DirectName(dict, "Filter");
    const int32_t v = DirectInt32(dict->GetValue("V", false));
    const int32_t r = DirectInt32(dict->GetValue("R", false));
    const int32_t length = DirectInt32(dict->GetValue("Length", false));
    const int32_t p = DirectInt32(dict->GetValue("P", false));
    const plat::ByteString o = DirectString(dict, "O");
    const plat::ByteString u = DirectString(dict, "U");

    auto store = [&]() {
        FRevision = r;
        FVersion = v;
        FO = o;
        FU = u;
        FPermissions = p;
    };
    if (filter == "Standard") {
        // V 1 with R 2 gives a 40-bit key. V 2, or V 1 with R 3, takes Length in bits; for example
        // V 2, R 3, Length 128 gives 128.
        if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
            store();
            FKeyLength = 40;
            if (v == 2 || (v == 1 && r == 3))
                FKeyLength = length;
        } else if ((v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6))) {
            if (auto* b = PDFCast<TPDFBoolean>(dict->GetValue("EncryptMetadata", false)))
                FEncryptMetadata = b->GetValue();
            CryptFilters filters;
            if (ReadCryptFilters(dict, v, filters)) {
                store();
                FEncryptStrings = filters.Strings;
                FEncryptStreams = filters.Streams;
                FEncryptEmbeddedFiles = filters.EmbeddedFiles;
                FCryptFilterNames = std::move(filters.Names);
                if (v == 5) {
                    FOE = DirectString(dict, "OE");
                    FUE = DirectString(dict, "UE");
                    FPerms = DirectString(dict, "Perms");
                    // A crypt filter's Length is in bytes, so Length 32 gives a 256-bit key.
                    FKeyLength = filters.HasLength ? filters.Length * 8 : 128;
                    FCryptMethod = 2;
                    FKeyMode = 3;
                } else if (filters.Method == "AESV2") {
                    FKeyLength = filters.HasLength ? filters.Length * 8 : 128;
                    FCryptMethod = 1;
                    FKeyMode = 2;
                } else if (filters.Method == "V2") {
                    FKeyLength = filters.HasLength ? filters.Length * 8 : 40;
                } else {
                    // Nothing is encrypted: the key only has to test the password.
                    FKeyLength = HasDirectNumber(dict, "Length") ? length : 128;
                }
            }
        }
    }
    // The permissions value is applied even when the handler is unsupported or the dictionary is
    // missing fields.
    SetPermissions(p);
}

int TPDFDocument::GetEncryptionStatus()
{
    if (!FEncryptionRead)
        ReadEncryptDictionary();
    if (!FEncrypted)
        return 0;
    // 0: no Encrypt entry; 1: a supported handler was stored; 2: an Encrypt entry this code does
    // not handle.
    return FVersion != 0 ? 1 : 2;
}

bool TPDFDocument::CanDecrypt()
{
    return GetEncryptionStatus() == 1 && (FUserAuthenticated || FOwnerAuthenticated);
}

TPDFArray* TPDFDocument::GetFileID()
{
    if (!FTrailer)
        return nullptr;
    if (auto* id = PDFCast<TPDFArray>(FTrailer->GetValue("ID", false)))
        return id;
    // Any ID entry that is not an array is dropped and replaced by a new one. Both elements are
    // the same string object, made from the digest of the current time as text.
    FTrailer->DeleteKey("ID");
    const plat::ByteString stamp = plat::FloatToStr(plat::Now());
    TPDFString* s = FStructure->NewString(MD5Bytes(stamp), 1);
    TPDFObject* const items[2] = {s, s};
    TPDFArray* id = FStructure->NewArrayFromObjects(items);
    FTrailer->SetValue("ID", id);
    return id;
}

// ---- Password tests -------------------------------------------------------------------------

plat::ByteString TPDFDocument::PasswordBytes(const plat::WideString& password) const
{
    // Revisions 5 and 6 (crypt method 2) take the password as SASLprep-prepared UTF-8; every other
    // handler takes it in the ANSI code page.
    return FCryptMethod == 2 ? PrepareAESV3Password(plat::WideToUtf8(password)) : plat::WideToAnsi(password);
}

// Steps shared by both tests. Returns true when the test is decided here (no Encrypt entry).
bool TPDFDocument::CheckPasswordCommonStart(const plat::WideString& password, bool& result)
{
    // Without an Encrypt entry, only the empty password passes.
    if (GetEncryptionStatus() == 0) {
        result = password.empty();
        return true;
    }
    // Key mode from key length, then overridden by the AES method. For example, 40 bits gives mode
    // 0, 56 bits gives mode 5 (a 7-byte key), 128-bit RC4 gives mode 1, AESV2 gives mode 2 and
    // AESV3 gives mode 3.
    if (FKeyLength == 40)
        FKeyMode = 0;
    else if (FKeyLength >= 41 && FKeyLength <= 127)
        FKeyMode = 5;
    else
        FKeyMode = 1;
    if (FCryptMethod == 1)
        FKeyMode = 2;
    else if (FCryptMethod == 2)
        FKeyMode = 3;
    return false;
}

bool TPDFDocument::CompareU() const
{
    // For R 2 the computed U is the whole RC4 output and is compared in full. Otherwise the
    // computed U ends in 16 zero bytes, so only the first 16 bytes count.
    if (FKeyLength == 40 && FRevision < 3)
        return FUComputed == FU;
    return Head(FUComputed, 16) == Head(FU, 16);
}

plat::ByteString TPDFDocument::CryptHash(const plat::ByteString& pw, const plat::ByteString& input,
                                         const plat::ByteString& extra) const
{
    // R 5 uses a single SHA-256 of the input; R 6 uses the iterated hash.
    if (FRevision == 6)
        return Revision6Hash(pw, input, extra);
    return SHA256OfBytes(input);
}

// Revisions 5 and 6: the user test (owner false) or the owner test (owner true).
bool TPDFDocument::CheckAESV3(const plat::ByteString& password, bool owner)
{
    // O or U holds 48 meaningful bytes: a 32-byte hash, an 8-byte validation salt and an 8-byte
    // key salt. The owner test also hashes in the first 48 bytes of U. When the value is shorter,
    // both salts are empty.
    const plat::ByteString pw = Head(password, 127);
    const plat::ByteString u48 = FU.size() >= 48 ? FU.substr(0, 48) : plat::ByteString();
    const plat::ByteString& hv = owner ? FO : FU;
    const plat::ByteString vSalt = hv.size() >= 48 ? hv.substr(32, 8) : plat::ByteString();
    const plat::ByteString kSalt = hv.size() >= 48 ? hv.substr(40, 8) : plat::ByteString();
    const plat::ByteString extra = owner ? u48 : plat::ByteString();
    if (CryptHash(pw, pw + vSalt + extra, extra) != Head(hv, 32))
        return false;
    const plat::ByteString intermediate = CryptHash(pw, pw + kSalt + extra, extra);
    const plat::ByteString zeroIV(16, '\0');
    // Only once the validation hash matches does the intermediate key decrypt OE or UE into the
    // file key.
    FFileKey = AESDecryptString(intermediate, zeroIV, owner ? FOE : FUE);
    const plat::ByteString perms = AESDecryptString(FFileKey, zeroIV, FPerms);
    // The decrypted Perms must hold "adb" first at bytes 9 to 11. Its first four bytes, low byte
    // first, then become the permissions; for example C4 F0 FF FF gives 0xFFFFF0C4, which is
    // -3900.
    if (!perms.empty() && perms.find("adb") == 9) {
        uint32_t p = 0;
        for (int i = 3; i >= 0; --i)
            p = (p << 8) | static_cast<uint8_t>(perms[static_cast<size_t>(i)]);
        if (static_cast<int32_t>(p) != FPermissions)
            FPermissions = static_cast<int32_t>(p);
    }
    return true;
}

bool TPDFDocument::CheckUserPassword(const plat::WideString& password)
{
    bool decided = false;
    if (CheckPasswordCommonStart(password, decided))
        return decided;
    const plat::ByteString pw = PasswordBytes(password);
    if (FCryptMethod == 2)
        return CheckAESV3(pw, false);
    // Sets up ComputeFileKey for the user test. FOInUse already holds the stored O, so the O
    // computation is skipped, and the key and computed U come from the user bytes.
    FUserPasswordBytes = pw;
    FOwnerPasswordBytes.clear();
    FOInUse = FO;
    FUComputed.clear();
    ComputeFileKey();
    return CompareU();
}

bool TPDFDocument::CheckOwnerPassword(const plat::WideString& password)
{
    bool decided = false;
    if (CheckPasswordCommonStart(password, decided))
        return decided;
    const plat::ByteString pw = PasswordBytes(password);
    if (FCryptMethod == 2)
        return CheckAESV3(pw, true);
    // First pass: FOInUse is empty and FUComputed is non-empty, so ComputeFileKey derives the RC4
    // key from the owner password alone and leaves it in FFileKey.
    FOwnerPasswordBytes = pw;
    FUserPasswordBytes = pw;
    FOInUse.clear();
    FUComputed = FU;
    ComputeFileKey();
    // FileKey now holds the RC4 key derived from the owner password: recover the user password.
    const plat::ByteString rc4Key = FFileKey;
    plat::ByteString user = FO;
    // This undoes the encryption of O. R 2 uses one RC4 pass. Later revisions apply the XOR keys
    // 19 down to 0, the reverse of the 0 to 19 order in ComputeFileKey. The result, the padded
    // user password, then runs through the user test.
    if (FRevision == 2) {
        user = RC4Crypt(rc4Key, user);
    } else {
        for (int x = 19; x >= 0; --x)
            user = RC4Crypt(XorKey(rc4Key, static_cast<uint8_t>(x)), user);
    }
    FUserPasswordBytes = user;
    FOInUse = FO;
    FUComputed.clear();
    ComputeFileKey();
    return CompareU();
}

void TPDFDocument::ComputeFileKey()
{
    FFileKey.clear();
    // Key bytes by mode: 0 gives 5, 5 gives FKeyLength / 8, 3 gives 32, and any other mode gives
    // 16. MD5 yields 16 bytes, so md5n caps the usable length at 16.
    size_t n = 16;
    switch (FKeyMode) {
    case 0: n = 5; break;
    case 5: n = static_cast<size_t>(FKeyLength / 8); break;
    case 3: n = 32; break;
    default: n = 16; break;
    }
    const size_t md5n = std::min<size_t>(n, 16);
    const bool rev3 = FKeyMode != 0 || FRevision >= 3;

    plat::ByteString id0;
    // id0 is the first element of the file ID, which GetFileID creates when none exists.
    if (TPDFArray* id = GetFileID()) {
        if (auto* s = PDFCast<TPDFString>(id->GetItem(0)))
            id0 = s->GetValue();
    }

    bool keySet = false;
    if (FOInUse.empty()) {
        // The O value from the owner password (or the user password when there is none).
        const plat::ByteString& ownerPw = FOwnerPasswordBytes.empty() ? FUserPasswordBytes : FOwnerPasswordBytes;
        plat::ByteString digest = MD5Bytes(PadPassword(ownerPw));
        if (rev3) {
            for (int i = 0; i < 50; ++i)
                digest = MD5Bytes(digest);
        }
        const plat::ByteString rc4Key = Head(digest, md5n);
        // With no computed U yet, O is built by encrypting the padded user password. When
        // FUComputed is already set, the owner-derived RC4 key is the result, and the file-key
        // step below does not overwrite it.
        if (FUComputed.empty()) {
            FUComputed = FUserPasswordBytes;
        } else {
            FFileKey = rc4Key;
            keySet = true;
        }
        FOInUse = RC4Crypt(rc4Key, PadPassword(FUComputed));
        if (rev3) {
            for (int x = 1; x <= 19; ++x)
                FOInUse = RC4Crypt(XorKey(rc4Key, static_cast<uint8_t>(x)), FOInUse);
        }
    }

    // The MD5 input is the 32-byte padded user password, then O, then the four permission bytes
    // low byte first, then the first ID element, and finally four 0xFF bytes when metadata is
    // stored unencrypted.
    plat::ByteString input = PadPassword(FUserPasswordBytes) + FOInUse;
    for (int i = 0; i < 4; ++i)
        input += static_cast<char>((FKeyPermissions >> (8 * i)) & 0xFF);
    input += id0;
    if (!FEncryptMetadata)
        input += plat::ByteString(4, '\xFF');
    plat::ByteString digest = MD5Bytes(input);
    if (rev3) {
        // Each of the 50 rounds hashes only the first md5n bytes of the previous digest.
        for (int i = 0; i < 50; ++i)
            digest = MD5Bytes(Head(digest, md5n));
    }
    const plat::ByteString key = Head(digest, md5n);
    if (!keySet)
        FFileKey = key;

    if (rev3) {
        // Later revisions encrypt the MD5 of the padding and id0 with the key, then with the 19
        // XOR keys, and pad the result to 32 bytes with zeros. R 2 encrypts the padding alone.
        plat::ByteString u = RC4Crypt(key, MD5Bytes(Padding() + id0));
        for (int x = 1; x <= 19; ++x)
            u = RC4Crypt(XorKey(key, static_cast<uint8_t>(x)), u);
        FUComputed = u + plat::ByteString(16, '\0');
    } else {
        FUComputed = RC4Crypt(key, Padding());
    }
}

void TPDFDocument::SetPassword(const plat::WideString& password)
{
    FUserAuthenticated = false;
    FOwnerAuthenticated = false;
    // The user password is tried first, then the owner password. On success the file key is copied
    // into FAuthenticatedKey, which GetObjectKey builds on; on failure both are cleared.
    if (CheckUserPassword(password)) {
        FUserAuthenticated = true;
    } else if (CheckOwnerPassword(password)) {
        FOwnerAuthenticated = true;
    } else {
        FPassword.clear();
        FAuthenticatedKey.clear();
        return;
    }
    FPassword = password;
    FAuthenticatedKey = FFileKey;
}

// ---- Decryption -----------------------------------------------------------------------------

bool TPDFDocument::StreamIsEncrypted(TPDFDictionary* dict) const
{
    // A null dictionary falls back to the default for streams.
    if (!dict)
        return FEncryptStreams;
    // A Crypt filter, first in the stream's chain, overrides the default: its DecodeParms name
    // the crypt filter, Identity when they name none.
    TPDFObject* filter = dict->GetValue("Filter", false);
    TPDFObject* parms = dict->GetValue("DecodeParms", false);
    if (auto* filters = PDFCast<TPDFArray>(filter)) {
        // Only the first filter of an array, and the first DecodeParms element, are looked at.
        filter = filters->GetItem(0);
        auto* parmsArray = PDFCast<TPDFArray>(parms);
        parms = parmsArray ? parmsArray->GetItem(0) : nullptr;
    }
    auto* name = PDFCast<TPDFName>(filter);
    // Example: Filter [/Crypt /FlateDecode] with DecodeParms [<</Name /StdCF>> null] decrypts the
    // stream only if StdCF is in FCryptFilterNames.
    if (FVersion >= 4 && name && name->GetValue() == "Crypt") {
        auto* p = PDFCast<TPDFDictionary>(parms);
        const plat::ByteString cryptFilter = p ? DirectName(p, "Name") : plat::ByteString();
        return std::find(FCryptFilterNames.begin(), FCryptFilterNames.end(), cryptFilter) !=
               FCryptFilterNames.end();
    }
    const plat::ByteString type = dict->GetType();
    // A metadata stream stays in clear text when the handler says so.
    if (type == "Metadata" && !FEncryptMetadata)
        return false;
    return type == "EmbeddedFile" ? FEncryptEmbeddedFiles : FEncryptStreams;
}

plat::ByteString TPDFDocument::GetObjectKey(int32_t number, int32_t generation)
{
    // The Encrypt dictionary's own object gets an empty key.
    if (number == FEncryptObjectNumber)
        return {};
    if (FCryptMethod == 2)
        return FFileKey;
    // The key is built from the authenticated key, the low three bytes of the object number, the
    // low two bytes of the generation, and "sAlT" for AESV2. The MD5 of that is cut to the key
    // length + 5, at most 16 bytes; a 5-byte key gives 10.
    plat::ByteString input = FAuthenticatedKey;
    input += static_cast<char>(number & 0xFF);
    input += static_cast<char>((number >> 8) & 0xFF);
    input += static_cast<char>((number >> 16) & 0xFF);
    input += static_cast<char>(generation & 0xFF);
    input += static_cast<char>((generation >> 8) & 0xFF);
    if (FKeyMode == 2)
        input += "sAlT";
    return Head(MD5Bytes(input), std::min<size_t>(FAuthenticatedKey.size() + 5, 16));
}

void TPDFDocument::DecryptData(const plat::ByteString& key, TPDFObject* object)
{
    // Nothing changes until a password has been accepted. Strings are decrypted in place, so a
    // second call on the same object would decrypt them again.
    if (!(FUserAuthenticated || FOwnerAuthenticated) || !object)
        return;
    auto decrypt = [&](const plat::ByteString& data) {
        return FCryptMethod == 0 ? RC4Crypt(key, data) : AESDecryptWithIV(key, data);
    };
    // Walked with an explicit stack: nesting depth comes from the file.
    std::vector<TPDFObject*> pending{object};
    while (!pending.empty()) {
        TPDFObject* obj = pending.back();
        pending.pop_back();
        if (auto* dict = PDFCast<TPDFDictionary>(obj)) {
            // Children are pushed in reverse so that they are handled in their stored order.
            for (int32_t i = dict->GetCount() - 1; i >= 0; --i) {
                if (TPDFObject* value = dict->GetEntry(i).Value)
                    pending.push_back(value);
            }
        } else if (auto* array = PDFCast<TPDFArray>(obj)) {
            for (int32_t i = array->GetCount() - 1; i >= 0; --i) {
                if (TPDFObject* item = array->GetItem(i))
                    pending.push_back(item);
            }
        } else if (auto* str = PDFCast<TPDFString>(obj)) {
            if (FEncryptStrings)
                str->SetValue(decrypt(str->GetValue()));
        } else if (auto* stream = PDFCast<TPDFStream>(obj)) {
            TPDFDictionary* dict = stream->Dict();
            // The stream's raw data is decrypted before its dictionary is queued; the dictionary
            // is then walked so that its own strings are decrypted too.
            if (StreamIsEncrypted(dict))
                stream->SetRawData(decrypt(plat::ByteString(stream->RawData())));
            if (dict)
                pending.push_back(dict);
        }
    }
}

}  // namespace pdf
