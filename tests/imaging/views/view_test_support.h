// A single-image view on a shown form for the view tests: no border, a known image, the
// selection's protected calls opened up.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "imaging/views/vantrelview.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <memory>

namespace viewtest {

class TSelView : public imaging::TVantrelView {
public:
    using imaging::TVantrelView::TVantrelView;
    imaging::TQXBitmap Image{100, 100, imaging::qx24RGB};
    imaging::TQXBitmap* GetCurrentQXBitmap() override { return &Image; }
    using imaging::TVantrelView::DrawSelection;
    using imaging::TVantrelView::SelectRect;
};

struct ViewFixture {
    std::unique_ptr<plat::TForm> Form;
    TSelView* View = nullptr;

    explicit ViewFixture(int width = 200, int height = 150)
    {
        Form = std::make_unique<plat::TForm>(nullptr, 0);
        Form->SetBorderStyle(plat::bsSingle);
        Form->SetBounds(10, 10, width + 40, height + 60);
        View = new TSelView(Form.get());
        View->SetParent(Form.get());
        View->SetBorderStyle(plat::bsNone);
        View->SetBounds(0, 0, width, height);
        Form->Show();
        plat::uitest::ProcessMessages();
    }
};

}  // namespace viewtest
