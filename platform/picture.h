// The class library's TPicture: a holder for a picture of any registered class, and the table of
// file extensions through which picture classes make themselves known (a codec registers its
// class at start-up, so that every picture loaded through TPicture can be of its format).
#pragma once

#include "platform/graphics.h"
#include "platform/object.h"
#include "platform/types.h"

#include <memory>

namespace plat {

// A picture class, as the class library's class references name one: a function that makes a
// new, empty instance. Its address identifies the class in the table.
using TGraphicClass = std::unique_ptr<TGraphic> (*)();

class TPicture : public TObject {
public:
    TPicture();
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // The picture held (nullptr when none).
    TGraphic* Graphic() const { return FGraphic.get(); }
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }
    // Stands for assigning the Graphic property with a picture made by the caller: the picture
    // takes it over (nullptr empties the picture).
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { FGraphic = std::move(graphic); }

    // Makes a picture of the class registered for the file's extension and loads the file into
    // it. An extension without a class raises EInvalidGraphic ("Unknown picture file extension
    // (.ext)"); the class's own errors pass through. On any error the picture held before stays.
    void LoadFromFile(const WideString& fileName);

    // Registers a class for an extension (without the dot; compared without regard to ASCII
    // case). A later registration of the same extension takes precedence over earlier ones.
    static void RegisterFileFormat(const WideString& extension, const WideString& description,
                                   TGraphicClass graphicClass);
    // Removes every extension registered for the class.
    static void UnregisterGraphicClass(TGraphicClass graphicClass);
    // The class registered for an extension (with or without the leading dot), nullptr when none.
    static TGraphicClass GraphicClassOf(const WideString& extension);
    // The description registered with an extension (empty when none).
    static WideString DescriptionOf(const WideString& extension);

private:
    std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace plat
