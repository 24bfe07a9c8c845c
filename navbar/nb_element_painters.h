// The element painters of the navigation bar: stateless classes, one
// instance each, that draw one kind of element (bar background, group
// background, group border, caption button, expand sign, link image, link
// selection, scroll buttons, hint, drop marks) from the colours, opacities,
// gradient mode and state they are given. A view's painter answers which
// class draws each kind; a class changes one drawing by overriding its
// protected operation. The public entry copies the rectangle (or points)
// it receives, so an override may change its copy freely.
//
// The concrete painters: classic frames and fills, the explorer-bar,
// task-pane and navigation-pane looks (with the shared bitmaps of
// nb_resources.h) and the variants that draw the desktop's theme parts
// when its look has them and fall back to a classic sibling otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "navbar/lf_painters.h"
#include "navbar/lf_theme.h"
#include "navbar/nb_styles.h"
#include "navbar/nb_viewinfo.h"
#include "platform/canvas.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/font.h"

// The one instance of an element-painter class: what a class reference
// points to.
template <class T>
const T* PainterClassOf() {
    // A function-local static is built on the first call, so painters can be asked for even while
    // other globals are still being initialised. Each T has its own object, and repeated calls for
    // one T give the same address, so comparing two of these pointers compares painter classes.
    // Because the object is const and has no initialiser, a painter that gains a data member
    // without a default value stops compiling here.
    static const T instance;
    // The object belongs to this function and lives until program exit; callers keep the pointer
    // as long as they like but must not delete it.
    return &instance;
}

// ------------------------------------------------------------------ bases

class TkrBaseBackgroundPainter {
public:
    // Virtual, so that a painter created elsewhere with new can be deleted through a base pointer.
    // The shared instances are destroyed as their own type and do not depend on it.
    virtual ~TkrBaseBackgroundPainter() = default;
    // The entry is not virtual: it copies the rectangle and hands everything else on unchanged.
    // Each colour has its own alpha of 0 to 255, and a wider integer passed here is cut to eight
    // bits, so 256 arrives as 0.
    void DrawBackground(TCanvas& canvas, const TRect& rect, const TPicture* picture, bool eraseBackground,
                        TColor backgroundColor, TColor color1, TColor color2, uint8_t alphaBlend1,
                        uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode) const {
        // An override receives its rectangle by non-const reference and may shrink or shift it;
        // without this copy that would not compile against the const rect, and the caller's layout
        // has to stay as it was.
        TRect r = rect;
        DoDrawBackground(canvas, r, picture, eraseBackground, backgroundColor, color1, color2, alphaBlend1,
                         alphaBlend2, gradientMode);
    }

protected:
    // An empty body rather than a pure virtual keeps the base instantiable, so PainterClassOf of
    // the base itself is a valid painter that draws nothing. The other bases follow the same
    // pattern.
    virtual void DoDrawBackground(TCanvas&, TRect&, const TPicture*, bool, TColor, TColor, TColor, uint8_t, uint8_t,
                                  TkrBarStyleGradientMode) const {}
};

// Parallel to the bar background but a separate hierarchy, so a pointer to one kind cannot be
// passed where the other is expected.
class TkrBaseGroupBackgroundPainter {
public:
    virtual ~TkrBaseGroupBackgroundPainter() = default;
    // Unlike DrawBackground, this takes no erase flag and no background colour. A painter that
    // hands the work to a bar background painter has to choose those two arguments itself.
    void DrawGroupBackground(TCanvas& canvas, const TRect& rect, const TPicture* picture, TColor color1,
                             TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                             TkrBarStyleGradientMode gradientMode) const {
        TRect r = rect;
        DoDrawGroupBackground(canvas, r, picture, color1, color2, alphaBlend1, alphaBlend2, gradientMode);
    }

protected:
    // A signature that differs from this one, even by a missing const, would declare a new
    // function and leave this empty one in use. The overrides below are marked override so that
    // the compiler reports such a slip.
    virtual void DoDrawGroupBackground(TCanvas&, TRect&, const TPicture*, TColor, TColor, uint8_t, uint8_t,
                                       TkrBarStyleGradientMode) const {}
};

