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
    // The view's current bitmap when it has one, else the test's own.
    imaging::TQXBitmap* GetCurrentQXBitmap() override
    {
        imaging::TQXBitmap* b = imaging::TVantrelView::GetCurrentQXBitmap();
        return b ? b : &FOwn;
    }
    using imaging::TVantrelView::DrawSelection;
    using imaging::TVantrelView::SelectRect;

private:
    imaging::TQXBitmap FOwn{1, 1, imaging::qx24RGB};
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
        // A 100 x 100 image at the client origin at 100 %: client and bitmap pixels coincide.
        View->SetCenter(false);
        View->GetCurrentQXBitmap()->Allocate(100, 100, imaging::qx24RGB);
        View->Update();
        Form->Show();
        plat::uitest::ProcessMessages();
    }
};

}  // namespace viewtest
