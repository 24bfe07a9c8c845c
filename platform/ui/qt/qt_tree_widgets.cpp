// The tree view ("SysTreeView32", a QTreeWidget) and the value-list grid
// ("ValueListGrid", a two-column QTableWidget).
//
// The tree's rows carry their nodes' handles. Qt has no veto of a selection
// change, so the tree's selection model asks the control before it takes a
// selection the user makes (TVN_SELCHANGINGW) and leaves the old one when
// refused; the order of the selected nodes is the control's to keep.
//
// The grid edits the value column in place: a line edit, a line edit with
// an ellipsis button, or a drop-down list of choices, as the control says
// for the row when the editor opens. What is typed is handed to the control
// when the row is left or Enter is pressed; the cell then shows what the
// control keeps. A cell too narrow for its text shows it cut with an
// ellipsis, and whole in a tooltip under the mouse.
#include <QtCore/QItemSelectionModel>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QTreeWidgetItemIterator>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/colour.h"
#include "platform/ui/qt/qt_commit.h"
#include "platform/ui/qt/qt_widget_class.h"

namespace {

constexpr int HandleRole = Qt::UserRole;

QColor QtColorOf(int32_t color) {
    const TColor rgb = ColorToRGB(color);
    return QColor(RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
}

// ---------------------------------------------------------------- tree view

// Takes each selection as asked, then lets Deciding see it: when that
// answers false, the selection before it comes back.
class TVetoSelectionModel : public QItemSelectionModel {
public:
    using QItemSelectionModel::QItemSelectionModel;
    std::function<bool()> Deciding;

    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        select(index.isValid() ? QItemSelection(index, index) : QItemSelection(), command);
    }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
        const QItemSelection before = this->selection();
        QItemSelectionModel::select(selection, command);
        // While the tree is being destroyed its view part is gone: nothing
        // is asked then.
        if (!qobject_cast<QAbstractItemView*>(parent())) return;
        if (Deciding && !Deciding()) QItemSelectionModel::select(before, QItemSelectionModel::ClearAndSelect);
    }
};

// A click or drag on no row leaves the selection as it is (Qt would clear
// it): what is selected is what the program shows and edits, and only a
// row the user picks changes it.
class TSelectionKeepingTree : public TQtKeyOffering<QTreeWidget> {
public:
    using TQtKeyOffering<QTreeWidget>::TQtKeyOffering;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
        if (!index.isValid() && event) {
            switch (event->type()) {
                case QEvent::MouseButtonPress:
                case QEvent::MouseButtonRelease:
                case QEvent::MouseButtonDblClick:
                case QEvent::MouseMove: return QItemSelectionModel::NoUpdate;
                default: break;
            }
        }
        return TQtKeyOffering<QTreeWidget>::selectionCommand(index, event);
    }
};

class TTreeColors {
public:
    virtual ~TTreeColors() = default;
    // Colours of a row (negative: the style's own).
    virtual void Colors(const QModelIndex& index, bool selected, bool focused, int32_t& text, int32_t& back) = 0;
};

class TTreeDelegate : public QStyledItemDelegate {
public:
    TTreeDelegate(TTreeColors& owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        int32_t text = -1, back = -1;
        owner_.Colors(index, option->state.testFlag(QStyle::State_Selected),
                      option->state.testFlag(QStyle::State_HasFocus), text, back);
        if (text >= 0) {
            option->palette.setColor(QPalette::Text, QtColorOf(text));
            option->palette.setColor(QPalette::HighlightedText, QtColorOf(text));
        }
        if (back >= 0) option->backgroundBrush = QBrush(QtColorOf(back));
    }

private:
    TTreeColors& owner_;
};

