// The PDF engine's abstract painter: ten operations that build a path, paint it and draw
// images. Coordinates are device pixels of the target.
#pragma once

#include "platform/graphics.h"
#include "platform/object.h"

namespace pdf {

class TPDFGenericCanvas : public plat::TObject {
public:
    virtual void BeginPath() = 0;
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void QuadCurveTo(double cx, double cy, double x, double y) = 0;
    virtual void ClosePath() = 0;
    virtual void StrokePath() = 0;
    virtual void FillPath() = 0;
    virtual void FillStrokePath() = 0;
    // Draws the picture into the parallelogram of its upper-left (x0, y0), upper-right (x1, y1)
    // and lower-left (x2, y2) corners.
    virtual void DrawImage(plat::TGraphic* graphic, const double& x0, const double& y0, const double& x1,
                           const double& y1, const double& x2, const double& y2) = 0;
};

}  // namespace pdf
