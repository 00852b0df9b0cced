#include "pdf/core/encrypt.h"

#include "hex.h"
#include "pdf/core/aes.h"
#include "pdf/core/document.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"
#include "pdf_builder.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace pdf;

std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(QS_TEST_DATA_DIR) + "/encrypted/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The content stream of page 1 (decoded) and the document title, as the document reads them.
struct Contents {
    std::string page;
    std::string title;
    std::string metadata;
};

Contents Read(TPDFDocument& doc)
{
    Contents c;
    TPDFDictionary* page = doc.PageTree()->GetPage(1);
    if (!page)
        return c;
    TPDFObject* contents = page->GetValue("Contents", true);
    if (auto* array = PDFCast<TPDFArray>(contents)) {
        if (auto* ref = PDFCast<TPDFIndRef>(array->GetItem(0)))
            contents = ref->Resolve();
    }
    if (auto* stream = PDFCast<TPDFStream>(contents))
        c.page = stream->GetDecodedData();
    if (auto* info = PDFCast<TPDFDictionary>(doc.Trailer()->GetValue("Info", true))) {
        if (auto* title = PDFCast<TPDFString>(info->GetValue("Title", true)))
            c.title = title->GetValue();
    }
    if (auto* meta = PDFCast<TPDFStream>(doc.GetRoot()->GetValue("Metadata", true)))
        c.metadata = meta->GetDecodedData();
    return c;
}

TEST(SecurityHandler, OpensEveryRevisionWithUserOrOwnerPassword)
{
    struct Case {
        const char* file;
        const char16_t* user;
        const char16_t* owner;
        int32_t revision;
        uint8_t cryptMethod;
        int32_t keyLength;
    } cases[] = {
        {"rc4-40.pdf", u"user", u"owner", 2, 0, 40},
        {"rc4-128.pdf", u"user", u"owner", 3, 0, 128},
        {"aes-128.pdf", u"user", u"owner", 4, 1, 128},
        {"aes-128-cleartext-metadata.pdf", u"user", u"owner", 4, 1, 128},
        {"aes-256-r5.pdf", u"user", u"owner", 5, 2, 256},
        {"aes-256.pdf", u"user", u"owner", 6, 2, 256},
        {"aes-256-objstm.pdf", u"user", u"owner", 6, 2, 256},
        {"aes-256-utf8.pdf", u"p\u00e4ssw\u00f6rd", u"\u00d6wner", 6, 2, 256},
    };
    for (const auto& c : cases) {
        const std::string data = ReadFixture(c.file);
        ASSERT_FALSE(data.empty()) << c.file;
        for (int who = 0; who < 2; ++who) {
            TPDFDocument doc;
            ASSERT_EQ(doc.LoadFromBytes(data, who == 0 ? c.user : c.owner), lrOpened) << c.file << " " << who;
            EXPECT_EQ(doc.UserAuthenticated(), who == 0) << c.file;
            EXPECT_EQ(doc.OwnerAuthenticated(), who == 1) << c.file;
            EXPECT_FALSE(doc.OpensWithoutPassword()) << c.file;
            EXPECT_EQ(doc.Revision(), c.revision) << c.file;
            EXPECT_EQ(doc.CryptMethod(), c.cryptMethod) << c.file;
            if (c.cryptMethod != 2) {
                EXPECT_EQ(doc.KeyLength(), c.keyLength) << c.file;
            }
            EXPECT_EQ(doc.Permissions(), -4) << c.file;
            const Contents read = Read(doc);
            EXPECT_EQ(read.page, "BT /F1 12 Tf (Hello) Tj ET") << c.file;
            EXPECT_EQ(read.title, "Secret title") << c.file;
            EXPECT_NE(read.metadata.find("<x:xmpmeta>meta</x:xmpmeta>"), std::string::npos) << c.file;
        }
        TPDFDocument wrong;
        EXPECT_EQ(wrong.LoadFromBytes(data, u"wrong"), lrWrongPassword) << c.file;
        EXPECT_EQ(wrong.ObjectCount(), 0) << c.file;
    }
}