class TQtTreeViewClass : public TQtWidgetClass, public TTreeColors {
public:
    TQtTreeViewClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        const uint32_t style = window.Control().Params().Style;
        tree_ = new TSelectionKeepingTree(window.Control(), parent);
        tree_->setColumnCount(1);
        tree_->setHeaderHidden(true);
        tree_->setUniformRowHeights(true);
        tree_->setRootIsDecorated((style & TVS_LINESATROOT) != 0);
        tree_->setItemsExpandable(true);
        tree_->setExpandsOnDoubleClick(true);
        tree_->setAllColumnsShowFocus((style & TVS_FULLROWSELECT) != 0);
        tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree_->setSelectionMode(QAbstractItemView::SingleSelection);
        tree_->setItemDelegate(new TTreeDelegate(*this, tree_));
        auto* model = new TVetoSelectionModel(tree_->model(), tree_);
        model->Deciding = [this] { return Deciding(); };
        QItemSelectionModel* old = tree_->selectionModel();
        tree_->setSelectionModel(model);
        delete old;
        QObject::connect(tree_, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* item) { Expanded(item, true); });
        QObject::connect(tree_, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* item) { Expanded(item, false); });
        QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem*, int) {
            if (Quiet) return;
            TNMHdr header;
            Notify(header, NM_DBLCLK);
        });
    }
    QWidget* Widget() const override { return tree_; }
    QWidget* MouseWidget() const override { return tree_->viewport(); }

    void Colors(const QModelIndex& index, bool selected, bool focused, int32_t& text, int32_t& back) override {
        TNMTVCustomDraw info;
        info.Handle = index.data(HandleRole).value<qlonglong>();
        info.State = (selected ? CDIS_SELECTED : 0) | (focused ? CDIS_FOCUS : 0);
        Notify(info.Hdr, NM_CUSTOMDRAW);
        text = info.TextColor;
        back = info.BackColor;
    }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        switch (msg) {
            case TVM_INSERTITEMW: {
                const auto& insert = *reinterpret_cast<const TTVInsertStruct*>(lParam);
                if (!insert.Item.Handle || items_.count(insert.Item.Handle)) return 0;
                QTreeWidgetItem* parent = nullptr;
                if (insert.Parent) {
                    const auto it = items_.find(insert.Parent);
                    if (it == items_.end()) return 0;
                    parent = it->second;
                }
                auto* item = new QTreeWidgetItem();
                item->setData(0, HandleRole, qlonglong{insert.Item.Handle});
                SetItem(item, insert.Item);
                TQtQuiet quiet(Quiet);
                const int count = parent ? parent->childCount() : tree_->topLevelItemCount();
                const int at = insert.Index < 0 || insert.Index > count ? count : insert.Index;
                if (parent) parent->insertChild(at, item);
                else tree_->insertTopLevelItem(at, item);
                items_[insert.Item.Handle] = item;
                return 1;
            }
            case TVM_SETITEMW: {
                const auto& record = *reinterpret_cast<const TTVItem*>(lParam);
                const auto it = items_.find(record.Handle);
                if (it == items_.end()) return 0;
                SetItem(it->second, record);
                return 1;
            }
            case TVM_DELETEITEM: {
                TQtQuiet quiet(Quiet);
                if (!lParam) {
                    tree_->clear();
                    items_.clear();
                    shown_.clear();
                    lastCurrent_ = nullptr;
                    return 1;
                }
                const auto it = items_.find(lParam);
                if (it == items_.end()) return 0;
                QTreeWidgetItem* item = it->second;
                Forget(item);
                delete item;
                return 1;
            }
            case TVM_EXPAND: {
                const auto it = items_.find(lParam);
                if (it == items_.end()) return 0;
                TQtQuiet quiet(Quiet);
                it->second->setExpanded(wParam == TVE_EXPAND);
                return 1;
            }
            case TVM_SETEXTENDEDSTYLE:
                tree_->setSelectionMode((lParam & TVS_EX_MULTISELECT) ? QAbstractItemView::ExtendedSelection
                                                                      : QAbstractItemView::SingleSelection);
                return 1;
            case TVM_SETSELECTION: {
                const auto& selection = *reinterpret_cast<const TTVSelection*>(lParam);
                TQtQuiet quiet(Quiet);
                QItemSelectionModel* model = tree_->selectionModel();
                const auto focused = items_.find(selection.Focused);
                model->setCurrentIndex(focused == items_.end() ? QModelIndex() : tree_->indexFromItem(focused->second),
                                       QItemSelectionModel::NoUpdate);
                QItemSelection wanted;
                for (int i = 0; i < selection.Count; ++i) {
                    const auto it = items_.find(selection.Items[i]);
                    if (it == items_.end()) continue;
                    const QModelIndex index = tree_->indexFromItem(it->second);
                    wanted.select(index, index);
                }
                model->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                shown_.clear();
                for (const QModelIndex& index : model->selectedIndexes()) shown_.insert(tree_->itemFromIndex(index));
                lastCurrent_ = focused == items_.end() ? nullptr : focused->second;
                if (focused != items_.end()) tree_->scrollToItem(focused->second);
                tree_->viewport()->update();
                return 1;
            }
            case TVM_GETITEMRECT: {
                auto& rect = *reinterpret_cast<TTVItemRect*>(lParam);
                const auto it = items_.find(rect.Handle);
                if (it == items_.end()) return 0;
                const QRect r = tree_->visualItemRect(it->second);
                if (!r.isValid()) return 0;
                const QPoint origin = tree_->viewport()->mapTo(tree_, r.topLeft());
                rect.Rect = {origin.x(), origin.y(), origin.x() + r.width(), origin.y() + r.height()};
                return 1;
            }
            case TVM_SETREDRAW:
                tree_->setUpdatesEnabled(wParam != 0);
                return 1;
        }
        return 0;
    }

