// A PDF document held in memory: the whole file as one byte string, an index of its indirect
// objects (from the cross-reference data or from a raw scan), the standard security handler's
// state and the page tree. Objects are parsed lazily, on first access, and decrypted then.
#pragma once

#include "pdf/core/filter_source.h"
#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pdf {

class TPDFArray;
class TPDFDecodeAhead;
class TPDFDictionary;
class TPDFDocument;
class TPDFFont;
class TPDFImage;
class TPDFIndRef;
class TPDFObject;
class TPDFPageTree;
class TPDFStream;
class TPDFStructure;
class TTalvanePDFLibraryXMP;
class TZRLSortedUniqueIntegerList;

enum TPDFLoadResult : uint8_t {
    lrOpened = 0,
    lrWrongPassword = 1,
    lrNotPDF = 2,  // not a PDF, or unreadable
};

// One entry collected from the cross-reference data.
struct TPDFXRefEntry {
    int32_t ObjectNumber = 0;
    int32_t Generation = 0;
    int64_t Offset = 0;
    uint8_t InUse = 0;
    int32_t StreamNumber = 0;  // object number of the containing object stream
    int32_t StreamIndex = 0;   // index inside that stream
    uint8_t Compressed = 0;
};

// One entry of the object index: where an object's text lies and, once loaded, its object.
// Documents index millions of entries that are never read: an entry is a plain record, kept
// with the others in blocks of the document (pointers to it stay valid as the index grows).
class TPDFIndObj {
public:
    TPDFIndObj() = default;
    explicit TPDFIndObj(TPDFDocument* document) : Document(document) {}

    // Loads (and decrypts) on first use.
    TPDFObject* GetObject();
    // Cuts the text out of the file (or out of the object stream) and parses it.
    void Load();
    void Decrypt();
    plat::ByteString GetText();
    // Delimits the data of a stream in the text after "obj": start (0-based) and length.
    bool FindStreamData(std::string_view text, size_t& start, size_t& length);

    TPDFDocument* Document = nullptr;
    TPDFObject* ParsedObject = nullptr;  // owned by the document's arena
    int32_t ObjectNumber = 0;
    int32_t Generation = 0;
    uint32_t Offset = 0;                 // start of the text in the file data
    uint32_t TextLength = 0;
    int32_t StreamNumber = 0;
    int32_t StreamIndex = 0;
    uint8_t Loaded = 0;
    uint8_t Decrypted = 0;
    uint8_t Compressed = 0;

private:
    // The same when the stream's dictionary, ending at dictEnd, is already parsed.
    bool FindStreamData(std::string_view text, size_t& start, size_t& length, size_t dictEnd,
                        TPDFDictionary* dict);
};

// An object stream's decoded data, decoded only as far as the objects read from it reach, and
// its header.
class TPDFObjectStream : public plat::TObject {
public:
    // A header item that is not a number, or one beyond the 64-bit range.
    static constexpr int64_t NotAnInteger = INT64_MIN;

    // The decoded data so far, from DataStart on: the header before /First is dropped once read.
    plat::ByteString Data;
    int64_t DataStart = 0;
    // The items of the header (the text before /First read as the elements of an array), each
    // as the integer nearest its number (ties to even) or NotAnInteger: the object numbers and
    // offsets of the pairs.
    std::vector<int64_t> Header;
    int32_t First = 0;
    int32_t N = 0;
    // Decodes until the data reaches upTo bytes (at most the reach) or has ended (then Complete
    // is set).
    void Fill(int64_t upTo);
    // Drops the decoded bytes before position at (as far as they are decoded).
    void DropBefore(int64_t at);
    bool Complete() const { return FEnded; }
    // The stream whose data this holds, decoded as objects are read and never past reach bytes.
    void SetSource(const TPDFStream* stream, int64_t reach)
    {
        FStream = stream;
        FReach = reach;
    }

private:
    const TPDFStream* FStream = nullptr;  // owned by the document's arena
    std::unique_ptr<TFilterSource> FSource;
    int64_t FReach = 0;
    int64_t FSourceNeed = 0;  // the need the source was opened with
    bool FEnded = false;
};

// The engine's banner, which the documents the engine makes carry as "Producer" and "Creator".
inline constexpr const char16_t* EngineBanner = u"Talvane Ostrada Library 9.12 (Quendal Sarnolo)";

class TPDFDocument : public plat::TObject {
public:
    TPDFDocument();
    ~TPDFDocument() override;
    TPDFDocument(const TPDFDocument&) = delete;
    TPDFDocument& operator=(const TPDFDocument&) = delete;

    // ---- Loading ----------------------------------------------------------------------------