// The border has one colour and no alpha or gradient.
class TkrBaseGroupBorderPainter {
public:
    virtual ~TkrBaseGroupBorderPainter() = default;
    // The withCaption flag goes through untouched; only the override decides how the outline
    // changes when a caption is present.
    void DrawGroupBorder(TCanvas& canvas, const TRect& rect, TColor borderColor, bool withCaption) const {
        TRect r = rect;
        DoDrawGroupBorder(canvas, r, borderColor, withCaption);
    }

protected:
    virtual void DoDrawGroupBorder(TCanvas&, TRect&, TColor, bool) const {}
};

// Declared ahead of the scroll-button base, whose entries take a button painter as an argument.
// That is also why the alias for this class directly follows it instead of standing with the
// others further down.
class TkrBaseButtonPainter {
public:
    virtual ~TkrBaseButtonPainter() = default;
    // The state comes in with each call, since the one shared const instance has nowhere to
    // remember which button is hot or pressed. Two buttons drawn one after the other therefore
    // cannot affect each other through the painter.
    void DrawButton(TCanvas& canvas, const TRect& rect, const TPicture* picture, TColor color1, TColor color2,
                    uint8_t alphaBlend1, uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                    TColor borderColor, TkrNavBarElementStates state) const {
        TRect r = rect;
        DoDrawButton(canvas, r, picture, color1, color2, alphaBlend1, alphaBlend2, gradientMode, borderColor, state);
    }

protected:
    // Overriding this replaces the whole button. To change only the fill or the outline, derive
    // from TkrNavBarButtonPainter and override one of its two narrower hooks.
    virtual void DoDrawButton(TCanvas&, TRect&, const TPicture*, TColor, TColor, uint8_t, uint8_t,
                              TkrBarStyleGradientMode, TColor, TkrNavBarElementStates) const {}
};
using TkrButtonPainterClass = const TkrBaseButtonPainter*;

// A sign has one foreground and two background colours but no alpha values and no gradient mode,
// so an override that wants a gradient must settle the mode itself.
class TkrBaseSignPainter {
public:
    virtual ~TkrBaseSignPainter() = default;
    void DrawSign(TCanvas& canvas, const TRect& rect, TColor foreColor, TColor backColor1, TColor backColor2,
                  TkrNavBarElementStates state) const {
        TRect r = rect;
        DoDrawSign(canvas, r, foreColor, backColor1, backColor2, state);
    }

protected:
    virtual void DoDrawSign(TCanvas&, TRect&, TColor, TColor, TColor, TkrNavBarElementStates) const {}
};

class TkrBaseImagePainter {
public:
    virtual ~TkrBaseImagePainter() = default;
    // Static, so the test can be made without a painter at hand, for instance before room is set
    // aside for an image.
    static bool IsValidImage(const TlfImageList* imageList, int index) {
        // The null test must come first, because Count is called through the pointer. Valid
        // indices run from 0 to Count() - 1: with three images, 2 passes while 3 and -1 fail, and
        // an empty list rejects every index.
        return imageList && index >= 0 && index < imageList->Count();
    }
    // The list and the index are passed on as they came; this entry does not call IsValidImage.
    // Code that might hold a null list or an index such as -1 has to test for it before the image
    // is fetched.
    void DrawImage(TCanvas& canvas, const TlfImageList* imageList, int imageIndex, const TRect& rect,
                   bool enabled) const {
        TRect r = rect;
        DoDrawImage(canvas, imageList, imageIndex, r, enabled);
    }

protected:
    virtual void DoDrawImage(TCanvas&, const TlfImageList*, int, TRect&, bool) const {}
};

// The selection gets a single back colour and the state; any further shades an override needs must
// be derived from these or taken from elsewhere.
class TkrBaseSelectionPainter {
public:
    virtual ~TkrBaseSelectionPainter() = default;
    void DrawSelection(TCanvas& canvas, const TRect& rect, TColor backColor, TkrNavBarElementStates state) const {
        TRect r = rect;
        DoDrawSelection(canvas, r, backColor, state);
    }

protected:
    virtual void DoDrawSelection(TCanvas&, TRect&, TColor, TkrNavBarElementStates) const {}
};