private:
    void SetItem(QTreeWidgetItem* item, const TTVItem& record) {
        if (record.Mask & TVIF_TEXT) item->setText(0, QtTextParam(reinterpret_cast<intptr_t>(record.Text)));
    }

    void Forget(QTreeWidgetItem* item) {
        items_.erase(item->data(0, HandleRole).value<qlonglong>());
        shown_.erase(item);
        if (lastCurrent_ == item) lastCurrent_ = nullptr;
        for (int i = 0; i < item->childCount(); ++i) Forget(item->child(i));
    }

    void Expanded(QTreeWidgetItem* item, bool expanded) {
        if (Quiet || Detached()) return;
        TNMTreeView info;
        info.Handle = item->data(0, HandleRole).value<qlonglong>();
        info.Action = expanded ? TVE_EXPAND : TVE_COLLAPSE;
        Notify(info.Hdr, TVN_ITEMEXPANDEDW);
    }

    // The selection the user made, put to the control: refused, the node
    // gone to is the old one again (and the model restores the selection).
    bool Deciding() {
        // A widget being destroyed clears its selection: nobody is asked.
        if (Quiet || Detached()) return true;
        QItemSelectionModel* model = tree_->selectionModel();
        std::unordered_set<QTreeWidgetItem*> now;
        for (const QModelIndex& index : model->selectedIndexes()) now.insert(tree_->itemFromIndex(index));
        QTreeWidgetItem* current = tree_->itemFromIndex(model->currentIndex());
        if (now == shown_ && current == lastCurrent_) return true;
        std::vector<intptr_t> handles;
        for (QTreeWidgetItemIterator it(tree_); *it; ++it)
            if (now.count(*it)) handles.push_back((*it)->data(0, HandleRole).value<qlonglong>());
        TNMTreeSelection info;
        info.Items = handles.data();
        info.Count = static_cast<int>(handles.size());
        info.Focused = current ? current->data(0, HandleRole).value<qlonglong>() : 0;
        if (Notify(info.Hdr, TVN_SELCHANGINGW) != 0) {
            TQtQuiet quiet(Quiet);
            model->setCurrentIndex(lastCurrent_ ? tree_->indexFromItem(lastCurrent_) : QModelIndex(),
                                   QItemSelectionModel::NoUpdate);
            tree_->viewport()->update();
            return false;
        }
        shown_ = std::move(now);
        lastCurrent_ = current;
        TNMHdr header;
        Notify(header, TVN_SELCHANGEDW);
        return true;
    }

    // What the control agreed to last.
    std::unordered_set<QTreeWidgetItem*> shown_;
    QTreeWidget* tree_;
    std::unordered_map<intptr_t, QTreeWidgetItem*> items_;
    QTreeWidgetItem* lastCurrent_ = nullptr;
};

// ---------------------------------------------------------------- value list

class TValueListEditing {
public:
    virtual ~TValueListEditing() = default;
    virtual void EditInfo(int row, TNMValueList& info) = 0;
    virtual void EndEdit(int row, const QString& text) = 0;
    virtual void EditButton(int row, QWidget* editor) = 0;
};

