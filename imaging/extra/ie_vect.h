// The vector object layer: an image view that carries, above its image, a
// layer of objects (lines, boxes, ellipses, arcs, placed bitmaps, texts,
// rulers, polylines, angle markers, memos, label lines and objects driven by
// a registered handler class). Objects live in bitmap coordinates, so they
// follow zoom and scrolling; they are drawn over the view's back buffer after
// the layers, saved and loaded as an object stream ("IEV"), copied through a
// private clipboard format, merged into the image, and undone.
//
// An object is named by its handle: its index in the object array. Three
// negative handles have fixed meanings for every operation that takes one:
// hobjNew (-1) the template every new object copies, hobjLast (-2) the most
// recently created object, hobjAll (-3) every object where an operation
// iterates. Handles stay valid until RemoveAllObjects (or loading, or
// Assign); the array only grows until then.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_canvas.h"
#include "imaging/core/ie_view.h"
#include "platform/stream.h"
#include "platform/ui/application.h"

class TVidurErVect;
class TIETextControl;
class TIEEdit;

using hobj = int32_t;
constexpr hobj hobjNew = -1;
constexpr hobj hobjLast = -2;
constexpr hobj hobjAll = -3;
constexpr hobj hobjNone = -4;

// The object kinds, as their codes appear in the object stream. Kind 0
// does not occur in the store; in a stream it introduces a group.
enum TIEVKind : uint8_t {
    iekGroup = 0,
    iekLine = 1,
    iekBox = 2,
    iekEllipse = 3,
    iekArc = 4,
    iekBitmap = 5,
    iekText = 6,
    iekRuler = 7,
    iekPolyline = 8,
    iekAngle = 9,
    iekMemo = 10,
    iekLabelLine = 11,
    iekCustom = 12
};

// Measuring units (the ruler kind stores its own).
enum TIEUnits : uint8_t {
    ieuPIXELS,
    ieuINCHES,
    ieuKM,
    ieuMETERS,
    ieuCENTIMETERS,
    ieuMILLIMETERS,
    ieuMICRONS,
    ieuNANOMETERS
};

enum TIEVUndoMode : uint8_t { ieumSeparated, ieumShared };

// The vector mouse modes (VectMouseInteract, a set of these bits).
enum TIEVMouseInteractItem : uint8_t {
    vmArea,
    vmPerimeter,
    vmNewLine,
    vmNewBox,
    vmNewEllipse,
    vmNewBitmap,
    vmNewText,
    vmEdit,
    vmDragLength,
    vmNewRuler,
    vmNewPolyline,
    vmNewAngle,
    vmNewMemo,
    vmNewLabelLine,
    vmPolylinePoints,
    vmDragToCreate,
    vmNewCustom
};
using TIEVMouseInteract = uint32_t;
constexpr TIEVMouseInteract IEVM(TIEVMouseInteractItem item) { return TIEVMouseInteract{1} << item; }
// The vector modes a non-empty view MouseInteract clears.
constexpr TIEVMouseInteract kIEVMCreationModes = 0x17FFC;

// Style flags of an object.
constexpr uint8_t ievsSelectable = 1, ievsMoveable = 2, ievsSizeable = 4, ievsVisible = 8;
constexpr uint8_t ievsDefault = 15;

// An unset angle point.
constexpr int32_t kIEVUnsetPoint = -1000000;

// The system's logical font record (60 bytes in the object stream: five
// 32-bit fields, eight bytes, a 32-byte face name).
struct TIELogFont {
    int32_t Height = 0;
    int32_t Width = 0;
    int32_t Escapement = 0;
    int32_t Orientation = 0;
    int32_t Weight = 400;
    uint8_t Italic = 0, Underline = 0, StrikeOut = 0, CharSet = 1;
    uint8_t OutPrecision = 0, ClipPrecision = 0, Quality = 0, PitchAndFamily = 0;
    std::array<char, 32> FaceName{};

    std::string Face() const;
    void SetFace(const std::string& face);
    bool operator==(const TIELogFont&) const = default;
    static constexpr size_t kSize = 60;
    void Write(uint8_t out[kSize]) const;
    void Read(const uint8_t in[kSize]);
    // The canvas font it describes (height as stored) and back.
    TCanvasFont ToCanvasFont(uint32_t color) const;
    static TIELogFont FromCanvasFont(const TCanvasFont& font);
};

