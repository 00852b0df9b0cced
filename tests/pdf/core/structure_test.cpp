#include "pdf/core/structure.h"

#include "pdf/core/flate.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

using namespace pdf;

TEST(PDFObjects, ScalarTexts)
{
    TPDFStructure arena;
    EXPECT_EQ(arena.NewNull()->AsText(), "null");
    EXPECT_EQ(arena.NewBoolean(true)->AsText(), "true");
    EXPECT_EQ(arena.NewBoolean(false)->AsText(), "false");
    EXPECT_EQ(arena.NewNumeric(1.5)->AsText(), "1.5");
    EXPECT_EQ(arena.NewNumeric(2)->AsText(), "2");
    EXPECT_EQ(arena.NewNumeric(0.00004)->AsText(), "0");
    EXPECT_EQ(arena.NewIndRef(12, 0)->AsText(), "12 0 R");
    EXPECT_EQ(arena.NewName(ByteString("A B#C"))->AsText(), "/A#20B#23C");
    EXPECT_EQ(arena.NewName(ByteString("\x7f\x80{}%", 5))->AsText(), "/#7F#80#7B#7D#25");
    EXPECT_EQ(arena.NewString("()\r", PDFStringLiteral)->AsText(), "(\\(\\)\\r)");
    EXPECT_EQ(arena.NewString(ByteString("\x0a\xff", 2), PDFStringHex)->AsText(), "<0AFF>");
    EXPECT_EQ(arena.NewString("x", 2)->AsText(), "");

    arena.SetNumberDecimals(1);
    EXPECT_EQ(arena.NewNumeric(0.25)->AsText(), "0.2");  // ties to even
    arena.Reset();
    EXPECT_EQ(arena.NumberDecimals(), 4);
}

TEST(PDFObjects, NumericRounding)
{
    TPDFStructure arena;
    EXPECT_EQ(arena.NewNumeric(2.5)->GetInteger(), 2);
    EXPECT_EQ(arena.NewNumeric(3.5)->GetInteger(), 4);
    EXPECT_EQ(arena.NewNumeric(-2.5)->GetInteger(), -2);
    EXPECT_EQ(arena.NewNumeric(1e300)->GetInteger(), INT64_MAX);

    TPDFDictionary* d = arena.NewDictionary();
    d->SetValue("A", arena.NewNumeric(2.5));
    d->SetValue("Big", arena.NewNumeric(1e12));
    d->SetValue("Name", arena.NewName("x"));
    EXPECT_EQ(d->GetInteger("A", -1), 2);
    EXPECT_EQ(d->GetInteger("Big", -1), -1);  // beyond 32 bits: the default, not a wrapped value
    EXPECT_EQ(d->GetInteger("Name", -1), -1);
    EXPECT_EQ(d->GetInteger("Missing", -7), -7);
}

TEST(PDFObjects, ArrayTextBreaksLinesBetweenElements)
{
    TPDFStructure arena;
    EXPECT_EQ(arena.NewArray()->AsText(), "[ ]");
    EXPECT_EQ(arena.NewIntegerArray(std::vector<int32_t>{1, 2})->AsText(), "[ 1 2 ]");

    ByteString expected = "[ ";
    for (int i = 0; i < 20; ++i) expected += "123 ";
    expected += "\n";
    for (int i = 0; i < 10; ++i) expected += "123 ";
    expected += "]";
    EXPECT_EQ(arena.NewIntegerArray(std::vector<int32_t>(30, 123))->AsText(), expected);

    // An element that ends with a line feed is not followed by a space.
    TPDFArray* a = arena.NewArray();
    a->Add(arena.NewDictionary());
    a->Add(arena.NewNumeric(1));
    EXPECT_EQ(a->AsText(), "[ <<\n>>\n1 ]");
}

TEST(PDFObjects, DictionaryAndStreamTexts)
{
    TPDFStructure arena;
    TPDFDictionary* d = arena.NewDictionary();
    d->SetValue("Type", arena.NewCommonName("Page"));
    d->SetValue("Count", arena.NewNumeric(3));
    EXPECT_EQ(d->AsText(), "<<\n/Type /Page\n/Count 3\n>>\n");

    // A pair that cannot be written is replaced and the others stay.
    d->SetValue("Huge", arena.NewNumeric(1e300));
    d->SetValue("Inner", arena.NewRealArray(std::vector<double>{1, 1e300}));
    d->SetValue("Last", arena.NewBoolean(true));
    EXPECT_EQ(d->AsText(), "<<\n/Type /Page\n/Count 3\n% bug \n% bug \n/Last true\n>>\n");

    TPDFStream* s = arena.NewStream("abc", false);
    EXPECT_EQ(s->AsText(), "<<\n/Length 3\n>>\nstream\nabc\nendstream");
}

