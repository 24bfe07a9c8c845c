// The standard controls' window classes: "EDIT" (a QLineEdit, or with
// ES_MULTILINE a QPlainTextEdit), "BUTTON" (push button, check box, radio
// button, group box), "LISTBOX" (QListWidget) and "COMBOBOX" (QComboBox).
//
// Positions are counted as the toolkit counts them: in UTF-16 units, with a
// memo's line breaks as CR LF (two units), while Qt keeps one unit a break.
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QDrag>
#include <QtGui/QShortcutEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QWheelEvent>
#include <QtGui/QTextCursor>
#include <QtCore/QAbstractListModel>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProxyStyle>

#include <map>

#include "platform/bitmap.h"
#include "platform/fonts.h"
#include "platform/ui/qt/qt_widget_class.h"

// ---------------------------------------------------------------- registry

namespace {
// Lets toolkit controls drive Qt widgets as if they were the platform's windows. A maker is looked
// up by class name and builds an object that owns the translation for one control: ClassProc turns
// messages into calls on the widget, and the widget's signals go back to the control as CN_COMMAND
// codes. The Quiet flag keeps changes made by the program from being reported as the user's in the
// lists and the combo box. Once the object is detached, Command and Notify stop reaching the
// control. Makers are registered while the program's statics are set up, before the first lookup
// needs them.
std::map<std::string, TQtWidgetClassMaker>& Registry() {
    // A static inside the function is built on its first use, so a registration made while another
    // source's statics are still being set up finds a map ready to take it.
    static std::map<std::string, TQtWidgetClassMaker> registry;
    return registry;
}
}  // namespace

// Registering a name a second time replaces the earlier maker, since the entry is assigned and not
// just inserted.
void RegisterQtWindowClass(const std::string& name, TQtWidgetClassMaker maker) { Registry()[name] = std::move(maker); }

const TQtWidgetClassMaker* FindQtWindowClass(const std::string& name) {
    // The first lookup runs these three registrations, once, by way of the comma expression. They
    // must come before the find below, or a class they add would be missed.
    static const bool common = (RegisterQtCommonWindowClasses(), RegisterQtRichEditClass(), RegisterQtTreeWindowClasses(), true);
    (void)common;
    auto at = Registry().find(name);
    // An unknown name gives nullptr. The pointer found stays good while other names are
    // registered, as a std::map does not move its entries.
    return at == Registry().end() ? nullptr : &at->second;
}

TWinControl& TQtWidgetClass::Control() const { return window_.Control(); }

void TQtWidgetClass::Command(int code) {
    // The code travels in the high half of wParam, the way the platform packs a notification.
    // After detaching nothing is sent.
    if (!detached_) QtDispatch([&] { Control().Perform(CN_COMMAND, MakeWParam(0, code), 0); });
}

// Fills in the sender and the code, then returns the control's own answer. The header goes by
// address, so what the control writes into it is there for the caller afterwards. A detached
// window answers 0 and leaves the header as it was.
intptr_t TQtWidgetClass::Notify(TNMHdr& header, int code) {
    if (detached_) return 0;
    header.From = Control().Handle();
    header.Code = code;
    return QtDispatch([&] { return Control().Perform(CN_NOTIFY, 0, reinterpret_cast<intptr_t>(&header)); });
}

// Offers a Qt shortcut to the whole form as a dialog character. The answer says whether the event
// was a shortcut and so is used up here, not whether some control acted on it; other events get
// false and go on their usual way.
bool RouteQtMnemonic(TWinControl& control, QEvent* event) {
    if (event->type() != QEvent::Shortcut) return false;
    const QKeySequence sequence = static_cast<QShortcutEvent*>(event)->key();
    if (sequence.isEmpty()) return true;
    const int key = sequence[0].key();
    // Qt numbers keys that have no character, such as Escape, from 0x01000000 up; those cannot be
    // sent as a UTF-16 unit.
    if (key <= 0 || key > 0xFFFF) return true;
    // The search starts from the outermost parent, so the accelerator may belong to a control
    // anywhere in the form and not just to the one that got the event.
    TWinControl* top = &control;
    while (top->Parent()) top = top->Parent();
    // Qt reports letter keys as capitals: Alt+S arrives as 0x53 and is sent on as 's', 0x73.
    QtDispatch([&] { top->Perform(CM_DIALOGCHAR, QChar(static_cast<char16_t>(key)).toLower().unicode(), 0); });
    return true;
}

// Called with no buffer it gives the length, so a caller can ask first and allocate after. The
// buffer must hold the length plus one unit, as a NUL is added that the returned count leaves out.
intptr_t QtCopyText(const QString& text, intptr_t buffer) {
    if (!buffer) return text.size();
    auto* out = reinterpret_cast<char16_t*>(buffer);
    std::copy(text.utf16(), text.utf16() + text.size(), out);
    out[text.size()] = 0;
    return text.size();
}