// One character format of a memo (280 bytes in the stream and on the memo
// clipboard): use count, font name, height, style bits (0 bold, 1 italic,
// 2 underline, 3 strike-out), colour, background colour and brush style,
// paragraph alignment (0 left, 1 right, 2 centre, 3 justify).
struct TIECharFormat {
    int32_t RefCount = 0;
    std::string FontName;  // up to 255 characters
    int32_t FontHeight = 0;
    uint8_t FontStyle = 0;
    TColor FontColor = 0;
    TColor BackColor = 0xFFFFFF;
    uint8_t BrushStyle = bsSolid;
    uint8_t Align = 0;

    // Equal apart from the use count.
    bool SameFormat(const TIECharFormat& other) const;
    static constexpr size_t kSize = 280;
    void Write(uint8_t out[kSize]) const;
    void Read(const uint8_t in[kSize]);
};

struct TIEVSoftShadow {
    bool Enabled = false;
    double Radius = 3.0;
    int32_t OffsetX = 0, OffsetY = 0;
    int32_t Intensity = 100;  // percent
    TRGB ShadowColor{0, 0, 0};
    bool operator==(const TIEVSoftShadow&) const = default;
};

struct TIEVDoublePoint {
    double X = 0, Y = 0;
    bool operator==(const TIEVDoublePoint&) const = default;
};

class TIEVCustomObject;

// One object. Coordinates are bitmap pixels; box-like kinds keep X1 <= X2
// and Y1 <= Y2. Owned parts (texts, fonts, formats, points, user data,
// shadow, handler) are the object's own; pictures live in the layer's
// bitmap store and are named by BitmapIdx.
struct TIEVObjRecord {
    TIEVObjRecord();
    TIEVObjRecord(const TIEVObjRecord& other);
    TIEVObjRecord& operator=(const TIEVObjRecord& other);
    ~TIEVObjRecord();

    int32_t X1 = 0, Y1 = 0, X2 = 63, Y2 = 63;
    TIEVKind Kind = iekGroup;
    int32_t Transparency = 255;
    std::vector<uint8_t> UserData;  // saved when not empty
    bool AspectRatio = false;       // keep aspect while resizing
    uint8_t BeginShape = 0, EndShape = 0;
    int32_t ShapeWidth = 10, ShapeHeight = 20;
    TColor LabelBrushColor = 0xFFFFFF;
    TBrushStyle LabelBrushStyle = bsSolid;
    uint8_t LabelPosition = 1;  // 0 at the first point, 1 at the second
    uint8_t LabelBorder = 1;    // 0 none, 1 rectangle, 2 rounded, 3 ellipse
    TRect LabelBox{};           // where the label was last drawn (bitmap)
    TColor PenColor = 0;
    TPenStyle PenStyle = psSolid;
    int32_t PenWidth = 1;
    TColor BrushColor = 0xFFFFFF;
    TBrushStyle BrushStyle = bsClear;
    bool Marker = false;
    double ArcStartAngle = 0, ArcEndAngle = 6.283185307179586;
    int32_t BitmapIdx = -1;
    bool BitmapBorder = false;
    std::u16string Text;  // UTF-16 (memos: one format index a unit)
    std::unique_ptr<TIELogFont> Font;  // null: none stored
    uint8_t TextAlign = 0;
    bool AutoSize = false;
    bool SingleFormat = true;
    std::vector<TIEVDoublePoint> CurvePoints;
    int32_t CharAngle = -10;
    bool Editable = true;
    std::vector<int32_t> CharFormats;        // memo: format index per character
    std::vector<TIECharFormat> FormatList;   // memo: the distinct formats
    int32_t LineSpacing = 0;
    TColor BorderColor = 0xFFFFFF;
    TPenStyle BorderStyle = psSolid;
    int32_t FixedHeight = 0;
    bool HasBackgroundPicture = false;
    double Margins[4] = {0, 0, 0, 0};  // left, top, right, bottom (percent)
    TBrushStyle MemoBrushStyle = bsSolid;
    std::string Name;
    int32_t Tag = 0;
    uint8_t Style = ievsDefault;
    TIEUnits RulerUnit = ieuPIXELS;
    uint8_t RulerType = 2;
    std::vector<TPoint> PolyPoints;
    TRect PolyBaseRect{};  // bounding box of PolyPoints in their own frame
    bool PolyClosed = false;
    std::vector<TPoint> ViewPoints;  // vertices as last drawn (target coordinates)
    TPoint AnglePoints[3]{{0, 0}, {50, 0}, {50, 50}};
    TRect DragStartRect{};
    TRect DrawnExtent{};
    int32_t DrawnPenWidth = 1;
    TIEVSoftShadow SoftShadow;
    std::unique_ptr<TIEVCustomObject> Custom;
    // Objects grouped together share a number above 0 (0: not grouped).
    int32_t Group = 0;