TEST(SecurityHandler, Revision5And6PasswordsArePreparedWithSASLprep)
{
    // The files were made with the prepared bytes; each password here is typed another way.
    const std::u16string longPassword = u"\u00a0" + std::u16string(199, u'a');  // 201 bytes of UTF-8
    struct Case {
        const char* file;
        std::u16string password;
        bool owner;
    } cases[] = {
        {"aes-256-saslprep.pdf", u"caf\u00e9", false},          // as made
        {"aes-256-saslprep.pdf", u"cafe\u0301", false},         // decomposed: normalised to NFC
        {"aes-256-saslprep.pdf", u"pass\u00a0word", true},      // no-break space: a space
        {"aes-256-saslprep.pdf", u"pass\u2003word", true},      // em space: a space
        {"aes-256-saslprep.pdf", u"caf\u00ad\u00e9", false},     // soft hyphen: mapped to nothing
        {"aes-256-r5-saslprep.pdf", longPassword, false},        // prepared, then cut to 127 bytes
        {"aes-256-r5-saslprep.pdf", u"a\u0007b", true},         // prohibited: hashed as given
    };
    for (const auto& c : cases) {
        const std::string data = ReadFixture(c.file);
        ASSERT_FALSE(data.empty()) << c.file;
        TPDFDocument doc;
        const std::string label = std::string(c.file) + " " + plat::WideToUtf8(c.password);
        ASSERT_EQ(doc.LoadFromBytes(data, c.password), lrOpened) << label;
        EXPECT_EQ(doc.OwnerAuthenticated(), c.owner) << label;
        EXPECT_EQ(Read(doc).title, "Secret title") << label;
    }
    // A different 128th byte after preparation changes nothing; a different 127th does.
    TPDFDocument doc;
    const std::string data = ReadFixture("aes-256-r5-saslprep.pdf");
    EXPECT_EQ(doc.LoadFromBytes(data, u" " + std::u16string(126, u'a') + u"zzz"), lrOpened);
    EXPECT_EQ(doc.LoadFromBytes(data, u" " + std::u16string(125, u'a') + u"z"), lrWrongPassword);
}

TEST(SecurityHandler, PrepareAESV3Password)
{
    const struct {
        const char* utf8;
        const char* prepared;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"cafe\xcc\x81", "caf\xc3\xa9"},            // NFKC composes
        {"\xef\xac\x81x", "fix"},                   // NFKC: the ligature fi
        {"a\xc2\xa0" "b", "a b"},                      // no-break space
        {"a\xc2\xad" "b", "ab"},                       // soft hyphen maps to nothing
        {"a\x07b", "a\x07b"},                       // prohibited: left as given
        {"\xd8\xa7" "a", "\xd8\xa7" "a"},                 // mixed bidirectional text: left as given
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrepareAESV3Password(c.utf8), c.prepared) << c.utf8;
    EXPECT_EQ(PrepareAESV3Password(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(PrepareAESV3Password(std::string(200, 'p')), std::string(127, 'p'));
}

// Files whose crypt filters leave strings, streams or everything but attachments as stored. The
// key material (O, U, OE, UE, Perms, ID and the object keys) comes from a file qpdf encrypted with
// the passwords "user" and "owner"; only the data the filters name is encrypted here.
class CryptFilterFile {
public:
    CryptFilterFile(const char* baseFile, const std::string& cryptFilterEntries, bool strings,
                    bool streams, bool embeddedFiles)
    {
        const std::string base = ReadFixture(baseFile);
        EXPECT_EQ(FKeys.LoadFromBytes(base, u"user"), lrOpened) << baseFile;
        auto* encrypt = PDFCast<TPDFDictionary>(FKeys.Trailer()->GetValue("Encrypt", true));
        if (!encrypt)
            return;
        std::string entries = "<< /Filter /Standard /P -4 ";
        // A revision 3 file's keys serve revision 4 as well (with its metadata encrypted).
        for (const char* key : {"V", "R"})
            entries += std::string("/") + key + " " + std::to_string(std::max(encrypt->GetInteger(key, 0), 4)) + " ";
        for (const char* key : {"O", "U", "OE", "UE", "Perms"}) {
            if (auto* str = PDFCast<TPDFString>(encrypt->GetValue(key, false)))
                entries += std::string("/") + key + " <" + hextest::Hex(str->GetValue()) + "> ";
        }
        entries += cryptFilterEntries + " >>";

        pdftest::PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" +
                        Str(1, "a.txt", strings) + " 6 0 R] >> >> >>");
        b.Object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
        b.Stream(4, "", Data(4, "BT /F1 12 Tf (Hello) Tj ET", streams));
        b.Object(5, "<< /Title " + Str(5, "Secret title", strings) + " >>");
        b.Object(6, "<< /Type /Filespec /F " + Str(6, "a.txt", strings) + " /EF << /F 10 0 R >> >>");
        // Streams whose own Crypt filter overrides the defaults, either way.
        b.Stream(8, "/Filter /Crypt /DecodeParms << /Name /Identity >>", "stored as is");
        b.Stream(9, "/Filter [/Crypt] /DecodeParms [<< /Type /CryptFilterDecodeParms /Name /StdCF >>]",
                 Data(9, "encrypted by name", true));
        b.Stream(10, "/Type /EmbeddedFile", Data(10, "attached data", embeddedFiles));
        b.Object(20, entries);
        b.XRefTable("/Root 1 0 R /Info 5 0 R /Encrypt 20 0 R /ID [<31415926535897932384626433832795>"
                    "<31415926535897932384626433832795>]");
        Bytes = b.Data;
    }

    std::string Bytes;

private:
    std::string Data(int number, const std::string& plain, bool encrypted)
    {
        if (!encrypted)
            return plain;
        EXPECT_NE(number, FKeys.EncryptObjectNumber());
        const plat::ByteString key = FKeys.GetObjectKey(number, 0);
        if (FKeys.CryptMethod() == 0)
            return RC4Crypt(key, plain);
        const plat::ByteString iv = "0123456789abcdef";
        const size_t pad = 16 - plain.size() % 16;
        return iv + AESEncryptString(key, iv, plain + std::string(pad, static_cast<char>(pad)));
    }

    std::string Str(int number, const std::string& text, bool encrypted)
    {
        std::string hex = "<";  // appended, not concatenated: gcc 12 -O3 misreads "<" + string
        hex += hextest::Hex(Data(number, text, encrypted));
        return hex + ">";
    }

    TPDFDocument FKeys;
};