namespace {

// Narrows a message parameter to int. Indexes are mostly checked at full width before they come
// here, so that a huge value is not cut down to one that looks valid.
int Param(intptr_t value) { return static_cast<int>(value); }

// Windows' packed selection answer, also written through the pointers a
// caller gave.
intptr_t SelectionAnswer(int start, int end, intptr_t startOut, intptr_t endOut) {
    // Each pointer may be null, and what it points to is written as 32 bits. A position above
    // 65535 does not fit a 16-bit half of the packed answer, so a caller with long text reads it
    // through the pointers.
    if (startOut) *reinterpret_cast<int32_t*>(startOut) = start;
    if (endOut) *reinterpret_cast<int32_t*>(endOut) = end;
    return MakeWParam(start, end);
}

// The password character Qt shows is a style hint: a style of its own
// gives the edit the character the control asked for.
class TPasswordStyle : public QProxyStyle {
public:
    // With no base style given, the proxy stands over the default style, so the edit looks as
    // usual but for the one hint.
    explicit TPasswordStyle(char16_t c) : QProxyStyle(nullptr), char_(c) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Qt expects the hint as the character's code, which the char16_t becomes when it is
        // returned as int.
        if (hint == SH_LineEdit_PasswordCharacter) return char_;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    char16_t char_;
};

// ---------------------------------------------------------------- single-line edit

// The edit tells its control when it gains and loses the focus, and offers
// the wheel to it first (a spin edit steps with it).
class TQtLineEdit : public TQtKeyOffering<QLineEdit> {
public:
    using TQtKeyOffering<QLineEdit>::TQtKeyOffering;

protected:
    void focusInEvent(QFocusEvent* event) override {
        // Qt's handling comes first, so the edit has already taken the focus in Qt's eyes when the
        // control's code runs on WM_SETFOCUS and perhaps changes the selection.
        QLineEdit::focusInEvent(event);
        QtDispatch([&] { control_.Perform(WM_SETFOCUS); });
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        QtDispatch([&] { control_.Perform(WM_KILLFOCUS); });
    }
    void wheelEvent(QWheelEvent* event) override {
        // Qt counts 120 for one wheel notch, as the platform does, so the value passes unscaled: a
        // notch towards the user is -120, carried in the high half of wParam.
        const intptr_t delta = static_cast<int16_t>(event->angleDelta().y());
        // A nonzero answer means the control used the wheel; otherwise the line edit treats the
        // event as its own.
        if (QtDispatch([&] { return control_.Perform(WM_MOUSEWHEEL, MakeWParam(0, static_cast<int>(delta)), 0); }))
            event->accept();
        else QLineEdit::wheelEvent(event);
    }
    // Every way the clipboard reaches the text asks the control first
    // (CM_REFUSESPASTE): the keys, the context menu's Cut and Paste, the
    // middle button's paste of the selection and a drop.
    bool ClipboardRefused() {
        // The control is asked each time and the answer is not kept, so it may change between one
        // paste and the next.
        return QtDispatch([&] { return control_.Perform(CM_REFUSESPASTE) != 0; });
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Copy is not tested here, since it leaves the text alone. A refused key still passes
        // through the control, so its key handling sees it, but the last step merely accepts the
        // key where the line edit would have cut or pasted.
        if ((event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) && ClipboardRefused()) {
            PassKeyThroughControl(control_, event, [](QKeyEvent* key) { key->accept(); });
            return;
        }
        TQtKeyOffering<QLineEdit>::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = createStandardContextMenu();
        // Asked once, before the loop, so that Cut and Paste are enabled or disabled together.
        const bool refused = ClipboardRefused();
        for (QAction* action : menu->actions()) {
            // The menu's items are known by the keys they show (the names
            // Qt gives them are not in every version).
            for (const auto& [key, name] : {std::pair{QKeySequence::Cut, "edit-cut"}, std::pair{QKeySequence::Copy, "edit-copy"},
                                            std::pair{QKeySequence::Paste, "edit-paste"}}) {
                // A menu text holds its caption, a tab and the key, as in "Cu&t", a tab, then
                // "Ctrl+X". Comparing the end, tab included, works in whatever language the
                // caption is. The key is written in the system's native form, as Qt writes it in
                // the menu.
                if (!action->text().endsWith(u'\t' + QKeySequence(key).toString(QKeySequence::NativeText))) continue;
                // A name Qt has already given is kept.
                if (action->objectName().isEmpty()) action->setObjectName(name);
                // Copy stays usable under refusal, since it takes nothing out of the text and puts
                // nothing in.
                if (refused && key != QKeySequence::Copy) action->setEnabled(false);
            }
        }
        // popup() returns while the menu is still open, and the caller of
        // createStandardContextMenu owns the menu. It therefore has to delete itself on closing;
        // deleting it here would take it off the screen at once.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // QLineEdit pastes the selection when the middle button is released, not when it is
        // pressed, so the release is the event to stop.
        if (event->button() == Qt::MiddleButton && ClipboardRefused()) {
            event->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(event);
    }
    // Ignoring the event on entry shows the user that the edit takes no drop. The move and the
    // drop ask again, as the control's answer may have changed while the mouse was on its way.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (ClipboardRefused()) event->ignore();
        else QLineEdit::dragEnterEvent(event);
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (ClipboardRefused()) event->ignore();
        else QLineEdit::dragMoveEvent(event);
    }
    void dropEvent(QDropEvent* event) override {
        if (ClipboardRefused()) event->ignore();
        else QLineEdit::dropEvent(event);
    }
};

// The single-line edit: messages act directly on a QLineEdit, whose positions already agree with
// the toolkit's because there are no line breaks to count.
class TQtEditClass : public TQtWidgetClass {
public:
    TQtEditClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        const TCreateParams& params = window.Control().Params();
        edit_ = new TQtLineEdit(window.Control(), parent);
        edit_->setReadOnly(params.Style & ES_READONLY);
        // SetPasswordChar works on edit_, so the edit must exist by now. EM_SETPASSWORDCHAR can
        // change the star later.
        if (params.Style & ES_PASSWORD) SetPasswordChar(u'*');
        // textChanged also fires for text set by the program, so SetText and EM_REPLACESEL lead to
        // EN_CHANGE just as typing does.
        QObject::connect(edit_, &QLineEdit::textChanged, [this] {
            if (!Quiet) Command(EN_CHANGE);
        });
    }
    QWidget* Widget() const override { return edit_; }
    void SetText(const std::u16string& text) override {
        const QString value = ToQString(text);
        // Setting the same text again would move the cursor to the end, so equal text is left
        // alone and the user's place is kept.
        if (edit_->text() != value) edit_->setText(value);
    }
    std::u16string Text() const override { return FromQString(edit_->text()); }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        switch (msg) {
            case EM_GETSEL: {
                // Qt gives -1 as the start when nothing is selected, so the cursor's position
                // stands in and both ends come out equal. With "cd" selected in "abcdef" the
                // answer is 2 and 4.
                const int start = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
                return SelectionAnswer(start, start + static_cast<int>(edit_->selectedText().size()), wParam, lParam);
            }
            // A negative start drops the selection, and a negative end means the end of the text.
            // With a length of 5, (0, -1) selects everything and (2, 100) becomes 2 to 5.
            case EM_SETSEL: {
                const int length = static_cast<int>(edit_->text().size());
                int start = Param(wParam), end = Param(lParam);
                if (start < 0) {
                    edit_->deselect();
                    return 0;
                }
                if (end < 0 || end > length) end = length;
                start = std::min(start, length);
                // Qt wants a start and a length. An end before the start gives a negative length,
                // which selects backwards: (4, 1) becomes start 4, length -3, with the cursor left
                // at 1.
                edit_->setSelection(start, end - start);
                return 0;
            }
            // insert() puts the text in place of the selection, or at the cursor when there is
            // none, and keeps to the edit's maximum length.
            case EM_REPLACESEL: edit_->insert(QtTextParam(lParam)); return 0;
            case EM_GETLINECOUNT: return 1;
            // The one line starts at 0, and -1, meaning the current line, is that line too. Any
            // higher number names a line that does not exist.
            case EM_LINEINDEX: return wParam <= 0 ? 0 : -1;
            case EM_LINELENGTH: return edit_->text().size();
            case EM_GETLINE: return CopyLine(edit_->text(), lParam);
            // Zero or less lifts the limit, by way of a very large number. Qt also shortens text
            // that is already longer than the new limit.
            case EM_LIMITTEXT: edit_->setMaxLength(wParam <= 0 ? 0x7FFFFFFE : Param(wParam)); return 0;
            case EM_GETLIMITTEXT: return edit_->maxLength();
            case EM_SETREADONLY: edit_->setReadOnly(wParam != 0); return 1;
            case EM_SETPASSWORDCHAR: SetPasswordChar(static_cast<char16_t>(wParam)); return 1;
            case WM_COPY: edit_->copy(); return 0;
            case WM_CUT: edit_->cut(); return 0;
            case WM_PASTE: edit_->paste(); return 0;
            case WM_CLEAR: edit_->del(); return 0;
            case EM_SETMARGINS: {
                const QMargins margins = edit_->textMargins();
                // Just the sides named in wParam change; the others are passed back as they were.
                // The left margin is in the low word and the right in the high one: with both
                // flags, 0x00050003 means left 3, right 5.
                edit_->setTextMargins((wParam & EC_LEFTMARGIN) ? LoWord(lParam) : margins.left(), margins.top(),
                                      (wParam & EC_RIGHTMARGIN) ? HiWord(lParam) : margins.right(),
                                      margins.bottom());
                return 0;
            }
        }
        return 0;
    }

    // EM_GETLINE: the buffer's first unit holds its size; no NUL is added.
    static intptr_t CopyLine(const QString& line, intptr_t buffer) {
        // The memo uses this for its lines too. Without a buffer nothing is copied and the count
        // is 0.
        if (!buffer) return 0;
        auto* out = reinterpret_cast<char16_t*>(buffer);
        // The size must be read before the copy, which overwrites the unit that holds it. With 3
        // in that unit and the line "hello", "hel" is copied and 3 returned.
        const int count = std::min<int>(out[0], static_cast<int>(line.size()));
        std::copy(line.utf16(), line.utf16() + count, out);
        return count;
    }