    bool IsLineLike() const { return Kind == iekLine || Kind == iekRuler || Kind == iekLabelLine; }
    bool KeepsPointOrder() const {
        return Kind == iekLine || Kind == iekRuler || Kind == iekPolyline || Kind == iekLabelLine;
    }
};

// The behaviour of a custom object, from a class registered by name.
class TIEVCustomObject {
public:
    explicit TIEVCustomObject(TVidurErVect* owner) : Owner(owner) {}
    virtual ~TIEVCustomObject() = default;
    virtual void InitAfterLoad() {}
    virtual void SetHandle(hobj handle) { Handle = handle; }
    virtual void SaveToStream(TStream&) {}
    virtual void LoadFromStream(TStream&) {}
    virtual std::unique_ptr<TIEVCustomObject> Clone() const = 0;
    virtual void MouseDown(int /*button*/, TShiftState, int32_t, int32_t) {}
    virtual void MouseUp(int /*button*/, TShiftState, int32_t, int32_t) {}
    virtual void MouseMove(TShiftState, int32_t, int32_t) {}
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    virtual void KeyDown(uint16_t /*key*/, TShiftState) {}
    // dest: the target; rect: the object's rectangle on it.
    virtual void Draw(TBitmap& dest, const TRect& rect, double zoomX, double zoomY, bool drawingAlpha) = 0;

    TVidurErVect* Owner;
    TIEVObjRecord* Record = nullptr;
    hobj Handle = -1;
    uint8_t Flags = 0;
};
using TIEVCustomObjectMaker = std::function<std::unique_ptr<TIEVCustomObject>(TVidurErVect* owner)>;
// Registers a handler class under a name (a later registration of the same
// name replaces the earlier one).
void IERegisterCustomObjectClass(const std::string& name, TIEVCustomObjectMaker maker);
void IEUnregisterCustomObjectClass(const std::string& name);
// The name a handler was registered under (empty when unknown).
std::string IECustomObjectClassName(const TIEVCustomObject& object);

using TIEUserSelectObject = std::function<void(TVidurErVect& sender, hobj handle)>;
using TIEVNewObject = std::function<void(TVidurErVect& sender, hobj handle)>;
using TIEVObjectMoveResizeEvent =
    std::function<void(TVidurErVect& sender, hobj handle, int32_t grip, int32_t& offsetX, int32_t& offsetY)>;
using TIEVObjectClickEvent = std::function<void(TVidurErVect& sender, hobj handle)>;
using TIEVMeasureHintEvent = std::function<void(TVidurErVect& sender, std::string& text, double value)>;
using TIEVDragLenEndEvent = std::function<void(TVidurErVect& sender, double value)>;
using TIEDrawObjectEvent = std::function<void(TVidurErVect& sender, hobj handle, TBitmap& destination,
                                              const TRect& destRect, bool drawingAlpha, bool& handled)>;

// The private clipboard format of objects (an object stream).
extern const char* const kIEVClipboardFormatName;  // "VIDURER VECT"
std::string IEVClipboardMime();

// "IEV" and a version character from '1' to 'P' at the position; the
// position is restored.
bool IEVIsObjectStream(TStream& stream);

// Text (system code page, or UTF-8) turned by angleTenths (tenths of a
// degree, counter-clockwise) about its top-left corner at (x, y), in the
// canvas's font and font colour, clipped to clip when given; the covered box
// extends extent.
void IEVTextOutRotated(TCanvas& canvas, int32_t x, int32_t y, const std::string& text, int32_t angleTenths,
                       const TRect* clip, TRect& extent);