TEST(PDFObjects, SharedNames)
{
    TPDFStructure arena;
    TPDFDictionary* a = arena.NewDictionary();
    TPDFDictionary* b = arena.NewDictionary();
    a->SetValue("Type", arena.NewNull());
    b->SetValue("Type", arena.NewNull());
    EXPECT_EQ(a->GetEntry(0).Key, b->GetEntry(0).Key);
    EXPECT_TRUE(a->GetEntry(0).Key->Shared());

    a->SetValue("Custom", arena.NewNull());
    b->SetValue("Custom", arena.NewNull());
    EXPECT_NE(a->GetEntry(1).Key, b->GetEntry(1).Key);
    EXPECT_TRUE(b->GetEntry(1).Key->Shared());

    EXPECT_TRUE(TPDFStructure::IsListedName("FlateDecode"));
    EXPECT_TRUE(TPDFStructure::IsListedName("Type"));
    EXPECT_FALSE(TPDFStructure::IsListedName("Typ"));
    EXPECT_FALSE(TPDFStructure::IsListedName("Length2"));

    // A shared name is never freed before the arena.
    TPDFName* shared = arena.NewCommonName("Unlisted");
    const int32_t live = arena.LiveCount();
    EXPECT_FALSE(arena.ReleaseObject(shared));
    EXPECT_EQ(arena.LiveCount(), live);
    EXPECT_EQ(arena.FindName("Unlisted"), shared);
}

TEST(PDFObjects, DictionaryEntries)
{
    TPDFStructure arena;
    TPDFDictionary* d = arena.NewDictionary();
    d->SetValue("Self", d);
    EXPECT_EQ(d->GetCount(), 0);

    TPDFName* keyA = arena.NewName("A");
    d->AddEntry(keyA, arena.NewNumeric(1));
    d->AddEntry(arena.NewName("B"), arena.NewNumeric(2));
    TPDFName* keyA2 = arena.NewName("A");
    TPDFNumeric* three = arena.NewNumeric(3);
    d->AddEntry(keyA2, three);  // replaces in place, keeps the position
    ASSERT_EQ(d->GetCount(), 2);
    EXPECT_EQ(d->GetEntry(0).Key, keyA2);
    EXPECT_EQ(d->GetEntry(0).Value, three);
    EXPECT_EQ(d->GetEntry(2).Key, nullptr);
    EXPECT_EQ(d->GetEntry(-1).Value, nullptr);
    EXPECT_EQ(d->IndexOfKey("a"), -1);  // keys are case-sensitive

    EXPECT_EQ(d->GetType(), "");
    d->SetValue("Type", arena.NewCommonName("XObject"));
    EXPECT_EQ(d->GetType(), "XObject");

    d->RemoveKey("A");
    EXPECT_EQ(d->IndexOfKey("B"), 0);
    d->DeleteKey("B");
    d->DeleteKey("Missing");
    EXPECT_EQ(d->GetCount(), 1);
    d->Clear();
    EXPECT_EQ(d->GetCount(), 0);
}

TEST(PDFObjects, ReferencesResolveThroughTheLookup)
{
    TPDFStructure arena;
    TPDFDictionary* d = arena.NewDictionary();
    TPDFIndRef* outer = arena.NewIndRef(5, 0);
    TPDFIndRef* inner = arena.NewIndRef(6, 0);
    d->SetValue("Length", outer);
    EXPECT_EQ(outer->Resolve(), nullptr);  // no lookup installed
    EXPECT_EQ(d->GetValue("Length", true), nullptr);

    TPDFNumeric* value = arena.NewNumeric(42);
    std::map<int32_t, TPDFObject*> objects{{5, inner}, {6, value}};
    arena.OnLookup = [&](const TPDFIndRef*, int32_t number, int32_t, TPDFObject*& result) {
        auto it = objects.find(number);
        if (it != objects.end()) result = it->second;
    };
    EXPECT_EQ(d->GetValue("Length", false), outer);
    EXPECT_EQ(d->GetValue("Length", true), inner);  // one level only
    d->SetValue("Direct", inner);
    EXPECT_EQ(d->GetInteger("Direct", -1), 42);
    EXPECT_EQ(arena.NewIndRef(99, 0)->Resolve(), nullptr);

    TPDFArray* a = arena.NewArray();
    a->Add(arena.NewIndRef(1, 0));
    d->SetValue("Kids", a);
    d->OffsetObjectNumbers(10);
    EXPECT_EQ(outer->ObjectRef(), 15);
    EXPECT_EQ(PDFCast<TPDFIndRef>(a->GetItem(0))->ObjectRef(), 11);
}