private:
    void SetPasswordChar(char16_t c) {
        // A zero character turns the masking off and shows the text.
        if (c == 0) {
            edit_->setEchoMode(QLineEdit::Normal);
            // The widget lets go of the style before it is destroyed; the other way round the edit
            // would be left pointing at a deleted style.
            edit_->setStyle(nullptr);
            style_.reset();
            return;
        }
        auto style = std::make_unique<TPasswordStyle>(c);
        // The new style is in use before the assignment below destroys the old one, so the edit
        // has a living style throughout.
        edit_->setStyle(style.get());
        style_ = std::move(style);
        edit_->setEchoMode(QLineEdit::Password);
    }
    QLineEdit* edit_;
    // Held here because QWidget::setStyle does not take ownership of the style it is given.
    std::unique_ptr<TPasswordStyle> style_;
};

// ---------------------------------------------------------------- memo

// A memo refuses typed or pasted text beyond its limit, as the platform's
// edit does.
class TQtMemo : public TQtTabsAsAsked<TQtKeyOffering<QPlainTextEdit>> {
public:
    TQtMemo(TWinControl& control, QWidget* parent) : TQtTabsAsAsked<TQtKeyOffering<QPlainTextEdit>>(control, control, parent) {}
    // Counted as ToolkitLength counts. Typing and pasting look at it; text set by the program
    // through SetText or EM_REPLACESEL does not.
    int Limit = 0;  // 0: none
    // The length as the toolkit counts it (CR LF for a break).
    int ToolkitLength() const {
        // "ab", a break and "cd" are 5 units in Qt and 6 here, since the break counts twice.
        const QString text = toPlainText();
        return static_cast<int>(text.size() + text.count(u'\n'));
    }

protected:
    // Tells whether the text would keep within Limit once added has taken the place of the
    // selection. With a limit of 10, a length of 9 and one character selected, Enter makes 9 - 1 +
    // 2 = 10 and fits; with nothing selected it makes 11 and does not.
    bool Fits(const QString& added) const {
        if (Limit <= 0) return true;
        const QString selected = textCursor().selectedText();
        // A text cursor gives the breaks in its selection as paragraph separators (U+2029), not as
        // '\n', so those are the ones to count twice.
        const qsizetype removed = selected.size() + selected.count(QChar::ParagraphSeparator);
        const qsizetype adding = added.size() + added.count(u'\n') + added.count(u'\r');
        return ToolkitLength() - removed + adding <= Limit;
    }
    void keyPressEvent(QKeyEvent* event) override {
        QString added = event->text();
        // Enter's own text is a carriage return, which is not printable and would slip past the
        // test below; as "\n" it is measured like any other addition.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) added = "\n";
        // Backspace, the arrows and control combinations bring no printable text, so they work
        // even when the memo is full.
        if ((!added.isEmpty() && added[0].isPrint()) || added == "\n") {
            if (!isReadOnly() && !Fits(added)) {
                // Accepting the key ends it here; an ignored one would go on to the parent widget.
                event->accept();
                return;
            }
        }
        TQtKeyOffering<QPlainTextEdit>::keyPressEvent(event);
    }
    // Both a paste and a drop arrive here. One that does not fit is left out whole, not shortened
    // to the room that remains.
    void insertFromMimeData(const QMimeData* source) override {
        if (source && source->hasText() && !Fits(source->text())) return;
        QPlainTextEdit::insertFromMimeData(source);
    }
};

// The multi-line edit. The document keeps Qt's single-unit breaks throughout, and text and
// positions are converted at the boundary: FromToolkit and QtPos on the way in, ToToolkit and
// ToolkitPos on the way out.
class TQtMemoClass : public TQtWidgetClass {
public:
    TQtMemoClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        const TCreateParams& params = window.Control().Params();
        memo_ = new TQtMemo(window.Control(), parent);
        memo_->setReadOnly(params.Style & ES_READONLY);
        // A memo that scrolls sideways does not wrap; the others wrap at the widget's width.
        memo_->setLineWrapMode((params.Style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        QObject::connect(memo_, &QPlainTextEdit::textChanged, [this] {
            if (!Quiet) Command(EN_CHANGE);
        });
    }
    QWidget* Widget() const override { return memo_; }
    void SetText(const std::u16string& text) override {
        // The breaks are converted before the comparison, or text with CR LF would look different
        // from the very same text in the memo.
        const QString value = FromToolkit(ToQString(text));
        if (memo_->toPlainText() == value) return;
        {
            // The widget's own change signal is silenced while the text is replaced, and the one
            // EN_CHANGE is sent by hand after the block, when the new text is in place and Quiet
            // has been released.
            TQtQuiet quiet(Quiet);
            memo_->setPlainText(value);
        }
        Command(EN_CHANGE);
    }
    std::u16string Text() const override { return FromQString(ToToolkit(memo_->toPlainText())); }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        switch (msg) {
            case EM_GETSEL: {
                const QTextCursor cursor = memo_->textCursor();
                // Qt orders the two ends itself, and gives the cursor's position for both when
                // nothing is selected.
                return SelectionAnswer(ToolkitPos(cursor.selectionStart()), ToolkitPos(cursor.selectionEnd()), wParam,
                                       lParam);
            }
            case EM_SETSEL: {
                QTextCursor cursor = memo_->textCursor();
                if (wParam < 0) {
                    // The selection goes but the cursor stays where it was.
                    cursor.clearSelection();
                } else {
                    // The character count includes the document's closing separator: "abc" counts
                    // 4, so the last position is 3.
                    const int end = lParam < 0 ? memo_->document()->characterCount() - 1 : QtPos(Param(lParam));
                    // The first call moves both the anchor and the cursor; the second moves just
                    // the cursor and so stretches the selection to the end. An end before the
                    // start selects backwards.
                    cursor.setPosition(QtPos(Param(wParam)));
                    cursor.setPosition(end, QTextCursor::KeepAnchor);
                }
                // textCursor() hands out a copy, so the memo shows the new selection once the copy
                // is set back.
                memo_->setTextCursor(cursor);
                return 0;
            }
            // The copied cursor edits the document itself, so nothing has to be set back here. The
            // text replaces the selection, if there is one.
            case EM_REPLACESEL: memo_->textCursor().insertText(FromToolkit(QtTextParam(lParam))); return 0;
            // Lines here are paragraphs, in this and the other line messages: a long line wrapped
            // over three rows counts once.
            case EM_GETLINECOUNT: return memo_->document()->blockCount();
            case EM_LINEINDEX: {
                int line = Param(wParam);
                // A negative number asks for the line the cursor is in.
                if (line < 0) line = memo_->textCursor().blockNumber();
                const QTextBlock block = memo_->document()->findBlockByNumber(line);
                return block.isValid() ? ToolkitPos(block.position()) : -1;
            }
            case EM_LINELENGTH: {
                // wParam is a character position, not a line number; the answer is for the line
                // that holds it, or the cursor's line when it is negative.
                const QTextBlock block = wParam < 0 ? memo_->textCursor().block()
                                                    : memo_->document()->findBlock(QtPos(Param(wParam)));
                // A block's length includes its separator: "ab" has 3, so 2 is returned.
                return block.isValid() ? block.length() - 1 : 0;
            }
            case EM_GETLINE: {
                const QTextBlock block = memo_->document()->findBlockByNumber(Param(wParam));
                return block.isValid() ? TQtEditClass::CopyLine(block.text(), lParam) : 0;
            }
            case EM_LIMITTEXT: memo_->Limit = wParam <= 0 ? 0 : Param(wParam); return 0;
            // No limit is reported as the same large number the single-line edit uses for it.
            case EM_GETLIMITTEXT: return memo_->Limit > 0 ? memo_->Limit : 0x7FFFFFFE;
            case EM_SETREADONLY: memo_->setReadOnly(wParam != 0); return 1;
            case WM_COPY: memo_->copy(); return 0;
            case WM_CUT: memo_->cut(); return 0;
            case WM_PASTE: memo_->paste(); return 0;
            // Without a selection this removes nothing.
            case WM_CLEAR: memo_->textCursor().removeSelectedText(); return 0;
        }
        return 0;
    }

private:
    static QString FromToolkit(QString text) {
        // The pairs go first. If lone CRs were replaced before them, each CR LF would turn into
        // two breaks and the text would gain empty lines.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QChar(u'\r'), QChar(u'\n'));
        return text;
    }
    static QString ToToolkit(QString text) { return text.replace(QChar(u'\n'), QStringLiteral("\r\n")); }
    // A position of Qt's document counted as the toolkit counts it.
    int ToolkitPos(int position) const {
        // Adds one for every break before the position: in "ab", a break, "cd", Qt's 3 has one
        // break before it and becomes 4.
        const QString text = memo_->toPlainText();
        return position + static_cast<int>(QStringView(text).left(position).count(u'\n'));
    }
    // A toolkit position inside a CR LF pair falls before the break.
    int QtPos(int position) const {
        // The reverse of ToolkitPos, walking the text and charging 2 for a break. In "ab", a
        // break, "cd", 4 passes 'a', 'b' and the break and gives 3; position 3 would split the
        // break, so the walk stops at 2. Positions past the end give the text's length, negative
        // ones 0.
        const QString text = memo_->toPlainText();
        int at = 0, index = 0;
        for (; index < text.size(); ++index) {
            const int step = text[index] == u'\n' ? 2 : 1;
            if (at + step > position) break;
            at += step;
        }
        return index;
    }
    TQtMemo* memo_;
};