class TVidurErVect : public TVidurErView {
public:
    explicit TVidurErVect(TComponent* owner = nullptr);
    ~TVidurErVect() override;

    // ------------------------------------------------ the object store
    TIEVObjRecord* GetObjRecord(hobj handle);
    // A copy of the record as a new object at the top; no events.
    hobj AddObjectFromRecord(const TIEVObjRecord& record);
    // A new object of the kind, copied from the template.
    hobj AddNewObject(TIEVKind kind, const TRect& rect);
    void RemoveObject(hobj handle);
    void RemoveAllObjects();
    int32_t ObjectsCount() const { return static_cast<int32_t>(zOrder_.size()); }
    // The handle at a z-order position (0 bottom).
    hobj GetObjFromIndex(int32_t index) const;
    int32_t GetIndexFromObj(hobj handle) const;
    void GetObjectsExtent(TRect& extent) override;

    // ------------------------------------------------ z-order
    void BringObjectToFront(hobj handle);
    void SendObjectToBack(hobj handle);
    void BringObjectForward(hobj handle);
    void SendObjectBackward(hobj handle);

    // ------------------------------------------------ groups
    // The selected objects become one group (selecting one selects all).
    int32_t GroupSelectedObjects();
    void UngroupObjects(hobj handle);
    int32_t GetObjGroup(hobj handle);

    // ------------------------------------------------ pictures
    // The view's own picture stays reachable beside the store's by number.
    using TVidurErView::GetBitmap;
    void SetObjBitmap(hobj handle, TIEBitmap* bitmap);
    void SetObjBitmapIdx(hobj handle, int32_t index);
    // The desktop theme's icon of that name ("dialog-information") drawn at
    // width x height, its transparency kept, as the object's picture; raises
    // when the theme has no such icon.
    void SetObjBitmapFromIcon(hobj handle, const std::string& iconName, int32_t width, int32_t height);
    TIEBitmap* GetBitmap(int32_t index);
    int32_t BitmapUseCount(int32_t index) const;
    int32_t BitmapStoreCount() const { return static_cast<int32_t>(bitmaps_.size()); }
    int32_t FindBitmap(TIEBitmap& bitmap);
    void PackBitmaps();

    // ------------------------------------------------ properties of one object
    void SetObjFont(hobj handle, const TCanvasFont& font);
    TCanvasFont GetObjFont(hobj handle);
    uint8_t ObjFontStyle(hobj handle);  // bits: 0 bold, 1 italic, 2 underline, 3 strike-out
    void SetObjUserData(hobj handle, std::vector<uint8_t> data);
    void SetObjRect(hobj handle, const TRect& rect);
    TRect GetObjRect(hobj handle);
    void MoveObject(hobj handle, int32_t dx, int32_t dy);
    void AddPolylinePoint(hobj handle, int32_t x, int32_t y);
    void SetPolylinePoints(hobj handle, const std::vector<TPoint>& points, bool closed);
    void RecalcPolylineBounds(TIEVObjRecord& record);
    void GetPolylineScale(const TIEVObjRecord& record, double& sx, double& sy);

    // ------------------------------------------------ selection
    void SelectObject(hobj handle);
    bool IsSelObject(hobj handle);
    void UnselObject(hobj handle);
    void UnselAllObjects();
    void SelectAllObjects();
    void SelectInRect(hobj handle, int32_t left, int32_t top, int32_t right, int32_t bottom);
    int32_t SelObjectsCount() const { return static_cast<int32_t>(selection_.size()); }
    hobj SelObjects(int32_t index) const { return selection_.at(static_cast<size_t>(index)); }
    void RemoveSelectedObjects();

    // ------------------------------------------------ hit testing (bitmap coordinates)
    hobj FindObjectAt(int32_t x, int32_t y, bool selectableOnly, double& distance);
    hobj ObjectAtViewPoint(int32_t x, int32_t y, double& distance);
    double ObjectDistance(const TIEVObjRecord& record, int32_t x, int32_t y);