// A line edit with an ellipsis button beside it.
class TEllipsisEditor : public QWidget {
public:
    explicit TEllipsisEditor(QWidget* parent) : QWidget(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        Edit = new QLineEdit(this);
        Edit->setFrame(false);
        Button = new QToolButton(this);
        Button->setText(QStringLiteral("..."));
        Button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(Edit, 1);
        layout->addWidget(Button);
        setFocusProxy(Edit);
        setAutoFillBackground(true);
        Edit->installEventFilter(this);
    }
    QLineEdit* Edit;
    QToolButton* Button;

protected:
    // Tab and Shift+Tab typed in the text are the cell's, which its
    // delegate hears on this widget: they take the value and move on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Edit && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                QCoreApplication::sendEvent(this, event);
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
};

class TValueDelegate : public QStyledItemDelegate {
public:
    TValueDelegate(TValueListEditing& owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        if (index.column() != 1) return nullptr;
        TNMValueList info;
        owner_.EditInfo(index.row(), info);
        if (info.ReadOnly) return nullptr;
        const int row = index.row();
        auto* self = const_cast<TValueDelegate*>(this);
        if (info.Style == VLS_PICKLIST) {
            auto* combo = new QComboBox(parent);
            for (int i = 0; i < info.PickCount; ++i) combo->addItem(QtTextParam(reinterpret_cast<intptr_t>(info.PickList[i])));
            QObject::connect(combo, &QComboBox::activated, combo, [self, combo] {
                emit self->commitData(combo);
            });
            return combo;
        }
        if (info.Style == VLS_ELLIPSIS) {
            auto* editor = new TEllipsisEditor(parent);
            QObject::connect(editor->Edit, &QLineEdit::returnPressed, editor, [self, editor] {
                emit self->commitData(editor);
            });
            QObject::connect(editor->Button, &QToolButton::clicked, editor, [this, row, editor] {
                owner_.EditButton(row, editor);
            });
            return editor;
        }
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        QObject::connect(edit, &QLineEdit::returnPressed, edit, [self, edit] { emit self->commitData(edit); });
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QString text = index.data(Qt::DisplayRole).toString();
        // What the cell held: an editor left as it was changes nothing (the
        // value may have been set meanwhile by the program).
        editor->setProperty("twShown", text);
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
        } else if (auto* ellipsis = dynamic_cast<TEllipsisEditor*>(editor)) {
            if (ellipsis->Edit->text() != text) ellipsis->Edit->setText(text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            if (edit->text() != text) edit->setText(text);
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        QString text;
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // Nothing picked (the value is none of the choices): no change.
            if (combo->currentIndex() < 0) return;
            text = combo->currentText();
        } else if (auto* ellipsis = dynamic_cast<TEllipsisEditor*>(editor)) {
            text = ellipsis->Edit->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            text = edit->text();
        } else {
            return;
        }
        if (text == editor->property("twShown").toString()) return;
        editor->setProperty("twShown", text);
        TQtCommitScope commit;
        owner_.EndEdit(index.row(), text);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        editor->setGeometry(option.rect);
    }

    // A text the cell cuts (two captions that differ only past the cut
    // would read alike) shows whole under the mouse; one that fits needs no
    // tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (!event || event->type() != QEvent::ToolTip || !view || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        QStyle* style = view->style();
        const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &cell, view) + 1;
        if (!cell.text.isEmpty() && cell.fontMetrics.horizontalAdvance(cell.text) > room.width() - 2 * margin) {
            QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }

protected:
    // Shift+Tab in an open cell goes back, however the platform names the
    // key (Backtab, or Tab with Shift).
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)) {
                QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, key->modifiers(), key->text());
                const bool taken = QStyledItemDelegate::eventFilter(object, &back);
                event->setAccepted(back.isAccepted());
                return taken;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TValueListEditing& owner_;
};

