// The about box: a picture with the version and the maker's labels, and an OK button.
#pragma once

#include "platform/stdctrls.h"

namespace qsapp {

class TForm5 : public plat::TForm {
public:
    explicit TForm5(plat::TComponent* AOwner);

    plat::TImage* Image2 = nullptr;
    plat::TLabel* Label1 = nullptr;
    plat::TLabel* LabelSite = nullptr;
    plat::TLabel* LabelSupport = nullptr;
    plat::TBitBtn* BitBtn1 = nullptr;

    void BitBtn1Click(plat::TObject* Sender);
};

// The one about box (created at start-up).
extern TForm5* Form5;

// Draws one of the program's pictures (the banner, the compact panel and the about box share
// one gradient-and-pages drawing) into bitmap at the given size.
void DrawAppPicture(plat::TBitmap& bitmap, int width, int height);

}  // namespace qsapp
