// The table painters that build a frame from whole rectangles: wipes copy part of the next
// picture in place, slides move it, expands, shrinks, build-ups, unrolls and page flips stretch it,
// pushes and squeezes move the frame already on the canvas. Each is named after its record in the
// effect table.
#pragma once

#include "imaging/proc/transitions_table.h"

namespace imaging {

TEffectPaint ExpandFromLeft;
TEffectPaint ExpandFromRight;
TEffectPaint ExpandFromTop;
TEffectPaint ExpandFromBottom;
TEffectPaint ExpandFromTopLeft;
TEffectPaint ExpandFromTopRight;
TEffectPaint ExpandFromBottomLeft;
TEffectPaint ExpandFromBottomRight;
TEffectPaint ExpandInFromLeft;
TEffectPaint ExpandInFromRight;
TEffectPaint ExpandInFromTop;
TEffectPaint ExpandInFromBottom;
TEffectPaint ExpandInToVerticalCenter;
TEffectPaint ExpandInToHorizon;
TEffectPaint ExpandInFromSides;
TEffectPaint ExpandInFromTopAndBottom;
TEffectPaint ExpandOutFromHorizon;
TEffectPaint ExpandOutFromVerticalCenter;
TEffectPaint WipeFromTopLeft;
TEffectPaint WipeFromTopRight;
TEffectPaint WipeFromBottomLeft;
TEffectPaint WipeFromBottomRight;
TEffectPaint WipeInFromTopAndBottom;
TEffectPaint WipeFromHorizon;
TEffectPaint WipeInFromSides;
TEffectPaint WipeOutFromVerticalCenter;
TEffectPaint BuildUpFromLeft;
TEffectPaint BuildUpFromRight;
TEffectPaint BuildUpFromTop;
TEffectPaint BuildUpFromBottom;
TEffectPaint UnrollFromLeft;
TEffectPaint UnrollFromRight;
TEffectPaint UnrollFromTop;
TEffectPaint UnrollFromBottom;
TEffectPaint SlideInFromLeft;
TEffectPaint SlideInFromRight;
TEffectPaint SlideInFromTop;
TEffectPaint SlideInFromBottom;
TEffectPaint ShrinkToTopLeft;
TEffectPaint ShrinkToTopRight;
TEffectPaint ShrinkToBottomLeft;
TEffectPaint ShrinkToBottomRight;
TEffectPaint ShrinkToCenter;
TEffectPaint QuartersWipeInToCenter;
TEffectPaint QuartersExpandToCenter;
TEffectPaint QuartersSlideInToCenter;
TEffectPaint PushLeftAndSlideOut;
TEffectPaint PushRightAndSlideOut;
TEffectPaint PushUpAndSlideOut;
TEffectPaint PushDownAndSlideOut;
TEffectPaint PushAndSqueezeLeft;
TEffectPaint PushAndSqueezeRight;
TEffectPaint PushAndSqueezeUp;
TEffectPaint PushAndSqueezeDown;
TEffectPaint PageFlip;
TEffectPaint PageFlip2;
TEffectPaint ReversePageFlip;
TEffectPaint ReversePageFlip2;

}  // namespace imaging