TEST(SecurityHandler, IdentityCryptFiltersLeaveTheirDataAsStored)
{
    const char* aesV2 = "/CF << /StdCF << /CFM /AESV2 /Length 16 /AuthEvent /DocOpen >> >>";
    const char* aesV3 = "/CF << /StdCF << /CFM /AESV3 /Length 32 /AuthEvent /DocOpen >> >>";
    const char* rc4V2 = "/CF << /StdCF << /CFM /V2 /Length 16 >> >>";
    struct Case {
        const char* base;
        std::string filters;
        bool strings, streams, embeddedFiles;
    } cases[] = {
        {"aes-128.pdf", std::string(aesV2) + " /StrF /Identity /StmF /StdCF", false, true, true},
        {"aes-128.pdf", std::string(aesV2) + " /StrF /StdCF /StmF /Identity", true, false, false},
        {"rc4-128.pdf", std::string(rc4V2) + " /StrF /Identity /StmF /StdCF", false, true, true},
        // Only attachments encrypted.
        {"aes-256.pdf", std::string(aesV3) + " /StrF /Identity /StmF /Identity /EFF /StdCF", false, false, true},
        // No StrF or StmF: both Identity, and EFF follows StmF.
        {"aes-256.pdf", std::string(aesV3), false, false, false},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.base) + " " + c.filters;
        const std::string file = CryptFilterFile(c.base, c.filters, c.strings, c.streams, c.embeddedFiles).Bytes;
        for (const char16_t* password : {u"user", u"owner"}) {
            TPDFDocument doc;
            ASSERT_EQ(doc.LoadFromBytes(file, password), lrOpened) << label;
            EXPECT_EQ(doc.EncryptStrings(), c.strings) << label;
            EXPECT_EQ(doc.EncryptStreams(), c.streams) << label;
            EXPECT_EQ(doc.EncryptEmbeddedFiles(), c.embeddedFiles) << label;
            const Contents read = Read(doc);
            EXPECT_EQ(read.page, "BT /F1 12 Tf (Hello) Tj ET") << label;
            EXPECT_EQ(read.title, "Secret title") << label;
            auto stream = [&](int32_t number) {
                auto* s = PDFCast<TPDFStream>(doc.LookupObject(number, 0));
                return s ? s->GetDecodedData() : std::string();
            };
            EXPECT_EQ(stream(8), "stored as is") << label;
            EXPECT_EQ(stream(9), "encrypted by name") << label;
            EXPECT_EQ(stream(10), "attached data") << label;
            auto* fileSpec = PDFCast<TPDFDictionary>(doc.LookupObject(6, 0));
            ASSERT_NE(fileSpec, nullptr) << label;
            auto* name = PDFCast<TPDFString>(fileSpec->GetValue("F", false));
            ASSERT_NE(name, nullptr) << label;
            EXPECT_EQ(name->GetValue(), "a.txt") << label;
        }
        TPDFDocument wrong;
        EXPECT_EQ(wrong.LoadFromBytes(file, u"wrong"), lrWrongPassword) << label;
    }
}