    // ------------------------------------------------ copy, paste, merge
    hobj CopyObjectTo(hobj handle, TVidurErVect& destination);
    // The selected objects as an object stream in the private clipboard
    // format; paste adds them (selected) and returns how many.
    void CopySelectedObjectsToClipboard();
    void CutSelectedObjectsToClipboard();
    int32_t PasteObjectsFromClipboard();
    bool IsClipboardObjects();
    // Draws the objects (one, or every object for hobjAll) into the image
    // at its own scale; with remove the merged objects are removed.
    void MergeObjectsIntoImage(hobj handle = hobjAll, bool remove = true);
    // Draws the objects over the picture (its pixels are bitmap pixels).
    void DrawObjectsTo(TIEBitmap& picture, hobj handle = hobjAll, bool antialias = true);

    // ------------------------------------------------ object streams and files
    void SaveToStreamIEV(TStream& stream) override;
    // Replaces all objects; false (objects untouched) for another stream.
    bool LoadObjectsIEV(TStream& stream);
    bool LoadFromStreamIEV(TStream& stream) override { return LoadObjectsIEV(stream); }
    bool LoadFromFileIEV(const std::string& fileName);
    void SaveToFileIEV(const std::string& fileName);
    // The stream keeps texts in the system code page: the characters of
    // the last IEV saved that it could not hold (each written as "?"),
    // once each in the order met; empty when nothing was lost.
    std::u16string LostCharacters() const override { return lostCharacters_; }
    // The stream as SaveToStreamIEV writes it, but with every text whole
    // (texts the code page lacks as UTF-8, marked by their negated length,
    // which this layer's reader takes back): for undo and the clipboard.
    void SaveToStreamIEVWhole(TStream& stream) override;
    bool LoadFromStreamAll(TStream& stream) override;
    bool LoadFromFileAll(const std::string& fileName);
    bool IsVidurErVect() const override { return true; }
    using TVidurErView::Assign;
    // Copies the objects and measuring scale of another layer; nil
    // removes every object.
    void Assign(TVidurErVect* source);

    // ------------------------------------------------ undo of objects
    void SaveObjUndo();
    void ClearObjUndo();
    // Restores the newest snapshot (separated mode); false when none.
    bool UndoObjects();
    int32_t ObjUndoCount() const { return static_cast<int32_t>(objUndo_.size()); }

    // ------------------------------------------------ change protocol and events
    virtual void DoVectorialChanged();
    virtual void DoBeforeVectorialChanged();
    virtual void DoObjectMoveResize(hobj handle, int32_t grip, int32_t& offsetX, int32_t& offsetY);
    virtual void DoObjectClick(hobj handle);
    virtual void DoObjectDblClick(hobj handle);
    virtual void DoObjectOver(hobj handle);
    virtual void DoNewObject(hobj handle);
    virtual void DoUserSelectObject(hobj handle);
    virtual void DoUserDeselectObject(hobj handle);
    bool Changed() const { return changed_; }

    // ------------------------------------------------ drawing
    void DrawLayersToBuffer(TIEBitmap& dest, bool drawGadgets, bool drawBackground, const TRect& clip) override;
    void DrawObjectsToBuffer(TIEBitmap& target);
    // Draws one object (or all for -1) onto the target in view
    // coordinates (viewCoords) or bitmap coordinates.
    void DrawObjects(hobj handle, bool antialias, TIEBitmap& target, bool viewCoords = true);
    bool DrawObject(TIEVObjRecord& record, hobj handle, bool drawingAlpha, int32_t supersample,
                    TIEBitmap* offscreen, bool viewCoords, bool cull, TBitmap& target);
    void DrawGrips(TIEVObjRecord& record, TIECanvas& canvas);
    void DrawPolylineHandles(TIECanvas& canvas);
    void SetSupersampleObjects(bool value);
    bool SupersampleObjects() const { return supersampleObjects_; }
    // Suspends drawing of objects while above 0.
    int32_t DrawingSuspended = 0;
    // Quick mode: no anti-aliasing, no alpha pipeline. A paint while the
    // primary mouse button is held turns it on; a timer turns it off (with
    // a full-quality repaint) once the button is up.
    bool QuickDrawing = false;
    TTimer* QuickDrawingTimer() const { return quickTimer_; }
    void QuickDrawingTick();
    // Set while the mouse drags objects (bitmaps stretch without a filter).
    bool Dragging = false;
    // The object whose in-place editor is open (-1 none).
    hobj EditingObject = -1;