// ---------------------------------------------------------------- buttons

class TQtButtonClass : public TQtWidgetClass {
    // Builds a Qt button that offers its keys to the control and routes accelerators through it,
    // whichever kind of button it is.
    template <typename Button>
    static Button* Routed(TWinControl& control, QWidget* parent) {
        return new TQtAccelRouted<TQtKeyOffering<Button>>(control, control, parent);
    }

public:
    TQtButtonClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        // The low four bits hold the kind of button, as a number and not as separate flags, so
        // they are compared as a whole.
        switch (window.Control().Params().Style & 0xF) {
            // Keys go to the control first (a plain letter may be an
            // accelerator there, Escape a form's).
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX: button_ = Routed<QCheckBox>(window.Control(), parent); break;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON: button_ = Routed<QRadioButton>(window.Control(), parent); break;
            // A group box is no QAbstractButton: button_ stays null, and the return skips the code
            // below that would use it. The rest of the class tests for this.
            case BS_GROUPBOX: group_ = new TQtAccelRouted<QGroupBox>(window.Control(), parent); return;
            default: button_ = Routed<QPushButton>(window.Control(), parent); break;
        }
        if (auto* push = qobject_cast<QPushButton*>(button_))
            push->setDefault((window.Control().Params().Style & 0xF) == BS_DEFPUSHBUTTON);
        // Qt sends clicked for the user's click and for click(), but not for setChecked(), so
        // BM_SETCHECK brings no BN_CLICKED.
        QObject::connect(button_, &QAbstractButton::clicked, [this] { Command(BN_CLICKED); });
    }
    // Exactly one of the two pointers is set by the constructor.
    QWidget* Widget() const override { return group_ ? static_cast<QWidget*>(group_) : button_; }
    void SetText(const std::u16string& text) override {
        if (group_) group_->setTitle(ToQString(text));
        else button_->setText(ToQString(text));
    }
    std::u16string Text() const override { return FromQString(group_ ? group_->title() : button_->text()); }
    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        // A group box answers 0 to everything here; the messages below need a button.
        if (!button_) return 0;
        switch (msg) {
            case BCM_GETIDEALSIZE: {
                QSize hint = button_->sizeHint();
                // Check boxes, radio buttons and push buttons with an icon keep the style's size
                // hint as it is.
                if (auto* push = qobject_cast<QPushButton*>(button_); push && push->icon().isNull()) {
                    // What the caption needs inside the button's frame, not the
                    // least width the style likes push buttons to have (an
                    // arrow or "OK" fits a narrower one).
                    QStyleOptionButton option;
                    option.initFrom(push);
                    option.text = push->text();
                    const QStyle* style = push->style();
                    const int frame = 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, &option, push) +
                                           style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, push));
                    // Measured so that the '&' marking the accelerator takes no room, as it is not
                    // drawn.
                    const int text = push->fontMetrics().size(Qt::TextShowMnemonic, push->text()).width();
                    // The smaller width wins: a caption of 14 pixels in a frame of 12 needs 26
                    // even if the style asks for 80. The height remains the style's.
                    hint.setWidth(std::min(hint.width(), text + frame));
                }
                // lParam must point to a TSize, which receives the answer.
                auto* size = reinterpret_cast<TSize*>(lParam);
                size->cx = hint.width();
                size->cy = hint.height();
                return 1;
            }
            // click() behaves as the user's click does, so BN_CLICKED follows from it; a disabled
            // button does nothing.
            case BM_CLICK: button_->click(); return 0;
            case BM_SETSTYLE:
                // The default mark exists for push buttons alone, so other kinds ignore the
                // message.
                if (auto* push = qobject_cast<QPushButton*>(button_))
                    push->setDefault(static_cast<uint32_t>(wParam) == BS_DEFPUSHBUTTON);
                return 0;
            case BM_GETCHECK: return button_->isChecked() ? BST_CHECKED : BST_UNCHECKED;
            case BM_SETCHECK:
                // A push button is not checkable to begin with, and setChecked() has no effect on
                // it until it is.
                button_->setCheckable(true);
                if (wParam == 0 && button_->autoExclusive() && button_->isChecked()) {
                    // An exclusive radio button cannot be unchecked by itself.
                    button_->setAutoExclusive(false);
                    button_->setChecked(false);
                    // Put back straight away, so that the next choice in the group unchecks the
                    // others again.
                    button_->setAutoExclusive(true);
                } else {
                    button_->setChecked(wParam != 0);
                }
                return 0;
        }
        return 0;
    }