class TValueTable : public TQtKeyOffering<QTableWidget> {
public:
    using TQtKeyOffering<QTableWidget>::TQtKeyOffering;
    using QTableWidget::edit;
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
    // Set while the program moves the current cell (the grid filled anew).
    bool ProgramMove = false;

protected:
    // A cell opens when the user opens it: the current cell moved by the
    // program, or while the keyboard is elsewhere (in a tree whose
    // selection fills the grid), opens no editor, which would take the
    // keyboard and turn the next keys into a value.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        if (trigger == QAbstractItemView::CurrentChanged) {
            QWidget* focus = QApplication::focusWidget();
            if (ProgramMove || !focus || (focus != this && !isAncestorOf(focus))) return false;
        }
        // A click on the current cell opens it at once, as a click on any
        // other does: Qt would wait whether a double click follows, and its
        // handler of the click's release ends the state of an editor opened
        // there, so it opens once that is done.
        if (trigger == QAbstractItemView::SelectedClicked && !Editing()) {
            QMetaObject::invokeMethod(this, [this, cell = QPersistentModelIndex(index)] {
                if (cell.isValid() && !Editing() && currentIndex() == cell)
                    TQtKeyOffering<QTableWidget>::edit(cell, QAbstractItemView::DoubleClicked, nullptr);
            }, Qt::QueuedConnection);
            return true;
        }
        return TQtKeyOffering<QTableWidget>::edit(index, trigger, event);
    }
    // Tab and Shift+Tab go from row to row, to each row's value (the key
    // column is no place to edit), and leave the grid after the last row or
    // before the first, as any other control lets the keyboard go: no cell
    // to go to is Qt's sign to move the focus on.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        if (action != MoveNext && action != MovePrevious)
            return TQtKeyOffering<QTableWidget>::moveCursor(action, modifiers);
        // Without a current row the first one is where the grid starts.
        const int row = currentRow() < 0 ? 0 : currentRow() + (action == MoveNext ? 1 : -1);
        if (row < 0 || row >= rowCount()) return {};
        return model()->index(row, 1);
    }
    // An open cell left by Tab or Shift+Tab at the grid's end keeps what
    // was typed and lets the keyboard leave the grid too.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        const bool next = hint == QAbstractItemDelegate::EditNextItem;
        const bool leaving = (next || hint == QAbstractItemDelegate::EditPreviousItem) &&
                             !moveCursor(next ? MoveNext : MovePrevious, Qt::NoModifier).isValid();
        TQtKeyOffering<QTableWidget>::closeEditor(editor, leaving ? QAbstractItemDelegate::NoHint : hint);
        if (leaving && hasFocus()) QAbstractScrollArea::focusNextPrevChild(next);
    }
    // Enter in an open cell (which its editor passes on) takes the cell's
    // value; it is not the form's, whose default button it would click.
    void keyPressEvent(QKeyEvent* event) override {
        if (Editing() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            QTableWidget::keyPressEvent(event);
            event->accept();
            return;
        }
        TQtKeyOffering<QTableWidget>::keyPressEvent(event);
    }
};