    // Reads the whole stream (positioned at its start) and opens it with the password.
    TPDFLoadResult LoadFromStream(plat::TStream& stream, const plat::WideString& password);
    // The same for bytes already in memory.
    TPDFLoadResult LoadFromBytes(plat::ByteString data, const plat::WideString& password);
    // Opens FileData: header, cross-reference data, password, page tree.
    TPDFLoadResult Open(const plat::WideString& password);
    bool CheckHeader();
    // Always ends with an object index: from the cross-reference data, or from a raw scan.
    bool LoadXRef();
    // From the entries collected while the document opens.
    void BuildObjectIndex();
    void RebuildNumberIndex();
    void Reset();

    // ---- Objects ----------------------------------------------------------------------------

    // The entry with that number, or nil.
    TPDFIndObj* FindObject(int32_t number);
    // The text of the entry's object ("n g obj" and the object). One of an object stream takes
    // no more than reach bytes of the stream past the object's start; cut then says whether the
    // reach, not the next object or the end of the data, ended it.
    plat::ByteString GetObjectText(const TPDFIndObj& entry, int64_t reach = INT64_MAX, bool* cut = nullptr);
    // The object with that number (generation ignored), or nil.
    TPDFObject* LookupObject(int32_t number, int32_t generation);
    TPDFIndObj* AddObject(TPDFObject* object);
    TPDFIndRef* AddObjectRef(TPDFObject* object);
    void RegisterNewObject(TPDFObject* object, int32_t& number, int32_t& generation);
    int32_t ObjectCount() const { return static_cast<int32_t>(FObjectIndex.size()); }
    // Index entry by slot (file-offset order, then objects made in memory); nil out of range.
    TPDFIndObj* ObjectAt(int32_t slot) const;

    // ---- Catalog ----------------------------------------------------------------------------

    // The catalog; a new one is made when the trailer has none.
    TPDFDictionary* GetRoot();
    // The catalog's Pages dictionary, or nil.
    TPDFDictionary* GetPages();
    // The document information dictionary; a new one is made when the trailer has none.
    TPDFDictionary* GetInfo();
    // Stores text as a PDF text string under key in the information dictionary and mirrors the
    // standard keys into the XMP metadata.
    void SetInfo(const plat::ByteString& key, const plat::WideString& value);
    void SetInfoRaw(const plat::ByteString& key, const plat::ByteString& bytes);
    // The XML of the catalog's metadata stream, or empty.
    plat::ByteString GetXMPText();
    // Turns the document into a new blank one-page document (US Letter); 1.
    int NewBlankDocument();
    TTalvanePDFLibraryXMP* XMP() const { return FXMP.get(); }

    // ---- Fonts ------------------------------------------------------------------------------

    // Adds standard font index (0..13, in the order of StandardFontNames); nil for other indexes.
    TPDFFont* AddStandardFont(int index);
    // nil out of range.
    TPDFFont* GetFont(int32_t index) const;
    int32_t GetFontCount() const { return static_cast<int32_t>(FFonts.size()); }
    bool HasFont(const TPDFFont* font) const;

    // ---- Found images -----------------------------------------------------------------------

    // Search by pages: the images the pages use (their resources, nested forms and tiling
    // patterns, their annotations' normal appearances), each image object once. Returns the
    // number of entries added; decodeFully has JPEG and fax data decoded as well.
    int32_t FindPageImages(bool decodeFully);
    // Search by objects: every image XObject among the indirect objects present.
    int32_t FindAllImageXObjects(bool decodeFully);
    // Appends one image's entry, which decodes when its kind, bytes or colour are first asked
    // for; data kept encoded whose kind the dictionary alone tells (KeptImageKind) reports it
    // without a decode. An error while decoding ends that image only: it is listed as a BMP with
    // whatever bytes the decoder had (possibly none).
    void AddFoundImage(TPDFStream* stream, int32_t objectNumber, int32_t generation, bool decodeFully);
    // Entries added from now on whose decode ends in a PNG file of plain samples have its image
    // data stored, not compressed (the image decoder's UncompressedPNG); off by default.
    void SetUncompressedPNG(bool value) { FUncompressedPNG = value; }
    bool UncompressedPNG() const { return FUncompressedPNG; }
    int32_t GetImageCount() const { return static_cast<int32_t>(FFoundImages.size()); }
    // What decodes the found images of the decoded modes ahead of the caller (nil before any).
    TPDFDecodeAhead* DecodeAhead() const { return FDecodeAhead.get(); }
    // nil outside 0..count-1.
    TPDFImage* GetImage(int32_t index) const;
    bool HasImage(const TPDFImage* image) const;

    // ---- Page-tree services -----------------------------------------------------------------