private:
    QAbstractButton* button_ = nullptr;
    QGroupBox* group_ = nullptr;
};

// ---------------------------------------------------------------- item lists

// What the list box and the combo box share: items with a data word,
// sorted insertion and searches that ignore case.
constexpr int DataRole = Qt::UserRole;

// An empty prefix matches every item, so such a search stops at the first one it looks at.
bool StartsWithText(const QString& item, const QString& prefix) { return item.startsWith(prefix, Qt::CaseInsensitive); }
bool SameText(const QString& item, const QString& text) { return item.compare(text, Qt::CaseInsensitive) == 0; }

// The first item from after start (wrapping round) that matches.
template <typename TextOf>
intptr_t FindItem(int count, intptr_t start, bool exact, const QString& text, TextOf textOf) {
    // Leaving early for an empty list also keeps the remainder below from dividing by zero.
    if (count == 0) return LB_ERR;
    // The start item itself is looked at last: with 5 items and start 3 the order is 4, 0, 1, 2,
    // 3. Repeating a search from its last hit thus steps through the matches, and finds the same
    // item again if it is the only one. A start outside the list begins at 0.
    const int first = start < 0 || start >= count ? 0 : Param(start) + 1;
    for (int n = 0; n < count; ++n) {
        const int index = (first + n) % count;
        const QString item = textOf(index);
        if (exact ? SameText(item, text) : StartsWithText(item, text)) return index;
    }
    // The combo box passes this on as well; LB_ERR and CB_ERR are both -1 on the platform.
    return LB_ERR;
}

// Where a sorted list puts a new item: after the items that compare equal,
// comparing upper-cased UTF-16 units as the toolkit's own lists do (Qt's
// case-insensitive comparison folds to lower case, which orders some
// letters otherwise, such as Ё and Я).
template <typename TextOf>
int SortedPlace(int count, const QString& text, TextOf textOf) {
    // In upper case Ё (U+0401) comes before Я (U+042F), but in lower case ё (U+0451) comes after я
    // (U+044F). As equal items are passed over, "PEAR" added to "apple", "Pear" goes to place 2.
    const QString key = text.toUpper();
    int at = 0;
    while (at < count && textOf(at).toUpper().compare(key, Qt::CaseSensitive) <= 0) ++at;
    return at;
}

// Items painted with our canvas: the control paints each item into a
// bitmap of the item's size (CN_DRAWITEM) and, when the heights vary, tells
// each item's height (CN_MEASUREITEM).
class TOwnerDrawDelegate : public QAbstractItemDelegate {
public:
    TOwnerDrawDelegate(TQtWidgetClass& owner, int type, bool variable, QObject* parent)
        : QAbstractItemDelegate(parent), owner_(owner), type_(type), variable_(variable) {}
    // The row height for the fixed style. For the variable one it is the value offered to the
    // control, which stands if the control does not change it.
    int FixedHeight = 16;
    bool Variable() const { return variable_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Qt's state flags become the platform's, so the control's drawing code needs to know
        // nothing of Qt.
        uint32_t state = 0;
        if (option.state & QStyle::State_Selected) state |= ODS_SELECTED;
        if (option.state & QStyle::State_HasFocus) state |= ODS_FOCUS;
        if (!(option.state & QStyle::State_Enabled)) state |= ODS_DISABLED;
        PaintItem(*painter, option.rect, index.row(), index.data(DataRole).toLongLong(), state);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // As wide as the list shows it: no wider than the view.
        (void)option;
        return QSize(1, Height(index.row(), index.data(DataRole).toLongLong()));
    }
    int Height(int row, intptr_t data) const {
        // A detached owner has no control to ask, yet Qt may still lay out the list, so the fixed
        // height serves.
        if (!variable_ || owner_.Detached()) return FixedHeight;
        TMeasureItemStruct measure;
        measure.CtlType = type_;
        measure.ItemID = row;
        measure.ItemHeight = FixedHeight;
        measure.ItemData = data;
        owner_.Control().Perform(CN_MEASUREITEM, 0, reinterpret_cast<intptr_t>(&measure));
        // At least one pixel, whatever the control answered, so that no row vanishes or gets a
        // negative height.
        return std::max(measure.ItemHeight, 1);
    }
    // Serves the rows of a list and also the closed combo box's field, which passes row -1 when
    // nothing is selected. The control's code must be ready for that row.
    void PaintItem(QPainter& painter, const QRect& rect, int row, intptr_t data, uint32_t state) const {
        if (owner_.Detached()) return;
        PaintWithCanvas(painter, rect, [&](TBitmap& bitmap) {
            TDrawItemStruct item;
            item.CtlType = type_;
            item.ItemID = row;
            item.ItemState = state;
            item.Surface = &bitmap;
            // The rectangle starts at 0, 0 because the control draws into the item's own bitmap
            // and not at the item's place in the list.
            item.Item = {0, 0, rect.width(), rect.height()};
            item.ItemData = data;
            owner_.Control().Perform(CN_DRAWITEM, 0, reinterpret_cast<intptr_t>(&item));
        });
    }

private:
    TQtWidgetClass& owner_;
    int type_;
    bool variable_;
};

// The owner-drawn styles of a list or combo box: a delegate of our canvas,
// or nullptr for the standard look.
TOwnerDrawDelegate* OwnerDrawDelegate(TQtWidgetClass& owner, int type, uint32_t fixedStyle, uint32_t variableStyle,
                                      QObject* parent) {
    // The delegate is a child of parent and is deleted with it; setItemDelegate does not take
    // ownership. If both styles are set, the variable one wins.
    const uint32_t style = owner.Control().Params().Style;
    if (!(style & (fixedStyle | variableStyle))) return nullptr;
    return new TOwnerDrawDelegate(owner, type, (style & variableStyle) != 0, parent);
}

// A virtual list box: a count of rows, each painted by the control, whose
// texts (for the typed search) the control gives.
class TQtVirtualListBoxClass : public TQtWidgetClass {
    // A model that stores no rows, just how many there are; texts are fetched from the control
    // when Qt asks for them, such as for a search by typing.
    class TCountModel : public QAbstractListModel {
    public:
        TCountModel(TQtVirtualListBoxClass& owner, QObject* parent) : QAbstractListModel(parent), owner_(owner) {}
        int Count = 0;
        // A flat list: rows hang from the invalid root index, and a row has no children.
        int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Count; }
        QVariant data(const QModelIndex& index, int role) const override {
            if (role != Qt::DisplayRole || owner_.Detached() || !index.isValid()) return {};
            TWinControl& control = owner_.Control();
            const intptr_t length = control.Perform(LB_GETTEXTLEN, index.row());
            // Covers both an empty text and the negative answer of a row the control does not
            // know.
            if (length <= 0) return QString();
            // One unit more than the length, for the NUL that LB_GETTEXT adds; the resize below
            // takes it off again. "abc" needs 4 units and is cut back to 3.
            std::u16string text(static_cast<size_t>(length) + 1, u'\0');
            control.Perform(LB_GETTEXT, index.row(), reinterpret_cast<intptr_t>(text.data()));
            text.resize(static_cast<size_t>(length));
            return ToQString(text);
        }
        // The reset makes the view forget its selection and current row, which might no longer
        // exist under the new count.
        void SetCount(int count) {
            beginResetModel();
            Count = count;
            endResetModel();
        }