class TkrBaseHintPainter {
public:
    virtual ~TkrBaseHintPainter() = default;
    // Only the rectangle is copied. The text is a reference and the picture and font are plain
    // pointers, so they must stay alive for the length of the call, and an override must not keep
    // them afterwards.
    void DrawHint(TCanvas& canvas, const TRect& rect, const std::u16string& text, const TPicture* picture,
                  TColor color1, TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                  TkrBarStyleGradientMode gradientMode, const TFont* font) const {
        TRect r = rect;
        DoDrawHint(canvas, r, text, picture, color1, color2, alphaBlend1, alphaBlend2, gradientMode, font);
    }

protected:
    virtual void DoDrawHint(TCanvas&, TRect&, const std::u16string&, const TPicture*, TColor, TColor, uint8_t,
                            uint8_t, TkrBarStyleGradientMode, const TFont*) const {}
};

// Draws the two scroll buttons as separate operations, so a look can treat top and bottom
// differently. The body of each button can be left to a button painter that the caller supplies.
class TkrBaseScrollButtonsPainter {
public:
    virtual ~TkrBaseScrollButtonsPainter() = default;
    // The button painter is an argument instead of a member, so one scroll painter can serve views
    // with different button looks. No picture is passed, though DrawButton expects one, so an
    // implementation that delegates must supply that argument itself.
    void DrawBottomButton(TCanvas& canvas, const TRect& rect, TkrButtonPainterClass buttonPainter, TColor color1,
                          TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                          TkrBarStyleGradientMode gradientMode, TColor borderColor,
                          TkrNavBarElementStates state) const {
        TRect r = rect;
        DoDrawBottomButton(canvas, r, buttonPainter, color1, color2, alphaBlend1, alphaBlend2, gradientMode,
                           borderColor, state);
    }
    // Takes the same arguments in the same order as DrawBottomButton. The compiler cannot tell a
    // mix-up of the two calls, so check the name when copying a call.
    void DrawTopButton(TCanvas& canvas, const TRect& rect, TkrButtonPainterClass buttonPainter, TColor color1,
                       TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                       TColor borderColor, TkrNavBarElementStates state) const {
        TRect r = rect;
        DoDrawTopButton(canvas, r, buttonPainter, color1, color2, alphaBlend1, alphaBlend2, gradientMode,
                        borderColor, state);
    }

protected:
    // The button painter's own DoDrawButton is protected and cannot be reached from this
    // hierarchy. An override goes through its public DrawButton, which makes a further copy of the
    // rectangle.
    virtual void DoDrawBottomButton(TCanvas&, TRect&, TkrButtonPainterClass, TColor, TColor, uint8_t, uint8_t,
                                    TkrBarStyleGradientMode, TColor, TkrNavBarElementStates) const {}
    virtual void DoDrawTopButton(TCanvas&, TRect&, TkrButtonPainterClass, TColor, TColor, uint8_t, uint8_t,
                                 TkrBarStyleGradientMode, TColor, TkrNavBarElementStates) const {}
};

// Works on six points instead of a rectangle, in the order the caller gives them; how they are
// joined is up to the override.
class TkrBaseDropTargetLinkPainter {
public:
    virtual ~TkrBaseDropTargetLinkPainter() = default;
    void DrawDropTargetLink(TCanvas& canvas, const TPoint& p1, const TPoint& p2, const TPoint& p3, const TPoint& p4,
                            const TPoint& p5, const TPoint& p6, TColor color) const {
        // Each point gets its own copy, so moving one leaves the others alone even when the caller
        // passes the same point for two corners.
        TPoint a = p1, b = p2, c = p3, d = p4, e = p5, f = p6;
        DoDrawDropTargetLink(canvas, a, b, c, d, e, f, color);
    }

protected:
    virtual void DoDrawDropTargetLink(TCanvas&, TPoint&, TPoint&, TPoint&, TPoint&, TPoint&, TPoint&, TColor) const {}
};