    // Loads the object and everything it refers to, each object once.
    void LoadObjectDeep(int32_t number);
    void RemoveObject(int32_t number, int32_t generation);
    // The page number whose "Kids" reference has the object's numbers; 0 when none.
    int32_t PageNumberOfObject(TPDFObject* object);

    // ---- Security handler -------------------------------------------------------------------

    // 0 no Encrypt entry, 1 supported standard handler, 2 unsupported.
    int GetEncryptionStatus();
    bool CanDecrypt();
    void ReadEncryptDictionary();
    void SetPassword(const plat::WideString& password);
    bool CheckUserPassword(const plat::WideString& password);
    bool CheckOwnerPassword(const plat::WideString& password);
    void ComputeFileKey();
    TPDFArray* GetFileID();
    void SetPermissions(int32_t p) { FKeyPermissions = static_cast<uint32_t>(p); }
    plat::ByteString GetObjectKey(int32_t number, int32_t generation);
    void DecryptData(const plat::ByteString& key, TPDFObject* object);

    // ---- Cross-reference handlers -----------------------------------------------------------

    void OnXRefEntry(int32_t number, int32_t value, char type, int64_t field);
    void OnXRefTrailer(const plat::ByteString& text);
    void OnXRefSection(int64_t position);

    // ---- State ------------------------------------------------------------------------------

    const plat::ByteString& FileData() const { return FFileData; }
    int32_t FileSize() const { return FFileSize; }
    const plat::WideString& FileName() const { return FFileName; }
    void SetFileName(const plat::WideString& name) { FFileName = name; }
    const plat::ByteString& HeaderVersion() const { return FHeaderVersion; }
    TPDFDictionary* Trailer() const { return FTrailer; }
    TPDFStructure* Structure() const { return FStructure.get(); }
    TPDFPageTree* PageTree() const { return FPageTree.get(); }
    const std::vector<int64_t>& SectionPositions() const { return FSectionPositions; }
    bool Linearized() const { return FLinearized; }
    bool Rebuilt() const { return FRebuilt; }
    bool OpensWithoutPassword() const { return FOpensWithoutPassword; }

    bool Encrypted() const { return FEncrypted; }
    bool UserAuthenticated() const { return FUserAuthenticated; }
    bool OwnerAuthenticated() const { return FOwnerAuthenticated; }
    int32_t KeyLength() const { return FKeyLength; }
    int32_t Revision() const { return FRevision; }
    int32_t Version() const { return FVersion; }
    int32_t Permissions() const { return FPermissions; }
    uint8_t CryptMethod() const { return FCryptMethod; }
    uint8_t KeyMode() const { return FKeyMode; }
    bool EncryptMetadata() const { return FEncryptMetadata; }
    bool EncryptStrings() const { return FEncryptStrings; }
    bool EncryptStreams() const { return FEncryptStreams; }
    bool EncryptEmbeddedFiles() const { return FEncryptEmbeddedFiles; }
    int32_t EncryptObjectNumber() const { return FEncryptObjectNumber; }
    const plat::ByteString& FileKey() const { return FFileKey; }
    const plat::ByteString& AuthenticatedKey() const { return FAuthenticatedKey; }

private:
    friend class TPDFIndObj;

    void InitFields();
    // Replaces the collected entries by the objects a raw scan finds (keeping compressed entries
    // for numbers the scan does not find) and rebuilds the index.
    void RebuildFromRawScan();
    // The numbers of the collected file-offset entries that do not point at a header of their
    // own number, among about checks entries spread evenly over the table (0: all of them).
    std::vector<int32_t> EntriesNotAtTheirHeaders(size_t checks) const;
    // Replaces the entries that disagree with their headers by what a raw scan finds, adds the
    // numbers the table lost, and rebuilds the index.
    void RepairFromRawScan();
    // For an entry whose text turned out, when it loaded, to start with another object's header
    // (damage the sample at open did not meet): points it at the last header of its own number
    // that a raw scan finds, running the scan once per document. False when there is none.
    bool RepointAtScannedHeader(TPDFIndObj& entry);
    // The catalog's Pages dictionary without making a catalog when there is none.
    TPDFDictionary* FindPages();
    // After a raw scan, when the trailer gives no catalog with pages: the first catalog object
    // (in file order) whose Pages is a dictionary becomes the trailer's Root; its Pages, or nil.
    TPDFDictionary* UseScannedCatalog();
    TPDFLoadResult OpenOnce(const plat::WideString& password);
    void DetectLinearized();
    void ClearSecurityState();
    // The password as the bytes the handler hashes: UTF-8 after SASLprep, at most 127 bytes, for
    // revisions 5 and 6; the 8-bit code page for the others.
    plat::ByteString PasswordBytes(const plat::WideString& password) const;
    bool CheckPasswordCommonStart(const plat::WideString& password, bool& result);
    bool CheckAESV3(const plat::ByteString& pw, bool owner);
    plat::ByteString CryptHash(const plat::ByteString& pw, const plat::ByteString& input,
                               const plat::ByteString& extra) const;
    bool CompareU() const;
    // Whether a stream with this dictionary is stored encrypted, by its crypt filter.
    bool StreamIsEncrypted(TPDFDictionary* dict) const;
    TPDFObjectStream* GetObjectStream(TPDFStream* stream);
    // The text of an entry of an object stream after its header ("n g obj"), as GetObjectText
    // cuts it, in the stream's decoded data (valid until the data grows); false when the entry's
    // text is the default one, a null.
    bool ObjectStreamText(const TPDFIndObj& entry, int64_t reach, std::string_view& text, bool& cut);
    // Whether the entry, not loaded yet, can load as a stream: its text, read as Load reads it
    // first, holds "stream" (or was cut, or has a header Load would look past). An entry that
    // cannot is left unloaded; the reading happens as Load's would, so that what it loads on the
    // way (the object stream) is the same.
    bool MayLoadAsStream(TPDFIndObj& entry);
    // A new entry of the index (not yet in it), from a block with room for at least room more.
    TPDFIndObj* NewEntry(size_t room);
    void InstallPageTree(TPDFDictionary* root, bool withAllServices);