    private:
        TQtVirtualListBoxClass& owner_;
    };

public:
    TQtVirtualListBoxClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        const uint32_t style = window.Control().Params().Style;
        list_ = new TQtKeyOffering<QListView>(window.Control(), parent);
        model_ = new TCountModel(*this, list_);
        list_->setModel(model_);
        // Lets the view measure one row and take it for all, which matters when the count is very
        // large. It holds because the delegate below is always made with a fixed height.
        list_->setUniformItemSizes(true);
        delegate_ = new TOwnerDrawDelegate(*this, ODT_LISTBOX, false, list_);
        list_->setItemDelegate(delegate_);
        list_->setSelectionMode((style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                          : QAbstractItemView::SingleSelection);
        // setModel gives the view a new selection model, so this connection has to be made after
        // the model is set, or it would hang on an object no longer in use.
        QObject::connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, [this] {
            if (!Quiet) Command(LBN_SELCHANGE);
        });
        QObject::connect(list_, &QListView::doubleClicked, [this] { Command(LBN_DBLCLK); });
    }
    QWidget* Widget() const override { return list_; }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        // Held for the whole message, so a selection changed by the program sends no
        // LBN_SELCHANGE; on the platform that code reports the user's changes.
        TQtQuiet quiet(Quiet);
        const int count = model_->Count;
        auto valid = [count](intptr_t i) { return i >= 0 && i < count; };
        auto row = [this](intptr_t i) { return model_->index(Param(i), 0); };
        switch (msg) {
            case LB_SETCOUNT:
                if (wParam < 0) return LB_ERR;
                model_->SetCount(Param(wParam));
                return 0;
            case LB_GETCOUNT: return count;
            case LB_RESETCONTENT: model_->SetCount(0); return 0;
            case LB_SETCURSEL:
                // Any index outside the list clears the selection, but -1 is the proper way to ask
                // for it and gets 0, while others get an error.
                if (!valid(wParam)) {
                    list_->clearSelection();
                    list_->setCurrentIndex(QModelIndex());
                    return wParam == -1 ? 0 : LB_ERR;
                }
                list_->setCurrentIndex(row(wParam));
                return wParam;
            case LB_GETCURSEL: {
                const QModelIndex current = list_->currentIndex();
                // In Qt the current row and the selected rows are separate things: a row may keep
                // the focus after being deselected, and then it does not count as the selection.
                return current.isValid() && list_->selectionModel()->isSelected(current) ? current.row() : LB_ERR;
            }
            case LB_GETSEL: return valid(wParam) ? (list_->selectionModel()->isSelected(row(wParam)) ? 1 : 0) : LB_ERR;
            case LB_GETTOPINDEX: {
                // The row just inside the view's top left corner is the top one. An empty list has
                // none there and answers 0.
                const QModelIndex top = list_->indexAt(QPoint(1, 1));
                return top.isValid() ? top.row() : 0;
            }
            case LB_SETTOPINDEX:
                if (!valid(wParam)) return LB_ERR;
                list_->scrollTo(row(wParam), QAbstractItemView::PositionAtTop);
                return 0;
            case LB_SETITEMHEIGHT:
                // Heights from 1 to 255 are taken; others are refused and the old one stays.
                if (lParam <= 0 || lParam > 255) return LB_ERR;
                delegate_->FixedHeight = Param(lParam);
                // The view has kept the old row height in its layout and needs the reset to ask
                // the delegate again.
                list_->reset();
                return 0;
            case LB_GETITEMHEIGHT: return delegate_->FixedHeight;
            // The rows carry no data word, so a valid one reports 0.
            case LB_GETITEMDATA: return valid(wParam) ? 0 : LB_ERR;
        }
        // A list without items of its own takes none.
        return LB_ERR;
    }

private:
    QListView* list_;
    TCountModel* model_;
    TOwnerDrawDelegate* delegate_;
};

// The list box that keeps its own items: each is a QListWidgetItem with its text and, under
// DataRole, the data word.
class TQtListBoxClass : public TQtWidgetClass {
public:
    TQtListBoxClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        const uint32_t style = window.Control().Params().Style;
        list_ = new TQtKeyOffering<QListWidget>(window.Control(), parent);
        // The assignment inside the condition is meant: without an owner-drawn style it yields
        // nullptr and Qt's own delegate stays.
        if ((delegate_ = OwnerDrawDelegate(*this, ODT_LISTBOX, LBS_OWNERDRAWFIXED, LBS_OWNERDRAWVARIABLE, list_))) {
            list_->setItemDelegate(delegate_);
            // When heights vary each row must be measured by itself; otherwise one measurement
            // does for all.
            list_->setUniformItemSizes(!delegate_->Variable());
        }
        // Sorting applies to LB_ADDSTRING alone; LB_INSERTSTRING puts an item where it is told,
        // and Qt's own sorting is not used.
        sorted_ = style & LBS_SORT;
        list_->setSelectionMode((style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                          : QAbstractItemView::SingleSelection);
        QObject::connect(list_, &QListWidget::itemSelectionChanged, [this] {
            if (!Quiet) Command(LBN_SELCHANGE);
        });
        QObject::connect(list_, &QListWidget::itemDoubleClicked, [this] { Command(LBN_DBLCLK); });
    }
    QWidget* Widget() const override { return list_; }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        // Inserting, deleting and selecting by message can all change the selection; Quiet keeps
        // these from being reported as the user's doing.
        TQtQuiet quiet(Quiet);
        const int count = list_->count();
        auto textOf = [this](int i) { return list_->item(i)->text(); };
        auto valid = [count](intptr_t i) { return i >= 0 && i < count; };
        switch (msg) {
            case LB_ADDSTRING:
            case LB_INSERTSTRING: {
                const QString text = QtTextParam(lParam);
                int at = msg == LB_ADDSTRING ? (sorted_ ? SortedPlace(count, text, textOf) : count) : Param(wParam);
                // For LB_INSERTSTRING -1 means the end of the list; other places outside 0 to
                // count are refused.
                if (at == -1) at = count;
                if (at < 0 || at > count) return LB_ERR;
                list_->insertItem(at, text);
                // Every item gets a data word of 0 from the start, and the returned index lets the
                // caller set another.
                list_->item(at)->setData(DataRole, qlonglong{0});
                return at;
            }
            case LB_DELETESTRING:
                if (!valid(wParam)) return LB_ERR;
                // takeItem hands the item over to the caller, so it has to be deleted here.
                delete list_->takeItem(Param(wParam));
                // Asked afresh, as count was taken before the deletion.
                return list_->count();
            case LB_RESETCONTENT: list_->clear(); return 0;
            case LB_GETCOUNT: return count;
            case LB_GETTEXTLEN: return valid(wParam) ? textOf(Param(wParam)).size() : LB_ERR;
            case LB_GETTEXT: return valid(wParam) ? QtCopyText(textOf(Param(wParam)), lParam) : LB_ERR;
            case LB_GETITEMDATA:
                // Stored as a 64-bit number, so a pointer kept as the data word comes back whole.
                return valid(wParam) ? static_cast<intptr_t>(list_->item(Param(wParam))->data(DataRole).toLongLong())
                                     : LB_ERR;
            case LB_SETITEMDATA:
                if (!valid(wParam)) return LB_ERR;
                list_->item(Param(wParam))->setData(DataRole, qlonglong{lParam});
                return 0;
            case LB_SETCURSEL:
                if (!valid(wParam)) {
                    list_->clearSelection();
                    list_->setCurrentRow(-1);
                    return wParam == -1 ? 0 : LB_ERR;
                }
                list_->setCurrentRow(Param(wParam));
                return wParam;
            case LB_GETCURSEL: {
                const int row = list_->currentRow();
                return row >= 0 && list_->item(row)->isSelected() ? row : LB_ERR;
            }
            case LB_GETSEL: return valid(wParam) ? (list_->item(Param(wParam))->isSelected() ? 1 : 0) : LB_ERR;
            case LB_FINDSTRING:
            case LB_FINDSTRINGEXACT:
                return FindItem(count, wParam, msg == LB_FINDSTRINGEXACT, QtTextParam(lParam), textOf);
            case LB_GETTOPINDEX: {
                const QModelIndex top = list_->indexAt(QPoint(1, 1));
                return top.isValid() ? top.row() : 0;
            }
            case LB_SETTOPINDEX:
                if (!valid(wParam)) return LB_ERR;
                list_->scrollToItem(list_->item(Param(wParam)), QAbstractItemView::PositionAtTop);
                return 0;
            case LB_SETITEMHEIGHT:
                // Without owner drawing the font sets the height and the request is passed over
                // without an error.
                if (!delegate_) return 0;
                if (lParam <= 0 || lParam > 255) return LB_ERR;
                delegate_->FixedHeight = Param(lParam);
                // Laying the items out again applies the new height.
                list_->doItemsLayout();
                return 0;
            case LB_GETITEMHEIGHT:
                // With varying heights the real one is read from the laid-out row; an index
                // outside the list gets the fixed height.
                if (delegate_) return delegate_->Variable() && valid(wParam) ? list_->visualItemRect(list_->item(Param(wParam))).height() : delegate_->FixedHeight;
                // An empty list has no row to measure, so the font's height stands in.
                return count > 0 ? list_->sizeHintForRow(0) : QFontMetrics(list_->font()).height();
        }
        return 0;
    }