class TQtValueListClass : public TQtWidgetClass, public TValueListEditing {
public:
    TQtValueListClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        table_ = new TValueTable(window.Control(), parent);
        table_->setColumnCount(2);
        table_->verticalHeader()->hide();
        table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
        table_->horizontalHeader()->setStretchLastSection(true);
        table_->horizontalHeader()->setSectionsClickable(false);
        table_->setSelectionMode(QAbstractItemView::SingleSelection);
        table_->setSelectionBehavior(QAbstractItemView::SelectItems);
        table_->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                                QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
        table_->setItemDelegate(new TValueDelegate(*this, table_));
        table_->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
        QObject::connect(table_, &QTableWidget::currentCellChanged,
                         [this](int row, int column, int previousRow, int) { CurrentChanged(row, column, previousRow); });
    }
    QWidget* Widget() const override { return table_; }
    QWidget* MouseWidget() const override { return table_->viewport(); }

    void EditInfo(int row, TNMValueList& info) override {
        info.Row = row;
        Notify(info.Hdr, VLN_GETEDITINFO);
    }

    void EndEdit(int row, const QString& text) override {
        if (Quiet || Detached()) return;
        const std::u16string value = FromQString(text);
        TNMValueList info;
        info.Row = row;
        info.Text = value.c_str();
        Notify(info.Hdr, VLN_ENDEDIT);
    }

    void EditButton(int row, QWidget* editor) override {
        // What was typed counts first; the button's handler then sees it
        // and may set another value, which the cell shows.
        if (auto* ellipsis = dynamic_cast<TEllipsisEditor*>(editor)) EndEdit(row, ellipsis->Edit->text());
        TNMValueList info;
        info.Row = row;
        Notify(info.Hdr, VLN_EDITBUTTON);
        // The editor shows the value as it is now.
        if (auto* ellipsis = dynamic_cast<TEllipsisEditor*>(editor)) {
            if (QTableWidgetItem* cell = table_->item(row, 1)) ellipsis->Edit->setText(cell->text());
        }
    }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        const int rows = table_->rowCount();
        // Rows added, removed or made current by the program open no cell.
        TQtQuiet moving(table_->ProgramMove);
        switch (msg) {
            case VLM_RESETCONTENT: {
                TQtQuiet quiet(Quiet);
                table_->setRowCount(0);
                return 1;
            }
            case VLM_INSERTROW: {
                const auto& row = *reinterpret_cast<const TVLRow*>(lParam);
                const int at = std::clamp(static_cast<int>(wParam), 0, rows);
                TQtQuiet quiet(Quiet);
                table_->insertRow(at);
                auto* key = new QTableWidgetItem(QtTextParam(reinterpret_cast<intptr_t>(row.Key)));
                key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                table_->setItem(at, 0, key);
                table_->setItem(at, 1, new QTableWidgetItem(QtTextParam(reinterpret_cast<intptr_t>(row.Value))));
                return 1;
            }
            case VLM_DELETEROW: {
                if (wParam < 0 || wParam >= rows) return 0;
                TQtQuiet quiet(Quiet);
                table_->removeRow(static_cast<int>(wParam));
                return 1;
            }
            case VLM_SETROW: {
                if (wParam < 0 || wParam >= rows) return 0;
                const auto& row = *reinterpret_cast<const TVLRow*>(lParam);
                TQtQuiet quiet(Quiet);
                const int at = static_cast<int>(wParam);
                table_->item(at, 0)->setText(QtTextParam(reinterpret_cast<intptr_t>(row.Key)));
                table_->item(at, 1)->setText(QtTextParam(reinterpret_cast<intptr_t>(row.Value)));
                return 1;
            }
            case VLM_SETCURROW: {
                TQtQuiet quiet(Quiet);
                if (wParam < 0 || wParam >= rows) {
                    table_->setCurrentCell(-1, -1);
                    return wParam < 0;
                }
                if (table_->currentRow() != wParam) table_->setCurrentCell(static_cast<int>(wParam), 1);
                return 1;
            }
            case VLM_GETCURROW: return table_->currentRow();
            case VLM_SETTITLES: {
                const auto& titles = *reinterpret_cast<const TVLRow*>(lParam);
                table_->setHorizontalHeaderLabels({QtTextParam(reinterpret_cast<intptr_t>(titles.Key)),
                                                   QtTextParam(reinterpret_cast<intptr_t>(titles.Value))});
                return 1;
            }
            case VLM_SETKEYWIDTH: table_->setColumnWidth(0, static_cast<int>(wParam)); return 1;
            case VLM_EDITORVISIBLE:
                return table_->Editing();
            case VLM_ENDEDIT: {
                const QModelIndex cell = table_->currentIndex();
                QWidget* editor = table_->Editing() && cell.isValid() ? table_->indexWidget(cell) : nullptr;
                if (!editor) return 0;
                table_->itemDelegate()->setModelData(editor, table_->model(), cell);
                // A text the grid's owner refused gives way to the value kept.
                if (table_->indexWidget(cell) == editor) table_->itemDelegate()->setEditorData(editor, cell);
                return 1;
            }
        }
        return 0;
    }

private:
    void CurrentChanged(int row, int column, int previousRow) {
        if (Detached()) return;
        // The key column is no place to edit: the value of the row is.
        if (row >= 0 && column == 0) {
            QMetaObject::invokeMethod(table_, [this, row] {
                if (table_->currentRow() == row && table_->currentColumn() == 0) table_->setCurrentCell(row, 1);
            }, Qt::QueuedConnection);
        }
        if (Quiet || row == previousRow) return;
        TNMValueList info;
        info.Row = row;
        Notify(info.Hdr, VLN_ROWCHANGED);
    }

    TValueTable* table_;
};

template <typename T>
TQtWidgetClassMaker Maker() {
    return [](TQtWindow& window, QWidget* parent) -> std::unique_ptr<TQtWidgetClass> {
        return std::make_unique<T>(window, parent);
    };
}

}  // namespace

void RegisterQtTreeWindowClasses() {
    RegisterQtWindowClass("SysTreeView32", Maker<TQtTreeViewClass>());
    RegisterQtWindowClass("ValueListGrid", Maker<TQtValueListClass>());
}