    // ------------------------------------------------ measuring
    TIEUnits MUnit() const { return mUnit_; }
    void SetMUnit(TIEUnits unit);
    double MeasureScale() const { return measureScale_; }
    void SetMeasureScale(double scale);
    void ComputeUnitFactors(double& fx, double& fy, TIEUnits unit);
    static std::string UnitText(TIEUnits unit);
    // Formats a measurement with FloatPrecision and FloatDigits.
    std::string FormatMeasure(double value);
    double GetSelectionPerimeter();
    double GetSelectionArea();
    void SetDpiX(int32_t value) override;
    void SetDpiY(int32_t value) override;
    // Rulers and angles, drawn with the target canvas in target coordinates.
    virtual void DrawRuler(TIECanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           const TIELogFont& font, int32_t penWidth, TColor penColor, double zoomX, double zoomY,
                           uint8_t rulerType, TIEUnits unit, TRect& extent);
    virtual void DrawAngle(TIECanvas& canvas, const TPoint* points, int32_t count, const TIELogFont& font,
                           int32_t penWidth, TColor penColor, double zoomX, double zoomY, TRect& extent);
    // The measured length of a ruler in its unit.
    double RulerLength(const TIEVObjRecord& record);
    // The angle of an angle object in degrees (0 while incomplete).
    double AngleValue(const TIEVObjRecord& record);

    // ------------------------------------------------ published properties
    TIEVMouseInteract VectMouseInteract = 0;
    void SetMouseInteract(TIEMouseInteract value) override;
    int32_t FloatDigits = 2;
    int32_t FloatPrecision = 15;
    bool ShareBitmaps = true;
    bool ZoomObjectsWidth = true;
    TResampleFilter BitmapResampleFilter = rfNone;
    int32_t ObjUndoLimit = 1;
    bool ObjAutoUndo = false;
    TIEVUndoMode ObjUndoMode = ieumSeparated;
    bool ObjAntialias = true;
    bool SelectOnMouseDown = true;
    bool CenterNewObjects = false;
    bool MoveBeyondImage = true;
    bool RectangleSelect = true;
    bool EditNewText = true;
    int32_t PolylineEndMode = 0;
    bool FreePolylinePoints = false;
    bool SelectClearBoxInterior = false;
    int32_t PickDistance = -1;
    bool AngleBelow180 = false;
    bool UprightRulerText = true;
    bool CenterGrip = false;
    int32_t GripShape = 1;  // 0 square, 1 circle
    int32_t GripSize = 5;
    TColor GripPenColor = 0, GripBrushColor = 0xBAFFFF;
    bool MeasureTrack = true;
    TCanvasFont MeasureHintFont;
    TColor MeasureHintBrushColor = 0x60FFFF;
    // A picture drawn as the grip; its larger side halved becomes GripSize.
    void SetObjGripImage(const TBitmap& picture);
    const TBitmap& ObjGripImage() const { return gripImage_; }

    TNotifyEvent OnSelectObject;
    TIEUserSelectObject OnUserSelectObject, OnUserDeselectObject;
    TIEVNewObject OnNewObject;
    TNotifyEvent OnVectorialChanged, OnBeforeVectorialChanged;
    TIEVObjectMoveResizeEvent OnObjectMoveResize;
    TIEVObjectClickEvent OnObjectClick, OnObjectDblClick, OnObjectOver;
    TIEVMeasureHintEvent OnMeasureHint;
    TIEVDragLenEndEvent OnDragLenEnd;
    TKeyEvent OnTextKeyDown;
    TNotifyEvent OnActivateTextEdit, OnDeactivateTextEdit;
    TIEDrawObjectEvent OnBeforeDrawObject, OnAfterDrawObject;

    // The in-place editing entry points (the memo and text editors).
    virtual void PlaceTextEditor();
    virtual void ActivateTextEdit(hobj handle);
    virtual void CommitTextEdit();
    virtual void CancelInteraction();
    bool IsTextEditing() const { return EditingObject >= 0; }

    // Lays a memo out and draws it into rect of the canvas (target
    // coordinates, zoom the drawing's factor).
    virtual void DrawMemo(TIEVObjRecord& record, TIECanvas& canvas, const TRect& rect, double zoom,
                          bool drawingAlpha);