private:
    QListWidget* list_;
    TOwnerDrawDelegate* delegate_ = nullptr;
    bool sorted_ = false;
};

// ---------------------------------------------------------------- combo box

// The combo box offers keys to its control in the edit part and, without
// one, in the box itself.
class TQtComboBox : public TQtKeyOffering<QComboBox> {
public:
    TQtComboBox(TWinControl& control, QWidget* parent) : TQtKeyOffering<QComboBox>(control, parent) {}
    std::function<void(bool)> DroppedDown;
    // Owner drawn: the selected item is the control's painting too.
    TOwnerDrawDelegate* OwnerDraw = nullptr;

    void showPopup() override {
        // Told before the list opens, so that items the control adds in answer are in it when it
        // appears; the closing is told after it has happened.
        if (DroppedDown) DroppedDown(true);
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (DroppedDown) DroppedDown(false);
    }

protected:
    // With an edit part the edit offers the keys; what it leaves comes
    // here and must not be offered twice.
    void keyPressEvent(QKeyEvent* event) override {
        if (isEditable()) QComboBox::keyPressEvent(event);
        else TQtKeyOffering<QComboBox>::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        if (!OwnerDraw) {
            QComboBox::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        // Text and icon are emptied so that the style draws just the frame and the arrow; the
        // content comes from the control further down.
        option.currentText.clear();
        option.currentIcon = QIcon();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // Marks the closed box's field, so the control can tell it from a row of the open list.
        uint32_t state = ODS_COMBOBOXEDIT;
        if (hasFocus()) state |= ODS_SELECTED | ODS_FOCUS;
        if (!isEnabled()) state |= ODS_DISABLED;
        const int index = currentIndex();
        // With nothing selected the index is -1 and the data word 0; the control still paints the
        // empty field.
        OwnerDraw->PaintItem(painter, field, index, index >= 0 ? itemData(index).toLongLong() : 0, state);
    }
};

class TQtComboBoxClass : public TQtWidgetClass {
public:
    TQtComboBoxClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        const uint32_t style = window.Control().Params().Style;
        combo_ = new TQtComboBox(window.Control(), parent);
        if ((combo_->OwnerDraw =
                 OwnerDrawDelegate(*this, ODT_COMBOBOX, CBS_OWNERDRAWFIXED, CBS_OWNERDRAWVARIABLE, combo_)))
            combo_->setItemDelegate(combo_->OwnerDraw);
        sorted_ = style & CBS_SORT;
        // Enter in the edit part would otherwise add the typed text to the list as a new item.
        combo_->setInsertPolicy(QComboBox::NoInsert);
        // The low two bits are the kind of box as a number; every kind but the plain drop-down
        // list gets an edit part.
        if ((style & 0x3) != CBS_DROPDOWNLIST) {
            // The edit part is the control's own, and so is completion. Set
            // as the box's edit it makes the box editable; made editable
            // first, the box would make a line edit, a completer and its
            // drop-down's view of its own only to have them replaced (some
            // 0.4 ms a box, most of it the completers' models). A placeholder
            // completer keeps the box from making its default one; taking
            // none, the box deletes it.
            auto* edit = new TQtKeyOffering<QLineEdit>(window.Control(), combo_);
            edit->setCompleter(new QCompleter(edit));
            combo_->setLineEdit(edit);
            // Must follow setLineEdit, as a box without an edit part cannot take a completer
            // setting.
            combo_->setCompleter(nullptr);
            // textEdited fires for the user's editing and not for setText(), so text set by the
            // program sends no CBN_EDITCHANGE.
            QObject::connect(edit, &QLineEdit::textEdited, [this] {
                if (!Quiet) Command(CBN_EDITCHANGE);
            });
        }
        combo_->DroppedDown = [this](bool shown) {
            // Quiet covers a list opened or closed by CB_SHOWDROPDOWN, so these codes report the
            // user's action.
            if (!Quiet) Command(shown ? CBN_DROPDOWN : CBN_CLOSEUP);
        };
        // activated comes from the user's choice, even of the item already selected, and not from
        // setCurrentIndex().
        QObject::connect(combo_, qOverload<int>(&QComboBox::activated), [this] {
            if (!Quiet) Command(CBN_SELCHANGE);
        });
    }
    QWidget* Widget() const override { return combo_; }
    // The focus may sit in the edit part, which is a child of the box, so comparing with the box
    // alone would miss it.
    bool HasFocus(QWidget* focus) const override { return focus == combo_ || combo_->isAncestorOf(focus); }
    void SetText(const std::u16string& text) override {
        TQtQuiet quiet(Quiet);
        const QString value = ToQString(text);
        if (combo_->lineEdit()) {
            if (combo_->lineEdit()->text() != value) combo_->lineEdit()->setText(value);
        } else {
            // Without an edit part, setting the text means selecting the item that equals it,
            // whatever its case. If there is none, findText gives -1 and the selection is cleared.
            combo_->setCurrentIndex(combo_->findText(value, Qt::MatchFixedString));
        }
    }
    std::u16string Text() const override {
        return FromQString(combo_->lineEdit() ? combo_->lineEdit()->text() : combo_->currentText());
    }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        TQtQuiet quiet(Quiet);
        const int count = combo_->count();
        auto textOf = [this](int i) { return combo_->itemText(i); };
        auto valid = [count](intptr_t i) { return i >= 0 && i < count; };
        QLineEdit* edit = combo_->lineEdit();
        switch (msg) {
            case CB_ADDSTRING:
            case CB_INSERTSTRING: {
                const QString text = QtTextParam(lParam);
                int at = msg == CB_ADDSTRING ? (sorted_ ? SortedPlace(count, text, textOf) : count) : Param(wParam);
                if (at == -1) at = count;
                if (at < 0 || at > count) return CB_ERR;
                // Qt selects the first item put into an empty box; the
                // platform's box stays without a selection.
                const QString kept = edit ? edit->text() : QString();
                // Taken before the insertion, which may move the selection by itself.
                const int current = combo_->currentIndex();
                combo_->insertItem(at, text, qlonglong{0});
                // An item put at or before the selected one pushes it down: with 2 selected,
                // inserting at 1 makes it 3, while inserting at 3 leaves 2. No selection stays
                // none.
                combo_->setCurrentIndex(current < 0 ? -1 : current + (at <= current ? 1 : 0));
                // Selecting an item also writes its text into the edit part, so what the user had
                // typed is put back.
                if (edit) edit->setText(kept);
                return at;
            }
            case CB_DELETESTRING:
                if (!valid(wParam)) return CB_ERR;
                combo_->removeItem(Param(wParam));
                return combo_->count();
            case CB_RESETCONTENT: combo_->clear(); return 0;
            case CB_GETCOUNT: return count;
            case CB_GETLBTEXTLEN: return valid(wParam) ? textOf(Param(wParam)).size() : CB_ERR;
            case CB_GETLBTEXT: return valid(wParam) ? QtCopyText(textOf(Param(wParam)), lParam) : CB_ERR;
            case CB_GETITEMDATA:
                return valid(wParam) ? static_cast<intptr_t>(combo_->itemData(Param(wParam)).toLongLong()) : CB_ERR;
            case CB_SETITEMDATA:
                if (!valid(wParam)) return CB_ERR;
                combo_->setItemData(Param(wParam), qlonglong{lParam});
                return 0;
            case CB_SETCURSEL:
                combo_->setCurrentIndex(valid(wParam) ? Param(wParam) : -1);
                // An index outside the list deselects and also empties the edit part, which would
                // otherwise still show the old item's text.
                if (edit && !valid(wParam)) edit->clear();
                return valid(wParam) ? wParam : CB_ERR;
            // Qt's answer for no selection is -1, the same as CB_ERR.
            case CB_GETCURSEL: return combo_->currentIndex();
            case CB_FINDSTRING:
            case CB_FINDSTRINGEXACT:
                return FindItem(count, wParam, msg == CB_FINDSTRINGEXACT, QtTextParam(lParam), textOf);
            case CB_SHOWDROPDOWN:
                if (wParam) combo_->showPopup();
                else combo_->hidePopup();
                return 1;
            case CB_GETDROPPEDSTATE: return combo_->view()->isVisible() ? 1 : 0;
            case CB_LIMITTEXT:
                if (edit) edit->setMaxLength(wParam <= 0 ? 0x7FFFFFFE : Param(wParam));
                return 1;
            case CB_GETEDITSEL: {
                // A box without an edit part reports an empty selection at 0, and the caller's
                // pointers are still filled in.
                if (!edit) return SelectionAnswer(0, 0, wParam, lParam);
                const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
                return SelectionAnswer(start, start + static_cast<int>(edit->selectedText().size()), wParam, lParam);
            }
            case CB_SETEDITSEL: {
                if (!edit) return CB_ERR;
                const int length = static_cast<int>(edit->text().size());
                // Both ends are packed into lParam as signed 16-bit numbers, so 0xFFFF reads as
                // -1: a start of 0 with that end selects the whole text.
                const int start = static_cast<int16_t>(LoWord(lParam)), end = static_cast<int16_t>(HiWord(lParam));
                if (start < 0) {
                    edit->deselect();
                    return 1;
                }
                const int to = end < 0 || end > length ? length : end;
                // The start is held to the text's length in both places, so that the length passed
                // matches the start used.
                edit->setSelection(std::min(start, length), to - std::min(start, length));
                return 1;
            }
            case EM_REPLACESEL:
                // An edit control's message, taken here for the edit part; a box without one
                // ignores it.
                if (edit) edit->insert(QtTextParam(lParam));
                return 0;
            case CB_SETITEMHEIGHT:
                if (!combo_->OwnerDraw) return 0;
                if (lParam <= 0 || lParam > 255) return CB_ERR;
                combo_->OwnerDraw->FixedHeight = Param(lParam);
                // Repaints the closed box; the rows of the list ask the delegate for their height
                // when they are laid out.
                combo_->update();
                return 0;
            case CB_GETITEMHEIGHT:
                return combo_->OwnerDraw ? combo_->OwnerDraw->FixedHeight : QFontMetrics(combo_->font()).height();
        }
        return 0;
    }