TEST(PDFObjects, ArrayOperations)
{
    TPDFStructure arena;
    TPDFArray* a = arena.NewArray();
    EXPECT_TRUE(a->AllNumeric());
    a->ReserveSlots(3);
    EXPECT_EQ(a->SpareCount(), 3);
    TPDFNumeric* n1 = arena.NewNumeric(1);
    TPDFNumeric* n2 = arena.NewNumeric(2);
    TPDFNumeric* n3 = arena.NewNumeric(3);
    a->Add(n1);
    a->Add(n2);
    a->Add(n3);
    EXPECT_EQ(a->SpareCount(), 0);
    EXPECT_EQ(a->GetCount(), 3);
    EXPECT_TRUE(a->AllNumeric());
    EXPECT_EQ(a->GetItem(-1), nullptr);
    EXPECT_EQ(a->GetItem(3), nullptr);

    a->Delete(3);
    EXPECT_EQ(a->GetCount(), 3);
    a->Delete(0);
    EXPECT_EQ(a->GetCount(), 2);
    EXPECT_EQ(a->GetItem(0), n2);
    EXPECT_EQ(a->SpareCount(), 1);
    EXPECT_TRUE(arena.IsRegistered(n1));  // still a part of the array while it was released

    a->SetItem(5, arena.NewNull());
    a->SetItem(1, arena.NewName("x"));
    EXPECT_FALSE(a->AllNumeric());
    EXPECT_EQ(a->AsText(), "[ 2 /x ]");
}

TEST(PDFObjects, ReleaseFreesOnlyOrphans)
{
    TPDFStructure arena;
    TPDFDictionary* parent = arena.NewDictionary();
    TPDFDictionary* child = arena.NewDictionary();
    TPDFNumeric* value = arena.NewNumeric(1);
    child->SetValue("V", value);
    parent->SetValue("Child", child);

    child->Release();  // still a value of parent
    EXPECT_TRUE(arena.IsRegistered(child));

    TPDFDictionary* orphan = arena.NewDictionary();
    TPDFNumeric* orphanValue = arena.NewNumeric(2);
    orphan->SetValue("W", orphanValue);
    const int32_t live = arena.LiveCount();
    orphan->Release();
    EXPECT_EQ(arena.LiveCount(), live - 1);
    EXPECT_TRUE(arena.IsRegistered(orphanValue));
    EXPECT_FALSE(arena.ReleaseObject(nullptr));

    // A stream's dictionary goes with the stream...
    TPDFStream* lone = arena.NewStream("x", false);
    TPDFDictionary* loneDict = lone->Dict();
    lone->Release();
    EXPECT_FALSE(arena.IsRegistered(loneDict));

    // ...and stays, with the stream, while another object lists the stream.
    TPDFStream* held = arena.NewStream("y", false);
    TPDFArray* holder = arena.NewArray();
    holder->Add(held);
    held->Release();
    EXPECT_TRUE(arena.IsRegistered(held));
    ASSERT_TRUE(arena.IsRegistered(held->Dict()));
    EXPECT_EQ(held->Dict()->GetInteger("Length", -1), 1);
}

TEST(PDFObjects, TableGrowsInSteps)
{
    TPDFStructure arena;
    EXPECT_EQ(arena.TableLength(), 0);
    arena.NewNull();
    EXPECT_EQ(arena.TableLength(), 1000);
    EXPECT_EQ(arena.SpareCount(), 999);
    for (int i = 1; i < 901; ++i) arena.NewNull();
    EXPECT_EQ(arena.LiveCount(), 901);
    EXPECT_EQ(arena.SpareCount(), 99);
    arena.NewNull();
    EXPECT_EQ(arena.SpareCount(), 999);
    EXPECT_EQ(arena.TableLength(), 1901);
    arena.Reset();
    EXPECT_EQ(arena.TableLength(), 0);
    EXPECT_EQ(arena.LiveCount(), 0);
}