    void Update() override;

    // ------------------------------------------------ mouse and keyboard
    // The first selected object with a grip under the view point: its index
    // in the selection (-4 none) and the grip code (1..12).
    int32_t HitGrip(int32_t x, int32_t y, int32_t& grip);
    void SelectAtPoint(TShiftState shift, int32_t x, int32_t y, bool fromPress);
    void ResizeObject(hobj handle, int32_t dx, int32_t dy, int32_t grip, bool keepAspect);
    // The measure hint at a view point (-1000000 keeps a coordinate).
    void ShowMeasureHint(int32_t x, int32_t y);
    void HideMeasureHint();
    void RefreshMeasureHint(int32_t x, int32_t y);
    bool MeasureHintVisible() const;
    // The in-place editors (made on first use).
    TIEEdit& TextEditor();
    TIETextControl& MemoEditor();
    // The last raw mouse point, view pixels.
    int32_t MeasureMouseX = 0, MeasureMouseY = 0;

protected:
    void ViewChange(int32_t change) override;
    void Paint() override;

private:
    struct TBitmapEntry {
        std::unique_ptr<TIEBitmap> Bitmap;
        int32_t UseCount = 0;
    };
    friend class TIEVStreamReader;
    friend class TIEVStreamWriter;
    std::u16string lostCharacters_;
    bool wholeTexts_ = false;

    void ReleaseBitmap(int32_t index);
    int32_t StoreBitmap(std::unique_ptr<TIEBitmap> bitmap);
    void NotifySelect();
    void OrderRect(TIEVObjRecord& record);
    TRect MapRect(const TIEVObjRecord& record, bool viewCoords, int32_t supersample);
    int32_t MapX(int32_t x, bool viewCoords, int32_t supersample);
    int32_t MapY(int32_t y, bool viewCoords, int32_t supersample);
    void DrawObjectKind(TIEVObjRecord& record, hobj handle, TIECanvas& canvas, const TRect& r, double zx,
                        double zy, int32_t penWidth, bool drawingAlpha, bool viewCoords, int32_t supersample,
                        TIEBitmap* offscreen, TBitmap& target);
    void DrawLabel(TIEVObjRecord& record, TIECanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   double zy, bool viewCoords, int32_t supersample);
    void DrawText(TIEVObjRecord& record, TIECanvas& canvas, const TRect& r, double zx, double zy, int32_t penWidth);
    void DrawBitmapObject(TIEVObjRecord& record, TIECanvas& canvas, const TRect& r, TIEBitmap* offscreen,
                          TBitmap& target);
    void DrawThroughAlpha(TIEVObjRecord& record, hobj handle, bool antialias, TIEBitmap& target, bool viewCoords);
    TIELogFont TemplateFontOfHeight(int32_t height);

    std::vector<std::unique_ptr<TIEVObjRecord>> objects_;
    std::vector<hobj> zOrder_;
    std::vector<hobj> selection_;
    std::vector<TBitmapEntry> bitmaps_;
    TIEVObjRecord template_;
    std::vector<std::unique_ptr<TMemoryStream>> objUndo_;
    std::unique_ptr<TIEBitmap> offscreen_;
    TBitmap gripImage_;
    TIEUnits mUnit_ = ieuPIXELS;
    double measureScale_ = 1.0;
    double unitFX_ = 1.0, unitFY_ = 1.0;
    bool supersampleObjects_ = false;
    // Mouse and keyboard interaction state (ie_vect_mouse.cpp).
    struct TInteraction;
    struct TInteractionDeleter {
        void operator()(TInteraction* interaction) const;
    };
    std::unique_ptr<TInteraction, TInteractionDeleter> interaction_;
    void InstallInteraction();
    void InteractionMouseDown(TShiftState shift, int32_t x, int32_t y, bool doubleClick);
    void InteractionMouseMove(TShiftState shift, int32_t x, int32_t y, bool buttonDown);
    void InteractionMouseUp(TShiftState shift, int32_t x, int32_t y);
    void InteractionKeyDown(uint16_t& key, TShiftState shift);
    bool aboutToChange_ = false;
    bool changed_ = false;
    int32_t nextGroup_ = 1;
    TTimer* quickTimer_ = nullptr;
};