private:
    TQtComboBox* combo_;
    bool sorted_ = false;
};

// A maker for classes that need no look at the style before choosing what to build.
template <typename Class>
TQtWidgetClassMaker Maker() {
    return [](TQtWindow& window, QWidget* parent) -> std::unique_ptr<TQtWidgetClass> {
        return std::make_unique<Class>(window, parent);
    };
}

// The initializer runs while the program's statics are set up and registers the four classes; the
// variable exists to make that happen, and its value is not read.
[[maybe_unused]] const bool registered = [] {
    RegisterQtWindowClass("EDIT", [](TQtWindow& window, QWidget* parent) -> std::unique_ptr<TQtWidgetClass> {
        // The style is read once, when the window is made. A control that changes this bit later
        // needs a new window, since the two classes hold different widgets.
        if (window.Control().Params().Style & ES_MULTILINE) return std::make_unique<TQtMemoClass>(window, parent);
        return std::make_unique<TQtEditClass>(window, parent);
    });
    RegisterQtWindowClass("BUTTON", Maker<TQtButtonClass>());
    RegisterQtWindowClass("LISTBOX", [](TQtWindow& window, QWidget* parent) -> std::unique_ptr<TQtWidgetClass> {
        // LBS_NODATA means the control keeps the items, so the list box that stores nothing is
        // chosen.
        if (window.Control().Params().Style & LBS_NODATA) return std::make_unique<TQtVirtualListBoxClass>(window, parent);
        return std::make_unique<TQtListBoxClass>(window, parent);
    });
    RegisterQtWindowClass("COMBOBOX", Maker<TQtComboBoxClass>());
    return true;
}();

}  // namespace