TEST(PDFObjects, StreamData)
{
    TPDFStructure arena;
    TPDFStream* s = arena.NewStream("", false);
    s->Dict()->SetValue("Length", arena.NewIndRef(5, 0));
    s->SetRawData("hello");
    const auto* length = PDFCast<TPDFNumeric>(s->Dict()->GetValue("Length", false));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->GetValue(), 5);

    ByteString data(10000, 'a');
    s->SetData(data, true);
    EXPECT_LT(s->RawData().size(), data.size());
    EXPECT_EQ(FlateDecompress(ByteString(s->RawData())), data);
    const auto* filter = PDFCast<TPDFName>(s->Dict()->GetValue("Filter", false));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetValue(), "FlateDecode");
    EXPECT_EQ(s->Dict()->GetInteger("Length", -1), static_cast<int32_t>(s->RawData().size()));

    s->SetData("plain", false);
    EXPECT_EQ(s->Dict()->GetValue("Filter", false), nullptr);
    EXPECT_EQ(s->RawData(), "plain");

    TPDFDictionary* replacement = arena.NewDictionary();
    TPDFDictionary* old = s->Dict();
    s->SetDictionary(replacement);
    EXPECT_EQ(s->Dict(), replacement);
    EXPECT_FALSE(arena.IsRegistered(old));
}

TEST(PDFObjects, CopyFromOtherArenaParsesTheText)
{
    TPDFStructure a;
    TPDFStructure b;
    TPDFDictionary* src = a.NewDictionary();
    src->SetValue("K", a.NewIntegerArray(std::vector<int32_t>{1, 2}));
    src->SetValue("R", a.NewIndRef(3, 0));

    TPDFDictionary* same = a.NewDictionary();
    same->CopyFrom(src);
    EXPECT_EQ(same->GetValue("K", false), src->GetValue("K", false));

    TPDFDictionary* other = b.NewDictionary();
    other->CopyFrom(src);
    ASSERT_EQ(other->GetCount(), 2);
    EXPECT_NE(other->GetValue("K", false), src->GetValue("K", false));
    EXPECT_EQ(&other->GetValue("K", false)->Arena(), &b);
    EXPECT_EQ(other->AsText(), src->AsText());
    other->CopyFrom(nullptr);
    EXPECT_EQ(other->GetCount(), 2);
}

TEST(PDFObjects, IndirectNumbers)
{
    TPDFStructure arena;
    TPDFObject* o = arena.NewNull();
    EXPECT_FALSE(o->Indirect());
    o->SetIndirect(7, 2);
    EXPECT_TRUE(o->Indirect());
    EXPECT_EQ(o->ObjectNumber(), 7);
    EXPECT_EQ(o->GenerationNumber(), 2);
    EXPECT_EQ(PDFCast<TPDFNumeric>(o), nullptr);
    EXPECT_EQ(PDFCast<TPDFNull>(o), o);
}

}  // namespace

namespace {

// An arena that shares another's decoded forms (a worker's copy of a document's image) finds the
// forms made for either, so a form its images share is made once; after a Reset each arena makes
// its own again.
TEST(PDFObjects, SharedDecodedFormsServeArenasThatShareThem)
{
    TPDFStructure document, copy;
    copy.ShareDecodesOf(document);
    int made = 0;
    auto make = [&made]() -> std::pair<std::shared_ptr<const void>, int64_t> {
        return {std::make_shared<const int>(++made), 4};
    };
    const std::shared_ptr<const void> fromCopy = copy.SharedDecode("form", 7, 0, make);
    EXPECT_EQ(document.SharedDecode("form", 7, 0, make), fromCopy);
    EXPECT_EQ(made, 1);
    document.Reset();
    EXPECT_NE(document.SharedDecode("form", 7, 0, make), fromCopy);
    EXPECT_EQ(made, 2);
    EXPECT_NE(copy.SharedDecode("form", 7, 0, make), document.SharedDecode("form", 7, 0, make));
    EXPECT_EQ(made, 3);
}

}  // namespace