    plat::ByteString FFileData;
    std::vector<plat::ByteString> FRetiredFileData;  // earlier files' bytes, shared by loaded streams
    int32_t FFileSize = 0;
    plat::WideString FFileName;
    plat::ByteString FHeaderVersion;

    // Collected while the document opens, for building the index; released once it is open.
    std::vector<TPDFXRefEntry> FXRefEntries;
    std::vector<int64_t> FSectionPositions;
    std::unique_ptr<TZRLSortedUniqueIntegerList> FSeenNumbers;
    TPDFDictionary* FTrailer = nullptr;

    // The index in slot order; its entries live in FEntryBlocks, which never move.
    std::vector<TPDFIndObj*> FObjectIndex;
    std::vector<std::unique_ptr<TPDFIndObj[]>> FEntryBlocks;
    size_t FEntryBlockSize = 0;
    size_t FEntryBlockUsed = 0;  // of the last block
    std::vector<int32_t> FNumberIndexNumbers;
    std::vector<int32_t> FNumberIndexSlots;
    std::vector<std::unique_ptr<TPDFObjectStream>> FObjectStreams;

    std::unique_ptr<TPDFStructure> FStructure;
    std::unique_ptr<TPDFPageTree> FPageTree;
    std::vector<std::unique_ptr<TPDFFont>> FFonts;
    std::vector<std::unique_ptr<TPDFImage>> FFoundImages;
    // Decodes the found images of the decoded modes ahead of the caller; made with the first.
    std::unique_ptr<TPDFDecodeAhead> FDecodeAhead;
    std::unique_ptr<TTalvanePDFLibraryXMP> FXMP;
    // Raised by every generated font or image name.
    int32_t FNameCounter = 0;
    bool FUncompressedPNG = false;  // for the found images' PNG files

    struct TScannedHeaders;
    std::unique_ptr<TScannedHeaders> FScannedHeaders;  // made by RepointAtScannedHeader

    bool FLinearized = false;
    bool FRebuilt = false;
    bool FOpensWithoutPassword = false;
    int FLoadDepth = 0;  // nesting of object loads (object streams, indirect lengths)

    // Security state.
    bool FEncrypted = false;
    bool FEncryptionRead = false;
    int32_t FKeyLength = 0;
    int32_t FRevision = 0;
    int32_t FVersion = 0;
    plat::ByteString FO, FU, FOE, FUE, FPerms;
    int32_t FPermissions = 0;
    uint8_t FCryptMethod = 0;
    int32_t FEncryptObjectNumber = 0;
    bool FEncryptMetadata = true;
    // What the crypt filters encrypt (StrF, StmF and EFF; everything below V 4), and the crypt
    // filters that a stream's own Crypt filter may name to be decrypted.
    bool FEncryptStrings = true;
    bool FEncryptStreams = true;
    bool FEncryptEmbeddedFiles = true;
    std::vector<plat::ByteString> FCryptFilterNames;
    plat::WideString FPassword;
    bool FUserAuthenticated = false;
    bool FOwnerAuthenticated = false;
    plat::ByteString FAuthenticatedKey;
    plat::ByteString FFileKey;
    uint32_t FKeyPermissions = 0;
    uint8_t FKeyMode = 0;
    // Working values of the revision 2-4 key routine.
    plat::ByteString FOwnerPasswordBytes, FUserPasswordBytes, FOInUse, FUComputed;
};

}  // namespace pdf