// Marks a group as a drop target with the same two colours, alphas and gradient mode as a group
// background, but without a picture.
class TkrBaseDropTargetGroupPainter {
public:
    virtual ~TkrBaseDropTargetGroupPainter() = default;
    void DrawDropTargetGroup(TCanvas& canvas, const TRect& rect, TColor color1, TColor color2, uint8_t alphaBlend1,
                             uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode) const {
        TRect r = rect;
        DoDrawDropTargetGroup(canvas, r, color1, color2, alphaBlend1, alphaBlend2, gradientMode);
    }

protected:
    virtual void DoDrawDropTargetGroup(TCanvas&, TRect&, TColor, TColor, uint8_t, uint8_t,
                                       TkrBarStyleGradientMode) const {}
};

using TkrBackgroundPainterClass = const TkrBaseBackgroundPainter*;
using TkrGroupBackgroundPainterClass = const TkrBaseGroupBackgroundPainter*;
using TkrGroupBorderPainterClass = const TkrBaseGroupBorderPainter*;
using TkrSignPainterClass = const TkrBaseSignPainter*;
using TkrImagePainterClass = const TkrBaseImagePainter*;
using TkrSelectionPainterClass = const TkrBaseSelectionPainter*;
using TkrHintPainterClass = const TkrBaseHintPainter*;
using TkrScrollButtonsPainterClass = const TkrBaseScrollButtonsPainter*;
using TkrDropTargetLinkPainterClass = const TkrBaseDropTargetLinkPainter*;
using TkrDropTargetGroupPainterClass = const TkrBaseDropTargetGroupPainter*;

// ------------------------------------------------------------------ helpers

// Fills r with a gradient without translucency: min(extent, 256) cells a
// side, each a solid colour between color1 and color2 by the mode.
void DrawSoftwareGradient(TCanvas& canvas, const TRect& r, TColor color1, TColor color2,
                          TkrBarStyleGradientMode mode);
// Draws the bitmap stretched into r, leaving out its pixels of the key
// colour.
void DrawTransparentBitmap(TCanvas& canvas, const TRect& r, const TBitmap& bitmap, TColor key);
// Blends a 32-bit bitmap with alpha over the canvas at (x, y).
void AlphaBlendBitmap(TCanvas& canvas, int32_t x, int32_t y, const TBitmap& bitmap);

// Draws a part of the desktop's theme class; false (nothing drawn) when
// the class does not open or its look has no such part.
class TkrNavBarXPPainter {
public:
    // The state comes before the part here, the reverse of the Windows DrawThemeBackground call.
    // Both are plain ints, so swapped arguments still compile: passing 2, 1 asks for state 2 of
    // part 1. Test the result, because after false the caller still has to draw the element some
    // other way.
    static bool DrawThemedBackground(TCanvas& canvas, const TRect& rect, int stateId, int partId,
                                     TkrThemedObjectType themeClass);
};

// ------------------------------------------------------------------ concrete

class TkrNavBarBackgroundPainter : public TkrBaseBackgroundPainter {
protected:
    // The themed bar backgrounds derive from this class and can reuse this drawing, so a change
    // here can show up in them as well.
    void DoDrawBackground(TCanvas& canvas, TRect& r, const TPicture* picture, bool eraseBackground,
                          TColor backgroundColor, TColor color1, TColor color2, uint8_t alphaBlend1,
                          uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode) const override;
};

// Adds a replaceable step to the group background: which bar background painter it works with. A
// subclass can change that choice without rewriting the drawing.
class TkrNavBarGroupBackgroundPainter : public TkrBaseGroupBackgroundPainter {
protected:
    void DoDrawGroupBackground(TCanvas& canvas, TRect& r, const TPicture* picture, TColor color1, TColor color2,
                               uint8_t alphaBlend1, uint8_t alphaBlend2,
                               TkrBarStyleGradientMode gradientMode) const override;
    // Returns a painter of the bar background kind, not the group kind. Through the returned
    // pointer only the public DrawBackground can be called, as its protected operation is closed
    // to this class.
    virtual TkrBackgroundPainterClass BackgroundPainter() const;
};