TEST(SecurityHandler, EmptyUserPasswordOpensWithoutAPassword)
{
    const std::string data = ReadFixture("aes-128-empty-user.pdf");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(data, u""), lrOpened);
    EXPECT_TRUE(doc.OpensWithoutPassword());
    EXPECT_TRUE(doc.UserAuthenticated());
    EXPECT_EQ(Read(doc).title, "Secret title");
    TPDFDocument owner;
    ASSERT_EQ(owner.LoadFromBytes(data, u"owner"), lrOpened);
    EXPECT_TRUE(owner.OwnerAuthenticated());
    EXPECT_TRUE(owner.OpensWithoutPassword());
}

TEST(SecurityHandler, ObjectKeys)
{
    TPDFDocument rc4;
    ASSERT_EQ(rc4.LoadFromBytes(ReadFixture("rc4-40.pdf"), u"user"), lrOpened);
    EXPECT_EQ(rc4.AuthenticatedKey().size(), 5u);
    EXPECT_EQ(rc4.GetObjectKey(4, 0).size(), 10u);
    EXPECT_TRUE(rc4.GetObjectKey(rc4.EncryptObjectNumber(), 0).empty());

    TPDFDocument aes;
    ASSERT_EQ(aes.LoadFromBytes(ReadFixture("aes-128.pdf"), u"user"), lrOpened);
    EXPECT_EQ(aes.KeyMode(), 2);
    EXPECT_EQ(aes.GetObjectKey(4, 0).size(), 16u);
    EXPECT_NE(aes.GetObjectKey(4, 0), aes.GetObjectKey(5, 0));

    TPDFDocument aes256;
    ASSERT_EQ(aes256.LoadFromBytes(ReadFixture("aes-256.pdf"), u"user"), lrOpened);
    EXPECT_EQ(aes256.GetObjectKey(4, 0), aes256.FileKey());
    EXPECT_EQ(aes256.FileKey().size(), 32u);
}

TEST(SecurityHandler, CrossReferenceStreamsAreReadAsStored)
{
    // A cross-reference stream is never encrypted: loaded as an indirect object of an encrypted
    // file, its rows come out as written (here 10 rows of 1 + 2 + 1 bytes).
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(ReadFixture("aes-256-objstm.pdf"), u"user"), lrOpened);
    TPDFStream* xref = nullptr;
    for (int32_t slot = 0; slot < doc.ObjectCount() && !xref; ++slot) {
        auto* stream = PDFCast<TPDFStream>(doc.ObjectAt(slot)->GetObject());
        if (stream && stream->Dict()->GetType() == "XRef")
            xref = stream;
    }
    ASSERT_NE(xref, nullptr);
    EXPECT_EQ(xref->GetDecodedData().size(), 40u);
}

TEST(SecurityHandler, ObjectStreamTypedXRefIsDecrypted)
{
    // Only a real cross-reference stream (one with /W) is stored in clear text: an object stream
    // whose /Type says XRef is decrypted like any other.
    std::string data = ReadFixture("aes-256-objstm.pdf");
    const size_t type = data.find("/Type /ObjStm");
    ASSERT_NE(type, std::string::npos);
    data.replace(type, 13, "/Type /XRef  ");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(data, u"user"), lrOpened);
    EXPECT_EQ(doc.PageTree()->PageCount(), 1);
    EXPECT_EQ(Read(doc).page, "BT /F1 12 Tf (Hello) Tj ET");
    EXPECT_EQ(Read(doc).title, "Secret title");
}

TEST(SecurityHandler, PasswordsWithoutEncryption)
{
    pdftest::PdfBuilder b;
    b.SimpleDocument(1);
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
    EXPECT_EQ(doc.GetEncryptionStatus(), 0);
    doc.SetPassword(u"");
    EXPECT_TRUE(doc.UserAuthenticated());
    doc.SetPassword(u"x");
    EXPECT_FALSE(doc.UserAuthenticated());
    EXPECT_FALSE(doc.OwnerAuthenticated());
}