// Derives straight from the empty base, so no drawing is inherited and this override is the whole
// border.
class TkrNavBarExplorerBarBorderPainter : public TkrBaseGroupBorderPainter {
protected:
    void DoDrawGroupBorder(TCanvas& canvas, TRect& r, TColor borderColor, bool withCaption) const override;
};

class TkrNavBarImagePainter : public TkrBaseImagePainter {
protected:
    void DoDrawImage(TCanvas& canvas, const TlfImageList* imageList, int imageIndex, TRect& r,
                     bool enabled) const override;
};

// The flat and toolbox selections below are siblings, not subclasses, so changes here do not reach
// them. The themed selection does derive from this class.
class TkrNavBarSelectionPainter : public TkrBaseSelectionPainter {
protected:
    void DoDrawSelection(TCanvas& canvas, TRect& r, TColor backColor, TkrNavBarElementStates state) const override;
};

class TkrNavBarUltraFlatSelectionPainter : public TkrBaseSelectionPainter {
protected:
    void DoDrawSelection(TCanvas& canvas, TRect& r, TColor backColor, TkrNavBarElementStates state) const override;
};

class TkrNavBarVSToolBoxSelectionPainter : public TkrBaseSelectionPainter {
protected:
    void DoDrawSelection(TCanvas& canvas, TRect& r, TColor backColor, TkrNavBarElementStates state) const override;
};

// Root of the expand-sign painters. It splits off the sign's background as a second virtual, next
// to the operation that draws the sign as a whole.
class TkrNavBarExplorerBarSignPainter : public TkrBaseSignPainter {
protected:
    void DoDrawSign(TCanvas& canvas, TRect& r, TColor foreColor, TColor backColor1, TColor backColor2,
                    TkrNavBarElementStates state) const override;
    // The rectangle is a non-const reference to whatever the calling operation holds, so an
    // override that shrinks it also changes the area the caller goes on using after the return.
    virtual void DrawSignBackground(TCanvas& canvas, TRect& r, TColor foreColor, TColor backColor1,
                                    TColor backColor2, TkrNavBarElementStates state) const;
};

// Replaces the whole sign operation but keeps the inherited DrawSignBackground, which remains
// available to it.
class TkrNavBarAdvExplorerBarSignPainter : public TkrNavBarExplorerBarSignPainter {
protected:
    void DoDrawSign(TCanvas& canvas, TRect& r, TColor foreColor, TColor backColor1, TColor backColor2,
                    TkrNavBarElementStates state) const override;
};

class TkrNavBarOffice11SignPainter : public TkrNavBarExplorerBarSignPainter {
protected:
    void DoDrawSign(TCanvas& canvas, TRect& r, TColor foreColor, TColor backColor1, TColor backColor2,
                    TkrNavBarElementStates state) const override;
};

// When this override wants the classic sign, it must name
// TkrNavBarExplorerBarSignPainter::DoDrawSign in full; an unqualified call would be dispatched
// back to this override and recurse without end.
class TkrNavBarXPExplorerBarSignPainter : public TkrNavBarExplorerBarSignPainter {
protected:
    void DoDrawSign(TCanvas& canvas, TRect& r, TColor foreColor, TColor backColor1, TColor backColor2,
                    TkrNavBarElementStates state) const override;
};

class TkrNavBarHintPainter : public TkrBaseHintPainter {
protected:
    void DoDrawHint(TCanvas& canvas, TRect& r, const std::u16string& text, const TPicture* picture, TColor color1,
                    TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                    const TFont* font) const override;
};

// Buttons: the background, then the frame of the look.
class TkrNavBarButtonPainter : public TkrBaseButtonPainter {
protected:
    // Shared by the button looks that override only the frame or background hook, so a change in
    // its order or arguments affects them together.
    void DoDrawButton(TCanvas& canvas, TRect& r, const TPicture* picture, TColor color1, TColor color2,
                      uint8_t alphaBlend1, uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                      TColor borderColor, TkrNavBarElementStates state) const override;
    // No state is passed, so a fill that differs for hot or pressed buttons must already be
    // expressed in the colours. The rectangle is const here, so this step cannot move the frame
    // that follows.
    virtual void DrawButtonBackground(TCanvas& canvas, const TRect& r, const TPicture* picture, TColor color1,
                                      TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                                      TkrBarStyleGradientMode gradientMode) const;
    // Receives the first fill colour, from which edge shades can be derived, along with the border
    // colour and the state. The second colour and the alphas are not available to a frame.
    virtual void DrawButtonFrame(TCanvas& canvas, const TRect& r, TColor color1, TColor borderColor,
                                 TkrNavBarElementStates state) const;
};