TEST(SecurityHandler, UnsupportedHandlersRefuseEveryPassword)
{
    // Each Encrypt dictionary here is outside what the handler supports.
    const char* dictionaries[] = {
        "<< /Filter /Other /V 2 /R 3 /O (x) /U (y) /P -4 >>",
        "<< /Filter /Standard /V 3 /R 3 /O (x) /U (y) /P -4 >>",
        // StmF names a filter CF does not hold; filters of two methods; a method the handler lacks.
        "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /Other /CF << /StdCF << /CFM /AESV2 >> >> /P -4 >>",
        "<< /Filter /Standard /V 4 /R 4 /StrF /A /StmF /B /CF << /A << /CFM /AESV2 >> /B << /CFM /V2 >> >> /P -4 >>",
        "<< /Filter /Standard /V 4 /R 4 /StrF /Identity /StmF /StdCF /CF << /StdCF << /CFM /None >> >> /P -4 >>",
        "<< /Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> /P -4 >>",
    };
    for (const char* dict : dictionaries) {
        pdftest::PdfBuilder b;
        b.SimpleDocument(1);
        b.Object(9, dict);
        b.XRefTable("/Root 1 0 R /Encrypt 9 0 R /ID [<0102><0102>]");
        TPDFDocument doc;
        EXPECT_EQ(doc.LoadFromBytes(b.Data, u""), lrWrongPassword) << dict;
        EXPECT_EQ(doc.LoadFromBytes(b.Data, u"x"), lrWrongPassword) << dict;

        // Refused for the handler, not for the garbled O and U.
        pdftest::PdfBuilder plain;
        plain.SimpleDocument(1);
        plain.XRefTable("/Root 1 0 R /ID [<0102><0102>]");
        ASSERT_EQ(doc.LoadFromBytes(plain.Data, u""), lrOpened);
        doc.Trailer()->SetValue("Encrypt", doc.Structure()->ParseObject(dict));
        doc.ReadEncryptDictionary();
        EXPECT_EQ(doc.GetEncryptionStatus(), 2) << dict;
    }
}

TEST(SecurityHandler, EncryptDictionaryReadingAndKeyLengths)
{
    struct Case {
        const char* dict;
        int32_t keyLength;
        uint8_t keyMode;  // chosen by a password test
        size_t keyBytes;
    } cases[] = {
        {"/V 2 /R 3", 0, 1, 16},  // V 2 without Length: a 16-byte key
        {"/V 2 /R 3 /Length 56", 56, 5, 7},
        {"/V 2 /R 3 /Length 128", 128, 1, 16},
        {"/V 1 /R 2 /Length 128", 40, 0, 5},  // V 1 R 2 ignores Length
        {"/V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 /Length 16 >> >>", 128, 2, 16},
        {"/V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >>", 128, 2, 16},
        {"/V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 >> >>", 40, 0, 5},
    };
    for (const auto& c : cases) {
        pdftest::PdfBuilder b;
        b.SimpleDocument(1);
        b.XRefTable("/Root 1 0 R /ID [<0102><0102>]");
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
        doc.Trailer()->SetValue("Encrypt", doc.Structure()->ParseObject(
                                               std::string("<< /Filter /Standard /O (o) /U (u) /P -4 ") + c.dict + " >>"));
        doc.ReadEncryptDictionary();
        EXPECT_EQ(doc.GetEncryptionStatus(), 1) << c.dict;
        EXPECT_EQ(doc.KeyLength(), c.keyLength) << c.dict;
        EXPECT_FALSE(doc.CheckUserPassword(u"")) << c.dict;
        EXPECT_EQ(doc.KeyMode(), c.keyMode) << c.dict;
        EXPECT_EQ(doc.FileKey().size(), c.keyBytes) << c.dict;
    }
}

TEST(SecurityHandler, Revision6HashIsDeterministicAndDependsOnEveryInput)
{
    const plat::ByteString pw = "user";
    const plat::ByteString a = Revision6Hash(pw, "input", "");
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a, Revision6Hash(pw, "input", ""));
    EXPECT_NE(a, Revision6Hash("User", "input", ""));
    EXPECT_NE(a, Revision6Hash(pw, "inpuT", ""));
    EXPECT_NE(a, Revision6Hash(pw, "input", plat::ByteString(48, 'u')));
    // Passwords are cut to 127 bytes.
    EXPECT_EQ(Revision6Hash(plat::ByteString(127, 'p'), "x", ""), Revision6Hash(plat::ByteString(200, 'p'), "x", ""));
}

TEST(SecurityHandler, PasswordPadding)
{
    EXPECT_EQ(PadPassword(""), plat::ByteString(reinterpret_cast<const char*>(kPasswordPadding), 32));
    EXPECT_EQ(PadPassword("ab").substr(0, 3), plat::ByteString("ab\x28"));
    EXPECT_EQ(PadPassword(plat::ByteString(40, 'z')), plat::ByteString(32, 'z'));
}

}  // namespace