// Changes the frame alone; the order of drawing and the background come from
// TkrNavBarButtonPainter.
class TkrNavBarFlatButtonPainter : public TkrNavBarButtonPainter {
protected:
    void DrawButtonFrame(TCanvas& canvas, const TRect& r, TColor color1, TColor borderColor,
                         TkrNavBarElementStates state) const override;
};

class TkrNavBarVSToolBoxButtonPainter : public TkrNavBarButtonPainter {
protected:
    void DrawButtonFrame(TCanvas& canvas, const TRect& r, TColor color1, TColor borderColor,
                         TkrNavBarElementStates state) const override;
};

// The themed button derives from this class, so this frame is also the one it inherits for its
// classic drawing.
class TkrNavBarOfficeButtonPainter : public TkrNavBarButtonPainter {
protected:
    void DrawButtonFrame(TCanvas& canvas, const TRect& r, TColor color1, TColor borderColor,
                         TkrNavBarElementStates state) const override;
};

class TkrNavBarOffice11NavPaneButtonPainter : public TkrNavBarButtonPainter {
protected:
    void DrawButtonFrame(TCanvas& canvas, const TRect& r, TColor color1, TColor borderColor,
                         TkrNavBarElementStates state) const override;
};

// Overrides the complete operation instead of a hook, unlike the navigation-pane button above. The
// inherited background and frame steps take part only where this override calls them.
class TkrNavBarOffice11NavPaneGroupButtonPainter : public TkrNavBarButtonPainter {
protected:
    void DoDrawButton(TCanvas& canvas, TRect& r, const TPicture* picture, TColor color1, TColor color2,
                      uint8_t alphaBlend1, uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                      TColor borderColor, TkrNavBarElementStates state) const override;
};

class TkrNavBarExplorerButtonPainter : public TkrNavBarButtonPainter {
protected:
    // Deliberately empty: a button of this look has no outline. Subclasses inherit that, so the
    // advanced, Office11 and themed explorer-bar buttons are frameless too unless they override
    // this again.
    void DrawButtonFrame(TCanvas&, const TRect&, TColor, TColor, TkrNavBarElementStates) const override {}
};

// Replaces the fill only and keeps the empty frame of its parent, so whatever edge or shape the
// caption shows must come from this background step.
class TkrNavBarAdvExplorerButtonPainter : public TkrNavBarExplorerButtonPainter {
protected:
    void DrawButtonBackground(TCanvas& canvas, const TRect& r, const TPicture* picture, TColor color1, TColor color2,
                              uint8_t alphaBlend1, uint8_t alphaBlend2,
                              TkrBarStyleGradientMode gradientMode) const override;
};

// Draws exactly as its parent. Being a distinct type, it gets its own instance from
// PainterClassOf, so the two looks can be told apart by pointer and changed separately later.
class TkrNavBarOffice11ButtonPainter : public TkrNavBarAdvExplorerButtonPainter {};

// The themed scroll painter overrides both operations and can return to these when no theme part
// is drawn, so they must work with the button painter and colours alone.
class TkrNavBarScrollButtonsPainter : public TkrBaseScrollButtonsPainter {
protected:
    void DoDrawBottomButton(TCanvas& canvas, TRect& r, TkrButtonPainterClass buttonPainter, TColor color1,
                            TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                            TkrBarStyleGradientMode gradientMode, TColor borderColor,
                            TkrNavBarElementStates state) const override;
    void DoDrawTopButton(TCanvas& canvas, TRect& r, TkrButtonPainterClass buttonPainter, TColor color1,
                         TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                         TkrBarStyleGradientMode gradientMode, TColor borderColor,
                         TkrNavBarElementStates state) const override;
};

// The six points arrive as private copies, so they can be shifted freely, for example to draw a
// second shape beside the first.
class TkrNavBarDropTargetLinkPainter : public TkrBaseDropTargetLinkPainter {
protected:
    void DoDrawDropTargetLink(TCanvas& canvas, TPoint& p1, TPoint& p2, TPoint& p3, TPoint& p4, TPoint& p5,
                              TPoint& p6, TColor color) const override;
};

class TkrNavBarDropTargetGroupPainter : public TkrBaseDropTargetGroupPainter {
protected:
    void DoDrawDropTargetGroup(TCanvas& canvas, TRect& r, TColor color1, TColor color2, uint8_t alphaBlend1,
                               uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode) const override;
};

// ------------------------------------------------------------------ themed

class TkrNavBarXPBackgroundPainter : public TkrNavBarBackgroundPainter {
protected:
    // The arguments are those of the classic painter in full, so they can be passed on unchanged
    // if the theme part is not drawn. Nothing else has to be recomputed for the fallback.
    void DoDrawBackground(TCanvas& canvas, TRect& r, const TPicture* picture, bool eraseBackground,
                          TColor backgroundColor, TColor color1, TColor color2, uint8_t alphaBlend1,
                          uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode) const override;
};

// Overrides only the choice of background painter; the group drawing itself stays inherited, so
// fixes to the parent's operation apply here without further work.
class TkrNavBarXPGroupBackgroundPainter : public TkrNavBarGroupBackgroundPainter {
protected:
    TkrBackgroundPainterClass BackgroundPainter() const override;
};

// Inherits from the classic selection, which makes that drawing reachable by a qualified call with
// the same rectangle and state.
class TkrNavBarXPSelectionPainter : public TkrNavBarSelectionPainter {
protected:
    void DoDrawSelection(TCanvas& canvas, TRect& r, TColor backColor, TkrNavBarElementStates state) const override;
};

// The parent fixes which classic look is available as the fallback: changing the base class
// changes the frame shown on a desktop without theme parts.
class TkrNavBarXPButtonPainter : public TkrNavBarOfficeButtonPainter {
protected:
    void DoDrawButton(TCanvas& canvas, TRect& r, const TPicture* picture, TColor color1, TColor color2,
                      uint8_t alphaBlend1, uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                      TColor borderColor, TkrNavBarElementStates state) const override;
};

// Both operations are overridden, since the theme lookup can succeed for one button and fail for
// the other; each one needs its own fallback.
class TkrNavBarXPScrollButtonsPainter : public TkrNavBarScrollButtonsPainter {
protected:
    void DoDrawBottomButton(TCanvas& canvas, TRect& r, TkrButtonPainterClass buttonPainter, TColor color1,
                            TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                            TkrBarStyleGradientMode gradientMode, TColor borderColor,
                            TkrNavBarElementStates state) const override;
    void DoDrawTopButton(TCanvas& canvas, TRect& r, TkrButtonPainterClass buttonPainter, TColor color1,
                         TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                         TkrBarStyleGradientMode gradientMode, TColor borderColor,
                         TkrNavBarElementStates state) const override;
};

// Separate from TkrNavBarXPBackgroundPainter, though both derive from the same classic background:
// a change to one themed bar does not alter the other.
class TkrNavBarXPExplorerBarBackgroundPainter : public TkrNavBarBackgroundPainter {
protected:
    void DoDrawBackground(TCanvas& canvas, TRect& r, const TPicture* picture, bool eraseBackground,
                          TColor backgroundColor, TColor color1, TColor color2, uint8_t alphaBlend1,
                          uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode) const override;
};

// Its parent has an empty frame, so the classic drawing it can fall back to is a plain fill, in
// contrast to TkrNavBarXPButtonPainter with its Office frame.
class TkrNavBarXPExplorerBarButtonPainter : public TkrNavBarExplorerButtonPainter {
protected:
    void DoDrawButton(TCanvas& canvas, TRect& r, const TPicture* picture, TColor color1, TColor color2,
                      uint8_t alphaBlend1, uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                      TColor borderColor, TkrNavBarElementStates state) const override;
};
