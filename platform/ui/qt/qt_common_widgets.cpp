// The common controls' window classes: "SysListView32" (report mode on a
// QTreeWidget), "SysTabControl32" (a QTabBar above the area where the pages
// go) and "msctls_updown32" (Qt has no bare up-down: two auto-repeating
// arrow buttons painted with our canvas, which step the position and keep
// the buddy window's text in step), "msctls_trackbar32" (a QSlider) and
// "msctls_progress32" (a QProgressBar).
#include <QtCore/QAbstractTableModel>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/canvas.h"
#include "platform/colour.h"
#include "platform/ui/qt/qt_widget_class.h"

namespace {

// Message parameters are as wide as a pointer, and the cast keeps their low 32 bits. That is why
// `valid` in the window classes takes the uncut value: 0x100000001 fails the check there, while
// cut first it would pass for row 1.
int Param(intptr_t value) { return static_cast<int>(value); }

// The role under which column 0 of a row keeps the number the application attached to it
// (Item.Param). The notices and the sort compare read it back from there.
constexpr int ParamRole = Qt::UserRole;

// ---------------------------------------------------------------- list view

// What asks the control about a label edit.
class TLabelEditing {
public:
    virtual ~TLabelEditing() = default;
    // Answer 0: the edit may begin.
    virtual intptr_t BeginEdit(const QModelIndex& index) = 0;
    // Null text: the edit was cancelled. Answer nonzero: the text stands.
    virtual intptr_t EndEdit(const QModelIndex& index, const QString* text) = 0;
};

// The label editor of the first column: the control allows the edit when it
// begins and decides whether the new text stands when it ends.
class TLabelDelegate : public QStyledItemDelegate {
public:
    // Keeps a plain reference to the owner. The view owns the delegate, so the owner has to live
    // at least as long as the view can open or close an editor.
    TLabelDelegate(TLabelEditing& owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

private:
    TLabelEditing& owner_;
    // True once the control has been told how the current edit ended. It is mutable because Qt
    // declares the delegate's methods const. One flag is enough as long as one editor is open at a
    // time.
    mutable bool committed_ = false;
};

// Report mode as both list views show it: whole rows, the label editor on
// the first column, and column titles whose clicks go to the control.
void SetUpReportView(QTreeView* view, uint32_t style, TLabelEditing& editing, std::function<void(int)> columnClicked) {
    view->setRootIsDecorated(false);
    // The view then takes the height of all rows from the first one. Without it, laying out an
    // owner data list would measure row after row and ask the control for their texts.
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    // With LVS_EDITLABELS a click on an already selected row opens the editor. Without it the user
    // cannot start an edit, but LVM_EDITLABELW still can, because an edit asked for by code does
    // not depend on these triggers.
    view->setEditTriggers((style & LVS_EDITLABELS) ? QAbstractItemView::SelectedClicked
                                                   : QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of its delegate, so the delegate gets the view as its parent
    // and goes away with it.
    view->setItemDelegate(new TLabelDelegate(editing, view));
    view->header()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
    // Otherwise Qt would widen the last column to fill the view, and LVM_GETCOLUMNWIDTH would
    // answer something other than the width that was set.
    view->header()->setStretchLastSection(false);
    // With fixed sections the place of a title on the screen and its column index stay the same,
    // so the index from sectionClicked can go to the control as SubItem unchanged.
    view->header()->setSectionsMovable(false);
    QObject::connect(view->header(), &QHeaderView::sectionClicked, std::move(columnClicked));
}

// The list whose rows live in a QTreeWidget. Messages change the tree directly. Most of those
// changes run under a TQtQuiet, so SelectionChanged ignores them, and the code then brings
// selected_ up to date by hand. User changes take the other way: Qt's signal reaches
// SelectionChanged, which compares with selected_ and notifies the control.
class TQtListViewClass : public TQtWidgetClass, public TLabelEditing {
public:
    TQtListViewClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        const uint32_t style = window.Control().Params().Style;
        tree_ = new TQtKeyOffering<QTreeWidget>(window.Control(), parent);
        // A new QTreeWidget already has one column. The control counts its columns from none, and
        // LVM_INSERTCOLUMNW relies on columnCount() being that count.
        tree_->setColumnCount(0);
        SetUpReportView(tree_, style, *this, [this](int column) { ColumnClicked(column); });
        QObject::connect(tree_, &QTreeWidget::itemSelectionChanged, [this] { SelectionChanged(); });
    }
    QWidget* Widget() const override { return tree_; }
    void ColumnClicked(int column) {
        TNMListView info;
        info.SubItem = column;
        Notify(info.Hdr, LVN_COLUMNCLICK);
    }

    // The handler's answer goes back unchanged to the delegate, which opens the editor for 0 and
    // refuses for anything else.
    intptr_t BeginEdit(const QModelIndex& index) override {
        TNMLVDispInfo info;
        info.Item.Item = index.row();
        info.Item.Param = Row(index.row())->data(0, ParamRole).toLongLong();
        return Notify(info.Hdr, LVN_BEGINLABELEDITW);
    }
    // Null text: the edit was cancelled.
    intptr_t EndEdit(const QModelIndex& index, const QString* text) override {
        TNMLVDispInfo info;
        info.Item.Item = index.row();
        info.Item.Mask = LVIF_TEXT;
        info.Item.Param = Row(index.row())->data(0, ParamRole).toLongLong();
        // The notice carries a bare pointer into this string, so the string must live until Notify
        // has returned. An emptied caption arrives as a pointer to an empty text, which keeps it
        // apart from the null of a cancelled edit.
        std::u16string value = text ? FromQString(*text) : std::u16string();
        info.Item.Text = text ? value.c_str() : nullptr;
        return Notify(info.Hdr, LVN_ENDLABELEDITW);
    }

    // Answers the list view messages by row and column index. An index outside the list gives 0,
    // or -1 where an index is the answer, and leaves the tree as it was. Messages that are not
    // handled here give 0.
    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        const int count = tree_->topLevelItemCount();
        auto valid = [count](intptr_t i) { return i >= 0 && i < count; };
        switch (msg) {
            case LVM_GETITEMCOUNT: return count;
            case LVM_INSERTITEMW: {
                const auto& item = *reinterpret_cast<const TLVItem*>(lParam);
                // An index past the end appends and a negative one goes to the front: with 3 rows,
                // 10 becomes 3 and -1 becomes 0. The answer is the index really used, which can
                // differ from the one asked for.
                const int at = std::clamp(item.Item, 0, count);
                auto* row = new QTreeWidgetItem();
                // A QTreeWidgetItem is not editable by default, and the view would then refuse to
                // open the label editor.
                row->setFlags(row->flags() | Qt::ItemIsEditable);
                if (item.Mask & LVIF_TEXT) row->setText(0, QtTextParam(reinterpret_cast<intptr_t>(item.Text)));
                // A row inserted without LVIF_PARAM gets 0, so later notices about it carry 0 and
                // no leftover value from the caller's structure.
                row->setData(0, ParamRole, qlonglong{(item.Mask & LVIF_PARAM) ? item.Param : 0});
                {
                    TQtQuiet quiet(Quiet);
                    tree_->insertTopLevelItem(at, row);
                }
                // Qt's signal was ignored while the row went in, so the remembered set is read
                // afresh. Otherwise the next click would announce differences that did not come
                // from the user.
                RememberSelection();
                return at;
            }
            case LVM_DELETEITEM:
                if (!valid(wParam)) return 0;
                {
                    TQtQuiet quiet(Quiet);
                    // takeTopLevelItem only unhooks the row and hands over its ownership, so the
                    // delete frees it.
                    delete tree_->takeTopLevelItem(Param(wParam));
                }
                // The set holds plain row pointers. The deleted row must leave it here, and a
                // neighbour that Qt selected in its place must enter it, before SelectionChanged
                // compares again.
                RememberSelection();
                return 1;
            case LVM_DELETEALLITEMS: {
                TQtQuiet quiet(Quiet);
                // clear() removes the rows and keeps the header, so the columns and their widths
                // survive.
                tree_->clear();
                selected_.clear();
                return 1;
            }
            case LVM_SETITEMTEXTW: {
                const auto& item = *reinterpret_cast<const TLVItem*>(lParam);
                // The row comes in wParam. Item.Item is not looked at, so a caller that fills in
                // only the structure changes row wParam.
                if (!valid(wParam) || item.SubItem < 0) return 0;
                Row(Param(wParam))->setText(item.SubItem, QtTextParam(reinterpret_cast<intptr_t>(item.Text)));
                return 1;
            }
            case LVM_GETITEMTEXTW: {
                auto& item = *reinterpret_cast<TLVItem*>(lParam);
                if (!valid(wParam) || !item.Buffer || item.TextMax <= 0) return 0;
                // One place of the buffer is kept for the terminating zero: with TextMax 260 at
                // most 259 characters are copied. A TextMax of 0 has been refused above, since
                // left(-1) would give the whole text.
                const QString text = Row(Param(wParam))->text(item.SubItem).left(item.TextMax - 1);
                return QtCopyText(text, reinterpret_cast<intptr_t>(item.Buffer));
            }
            case LVM_SETITEMSTATE: {
                const auto& item = *reinterpret_cast<const TLVItem*>(lParam);
                // A negative wParam means all rows, from 0 to count - 1. Otherwise the loop runs
                // once: for wParam 3 it covers i = 3 and stops before 4. In an empty list the form
                // for all rows does nothing and still answers 1.
                for (int i = wParam < 0 ? 0 : Param(wParam); i < (wParam < 0 ? count : Param(wParam) + 1); ++i) {
                    if (!valid(i)) return 0;
                    // No TQtQuiet here: a selection changed by this message goes through
                    // SelectionChanged and is announced to the control like one made by the user.
                    if (item.StateMask & LVIS_SELECTED) Row(i)->setSelected(item.State & LVIS_SELECTED);
                    if ((item.StateMask & LVIS_FOCUSED) && (item.State & LVIS_FOCUSED)) {
                        // NoUpdate moves the focus row and leaves the selection alone.
                        // setCurrentItem would select the row as well, though the caller may have
                        // asked for the focus only.
                        tree_->selectionModel()->setCurrentIndex(tree_->model()->index(i, 0),
                                                                 QItemSelectionModel::NoUpdate);
                    }
                }
                return 1;
            }
            case LVM_GETITEMSTATE: {
                if (!valid(wParam)) return 0;
                uint32_t state = 0;
                if (Row(Param(wParam))->isSelected()) state |= LVIS_SELECTED;
                if (tree_->currentItem() == Row(Param(wParam))) state |= LVIS_FOCUSED;
                // Only the states named in lParam are answered, so a caller asking for
                // LVIS_FOCUSED is not misled by a row that is merely selected.
                return state & static_cast<uint32_t>(lParam);
            }
            case LVM_GETNEXTITEM:
                // The search starts after wParam, so -1 starts at row 0 and feeding each answer
                // back in walks through the list. With rows 1 and 4 selected, -1 gives 1, 1 gives
                // 4, and 4 gives -1.
                for (int i = wParam < 0 ? 0 : Param(wParam) + 1; i < count; ++i)
                    if (!(lParam & LVNI_SELECTED) || Row(i)->isSelected()) return i;
                return -1;
            case LVM_SORTITEMS: Sort(reinterpret_cast<TLVCompare>(lParam), wParam); return 1;
            case LVM_EDITLABELW:
                if (!valid(wParam)) return 0;
                // The focus moves before the editor opens. Given to the tree afterwards, it would
                // be taken from the editor, which commits and closes when it loses the focus.
                tree_->setFocus();
                tree_->setCurrentItem(Row(Param(wParam)));
                // The delegate still asks the control through BeginEdit, so the edit can be
                // refused here too. The answer 1 says that the row exists, not that an editor is
                // open.
                tree_->editItem(Row(Param(wParam)), 0);
                return 1;
            case LVM_INSERTCOLUMNW: {
                const auto& column = *reinterpret_cast<const TLVColumn*>(lParam);
                const int columns = tree_->columnCount();
                const int at = std::clamp(Param(wParam), 0, columns);
                // The tree can only grow at its right end, so the new column appears last and
                // ShiftColumns then moves the texts and widths to open the gap at `at`.
                tree_->setColumnCount(columns + 1);
                ShiftColumns(at, columns, +1);
                SetColumn(at, column);
                return at;
            }
            case LVM_DELETECOLUMN: {
                const int columns = tree_->columnCount();
                if (wParam < 0 || wParam >= columns) return 0;
                // The shift needs the last column still in place as its source, so the count
                // shrinks afterwards. Of columns A, B, C with B deleted, C moves to index 1 and
                // the emptied index 2 is cut off.
                ShiftColumns(Param(wParam), columns, -1);
                tree_->setColumnCount(columns - 1);
                return 1;
            }
            case LVM_SETCOLUMNW:
                if (wParam < 0 || wParam >= tree_->columnCount()) return 0;
                SetColumn(Param(wParam), *reinterpret_cast<const TLVColumn*>(lParam));
                return 1;
            case LVM_GETCOLUMNWIDTH:
                return wParam >= 0 && wParam < tree_->columnCount() ? tree_->columnWidth(Param(wParam)) : 0;
            case LVM_SETCOLUMNWIDTH:
                if (wParam < 0 || wParam >= tree_->columnCount()) return 0;
                tree_->setColumnWidth(Param(wParam), Param(lParam));
                return 1;
            case LVM_GETCOLUMNW: {
                if (wParam < 0 || wParam >= tree_->columnCount()) return 0;
                auto& column = *reinterpret_cast<TLVColumn*>(lParam);
                column.Width = tree_->columnWidth(Param(wParam));
                return 1;
            }
            case LVM_SETEXTENDEDLISTVIEWSTYLE: {
                const uint32_t old = extended_;
                // The mask says which bits may change, and 0 stands for all of them. From an old
                // value of 5, mask 4 with a new value of 0 gives 1, while mask 0 with a new value
                // of 0 gives 0.
                const uint32_t mask = wParam ? static_cast<uint32_t>(wParam) : 0xFFFFFFFF;
                extended_ = (extended_ & ~mask) | (static_cast<uint32_t>(lParam) & mask);
                tree_->setStyleSheet((extended_ & LVS_EX_GRIDLINES) ? "QTreeView::item { border: 1px solid #d0d0d0; }"
                                                                    : QString());
                return old;
            }
            case LVM_GETEXTENDEDLISTVIEWSTYLE: return extended_;
        }
        return 0;
    }

private:
    QTreeWidgetItem* Row(int index) const { return tree_->topLevelItem(index); }

    void SetColumn(int index, const TLVColumn& column) {
        if (column.Mask & LVCF_TEXT)
            tree_->headerItem()->setText(index, QtTextParam(reinterpret_cast<intptr_t>(column.Text)));
        if (column.Mask & LVCF_WIDTH) tree_->setColumnWidth(index, column.Width);
    }

    // Moves the texts of the columns from `from` one place right (+1) or
    // left (-1, dropping column `from`) in the header and every row.
    void ShiftColumns(int from, int columns, int direction) {
        // The header is a tree item as well, so it goes through the same loop as the rows. Only
        // texts move: the number under ParamRole stays in column 0, whatever is inserted or
        // deleted before it.
        std::vector<QTreeWidgetItem*> rows{tree_->headerItem()};
        for (int i = 0; i < tree_->topLevelItemCount(); ++i) rows.push_back(Row(i));
        for (QTreeWidgetItem* row : rows) {
            if (direction > 0) {
                // Runs from right to left so that each text is copied before it is overwritten.
                // With 3 columns and `from` 1, column 3 takes the text of 2, then 2 takes that of
                // 1, and 1 is emptied.
                for (int c = columns; c > from; --c) row->setText(c, row->text(c - 1));
                row->setText(from, QString());
            } else {
                for (int c = from; c + 1 < columns; ++c) row->setText(c, row->text(c + 1));
                row->setText(columns - 1, QString());
            }
        }
        // The widths belong to the view and not to the items, so they move separately. After an
        // insertion column `from` keeps its old width until SetColumn gives it one.
        if (direction > 0) {
            for (int c = columns; c > from; --c) tree_->setColumnWidth(c, tree_->columnWidth(c - 1));
        } else {
            for (int c = from; c + 1 < columns; ++c) tree_->setColumnWidth(c, tree_->columnWidth(c + 1));
        }
    }

    // Takes the rows out of the tree, sorts them and puts them back, then restores the focus row
    // and the selection. The rows are moved and not deleted, so pointers to them stay good
    // throughout, and the control hears of no selection change.
    void Sort(TLVCompare compare, intptr_t data) {
        if (!compare) return;
        TQtQuiet quiet(Quiet);
        // Read before the selection model is cleared, because clear() forgets the current row
        // together with the selection.
        QTreeWidgetItem* current = tree_->currentItem();
        // Rows taken out would hand the selection on to their neighbours.
        const std::set<QTreeWidgetItem*> selected = selected_;
        tree_->selectionModel()->clear();
        std::vector<std::pair<QTreeWidgetItem*, bool>> rows;
        while (tree_->topLevelItemCount() > 0) {
            QTreeWidgetItem* row = tree_->takeTopLevelItem(0);
            rows.emplace_back(row, selected.count(row) > 0);
        }
        // The compare function gets the two rows' attached numbers and the caller's data, not
        // indices or texts. A negative result puts the first row ahead. For 0 the stable sort
        // keeps the old order, so sorting by one column and then by another keeps the first order
        // among equals.
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return compare(a.first->data(0, ParamRole).toLongLong(), b.first->data(0, ParamRole).toLongLong(), data) <
                   0;
        });
        for (auto& [row, wasSelected] : rows) tree_->addTopLevelItem(row);
        // Drops any focus or selection the view gave to a row while the rows came back, so that
        // only what is restored below remains.
        tree_->selectionModel()->clear();
        if (current) tree_->selectionModel()->setCurrentIndex(tree_->indexFromItem(current), QItemSelectionModel::NoUpdate);
        for (auto& [row, wasSelected] : rows)
            if (wasSelected) row->setSelected(true);
        RememberSelection();
    }

    // Has to follow a silent change of rows or selection: it makes the present state the base for
    // the next comparison in SelectionChanged.
    void RememberSelection() {
        selected_.clear();
        for (QTreeWidgetItem* row : tree_->selectedItems()) selected_.insert(row);
    }

    // Each row whose selection changed is announced, the ones left first.
    void SelectionChanged() {
        if (Quiet) return;
        std::set<QTreeWidgetItem*> now;
        for (QTreeWidgetItem* row : tree_->selectedItems()) now.insert(row);
        // The old set is copied and the member replaced before the first notice goes out. If a
        // handler changes the selection again, the nested call compares with the new state and
        // does not announce the same rows twice.
        const std::set<QTreeWidgetItem*> before = selected_;
        selected_ = now;
        auto announce = [this](QTreeWidgetItem* row, bool selected) {
            TNMListView info;
            info.Item = tree_->indexOfTopLevelItem(row);
            // The lookup compares pointers without reading the row. A row that is no longer in the
            // tree gives -1 and is left out before its data is touched.
            if (info.Item < 0) return;
            info.Changed = LVIF_STATE;
            info.NewState = selected ? LVIS_SELECTED : 0;
            info.OldState = selected ? 0 : LVIS_SELECTED;
            info.Param = row->data(0, ParamRole).toLongLong();
            Notify(info.Hdr, LVN_ITEMCHANGED);
        };
        // Both sets are ordered by address, so within the deselected and the selected rows the
        // notices do not follow the order on the screen.
        for (QTreeWidgetItem* row : before)
            if (!now.count(row)) announce(row, false);
        for (QTreeWidgetItem* row : now)
            if (!before.count(row)) announce(row, true);
    }

    QTreeWidget* tree_;
    // The selected rows as they were last announced or silently set. The tree owns the rows; these
    // pointers serve for comparison.
    std::set<QTreeWidgetItem*> selected_;
    uint32_t extended_ = 0;
};

// Qt calls this to open an editor, and a null answer means no edit. The column is tested first, so
// the control is not asked about columns that cannot be edited.
QWidget* TLabelDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    if (index.column() != 0 || owner_.BeginEdit(index) != 0) return nullptr;
    // Cleared only once the control has agreed. From here on destroyEditor reports a cancelled
    // edit unless setModelData comes first.
    committed_ = false;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void TLabelDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    // Set before the control is asked: should the editor be destroyed while the handler runs,
    // destroyEditor must not report a cancel on top of the commit.
    committed_ = true;
    // The cast relies on Qt's default editor for a text being a QLineEdit. A model that gave
    // another type of value for EditRole would get another editor and break it.
    const QString text = static_cast<QLineEdit*>(editor)->text();
    // Answer 0: the control keeps (or sets) the caption itself.
    if (owner_.EndEdit(index, &text) != 0) model->setData(index, text);
}

void TLabelDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // Qt destroys the editor after a commit as well as after a cancel, and the flag tells them
    // apart. An edit without a commit is reported here with null text, so an edit that opened an
    // editor gets an end notice either way.
    if (!committed_) owner_.EndEdit(index, nullptr);
    committed_ = true;
    QStyledItemDelegate::destroyEditor(editor, index);
}


// ---------------------------------------------------------------- list view with owner data

// Report mode over a model of rows that holds only their count: every text
// shown is asked of the control (LVN_GETDISPINFOW), and a typed prefix
// finds its row through the control (LVN_ODFINDITEMW).
class TQtOwnerDataListViewClass : public TQtWidgetClass, public TLabelEditing {
    class TModel : public QAbstractTableModel {
    public:
        // The model hangs on the view and refers to the window class for its texts. It stores the
        // row count and the captions but no cell.
        TModel(TQtOwnerDataListViewClass& owner, QObject* parent) : QAbstractTableModel(parent), owner_(owner) {}
        int Count = 0;
        std::vector<QString> Captions;
        // Rows exist only at the top. Answering 0 below a valid parent keeps the tree view from
        // looking for children of a row.
        int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Count; }
        int columnCount(const QModelIndex& parent) const override {
            return parent.isValid() ? 0 : static_cast<int>(Captions.size());
        }
        QVariant data(const QModelIndex& index, int role) const override {
            // EditRole gets the same text as DisplayRole, so the label editor opens with the
            // current caption. Other roles get an empty value, which leaves font, colour and
            // alignment to the style.
            if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid()) return {};
            return owner_.CellText(index.row(), index.column());
        }
        QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
            if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
                section >= static_cast<int>(Captions.size()))
                return {};
            return Captions[static_cast<size_t>(section)];
        }
        Qt::ItemFlags flags(const QModelIndex& index) const override {
            Qt::ItemFlags flags = QAbstractTableModel::flags(index);
            if (index.column() == 0) flags |= Qt::ItemIsEditable;
            return flags;
        }
        void Reset(int count) {
            // The begin and end calls must enclose the change: the view drops its old indexes in
            // between. The reset also clears the selection and the current row, even when the
            // count stays the same.
            beginResetModel();
            Count = count;
            endResetModel();
        }
        void InsertColumn(int at, const QString& caption) {
            // Captions.size() is the column count, so the vector may only change between the begin
            // and end calls. The view adds its header section in step with them.
            beginInsertColumns({}, at, at);
            Captions.insert(Captions.begin() + at, caption);
            endInsertColumns();
        }
        void RemoveColumn(int at) {
            beginRemoveColumns({}, at, at);
            Captions.erase(Captions.begin() + at);
            endRemoveColumns();
        }
        void SetCaption(int at, const QString& caption) {
            Captions[static_cast<size_t>(at)] = caption;
            emit headerDataChanged(Qt::Horizontal, at, at);
        }
        void Redraw(int first, int last) {
            if (Count == 0 || Captions.empty()) return;
            // Cuts the range to the rows there are: with 10 rows, -3 to 50 becomes 0 to 9. The
            // signal makes the view ask again for the texts that are visible. With no rows or no
            // columns there is no valid index to name.
            emit dataChanged(index(std::max(first, 0), 0),
                             index(std::min(last, Count - 1), static_cast<int>(Captions.size()) - 1));
        }

    private:
        TQtOwnerDataListViewClass& owner_;
    };

    // The typed search asks the control.
    class TView : public TQtKeyOffering<QTreeView> {
    public:
        TView(TWinControl& control, QWidget* parent, TQtOwnerDataListViewClass& owner)
            : TQtKeyOffering<QTreeView>(control, parent), owner_(owner) {}
        // Qt calls this with the characters typed so far. Its own search would go through the
        // model and fetch text after text from the control, so the search is handed over whole.
        void keyboardSearch(const QString& search) override { owner_.Search(search); }

    private:
        TQtOwnerDataListViewClass& owner_;
    };

public:
    TQtOwnerDataListViewClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        const uint32_t style = window.Control().Params().Style;
        view_ = new TView(window.Control(), parent, *this);
        model_ = new TModel(*this, view_);
        view_->setModel(model_);
        SetUpReportView(view_, style, *this, [this](int column) { ColumnClicked(column); });
        // Connected after setModel, which gives the view a new selection model: a connection made
        // earlier would hang on the old one. Deselected rows are announced first, as in the other
        // list view.
        QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged,
                         [this](const QItemSelection& selected, const QItemSelection& deselected) {
                             if (Quiet) return;
                             Announce(deselected, false);
                             Announce(selected, true);
                         });
    }
    QWidget* Widget() const override { return view_; }
    void ColumnClicked(int column) {
        TNMListView info;
        info.SubItem = column;
        Notify(info.Hdr, LVN_COLUMNCLICK);
    }

    // Asks the control for one cell. It runs whenever the view paints or measures, so the handler
    // should be quick. Once the control is detached there is nobody to ask and the text is empty.
    QString CellText(int row, int column) {
        if (Detached()) return {};
        // Starts zeroed, so a notice nobody answers reads as an empty text. The handler has to
        // write into this buffer, including the terminating zero: a changed Buffer pointer in the
        // notice is not looked at.
        char16_t buffer[1024] = {};
        TNMLVDispInfo info;
        info.Item.Mask = LVIF_TEXT;
        info.Item.Item = row;
        info.Item.SubItem = column;
        info.Item.Buffer = buffer;
        info.Item.TextMax = 1024;
        Notify(info.Hdr, LVN_GETDISPINFOW);
        return QString::fromUtf16(buffer);
    }

    // Unlike the view that stores its rows, this one has no attached number to send: the row index
    // alone tells the control which entry is meant.
    intptr_t BeginEdit(const QModelIndex& index) override {
        TNMLVDispInfo info;
        info.Item.Item = index.row();
        return Notify(info.Hdr, LVN_BEGINLABELEDITW);
    }
    intptr_t EndEdit(const QModelIndex& index, const QString* text) override {
        TNMLVDispInfo info;
        info.Item.Item = index.row();
        info.Item.Mask = LVIF_TEXT;
        std::u16string value = text ? FromQString(*text) : std::u16string();
        info.Item.Text = text ? value.c_str() : nullptr;
        const intptr_t answer = Notify(info.Hdr, LVN_ENDLABELEDITW);
        // The base model stores nothing in setData, so an accepted text shows only if the control
        // took it over. The redraw asks for the caption again, whether the edit was committed,
        // refused or cancelled.
        model_->Redraw(index.row(), index.row());
        return answer;
    }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        const int count = model_->Count;
        const int columns = static_cast<int>(model_->Captions.size());
        auto valid = [count](intptr_t i) { return i >= 0 && i < count; };
        auto row = [this](intptr_t i) { return model_->index(Param(i), 0); };
        QItemSelectionModel* selection = view_->selectionModel();
        switch (msg) {
            case LVM_GETITEMCOUNT: return count;
            case LVM_SETITEMCOUNT: {
                TQtQuiet quiet(Quiet);
                // A negative count would be meaningless to the view and becomes 0. The count may
                // also shrink below the current row, since the reset forgets that row anyway.
                model_->Reset(std::max(Param(wParam), 0));
                return 1;
            }
            case LVM_DELETEALLITEMS: {
                TQtQuiet quiet(Quiet);
                model_->Reset(0);
                return 1;
            }
            case LVM_REDRAWITEMS: model_->Redraw(Param(wParam), Param(lParam)); return 1;
            case LVM_ENSUREVISIBLE:
                if (!valid(wParam)) return 0;
                view_->scrollTo(row(wParam));
                return 1;
            case LVM_GETITEMTEXTW: {
                auto& item = *reinterpret_cast<TLVItem*>(lParam);
                if (!valid(wParam) || !item.Buffer || item.TextMax <= 0) return 0;
                // The control is asked with the full buffer of CellText and the result is cut to
                // the caller's size, so a small TextMax does not reach the handler.
                return QtCopyText(CellText(Param(wParam), item.SubItem).left(item.TextMax - 1),
                                  reinterpret_cast<intptr_t>(item.Buffer));
            }
            case LVM_SETITEMSTATE: {
                const auto& item = *reinterpret_cast<const TLVItem*>(lParam);
                // Selections set by this message stay silent here, whereas the list with stored
                // rows announces them.
                TQtQuiet quiet(Quiet);
                for (int i = wParam < 0 ? 0 : Param(wParam); i < (wParam < 0 ? count : Param(wParam) + 1); ++i) {
                    if (!valid(i)) return 0;
                    // The Rows flag widens the change from the first cell to the whole row.
                    // isRowSelected, used for the queries below, needs all cells of the row
                    // selected.
                    if (item.StateMask & LVIS_SELECTED)
                        selection->select(row(i), ((item.State & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                                                 : QItemSelectionModel::Deselect) |
                                                      QItemSelectionModel::Rows);
                    if ((item.StateMask & LVIS_FOCUSED) && (item.State & LVIS_FOCUSED))
                        selection->setCurrentIndex(row(i), QItemSelectionModel::NoUpdate);
                }
                return 1;
            }
            case LVM_GETITEMSTATE: {
                if (!valid(wParam)) return 0;
                uint32_t state = 0;
                if (selection->isRowSelected(Param(wParam), {})) state |= LVIS_SELECTED;
                if (view_->currentIndex().row() == Param(wParam)) state |= LVIS_FOCUSED;
                return state & static_cast<uint32_t>(lParam);
            }
            case LVM_GETNEXTITEM:
                for (int i = wParam < 0 ? 0 : Param(wParam) + 1; i < count; ++i)
                    if (!(lParam & LVNI_SELECTED) || selection->isRowSelected(i, {})) return i;
                return -1;
            case LVM_EDITLABELW:
                if (!valid(wParam)) return 0;
                view_->setFocus();
                view_->setCurrentIndex(row(wParam));
                view_->edit(row(wParam));
                return 1;
            case LVM_INSERTCOLUMNW: {
                const auto& column = *reinterpret_cast<const TLVColumn*>(lParam);
                const int at = std::clamp(Param(wParam), 0, columns);
                model_->InsertColumn(
                    at, (column.Mask & LVCF_TEXT) ? QtTextParam(reinterpret_cast<intptr_t>(column.Text)) : QString());
                // The width can be set only after the insertion, because the header has no section
                // for the column before that.
                if (column.Mask & LVCF_WIDTH) view_->setColumnWidth(at, column.Width);
                return at;
            }
            case LVM_DELETECOLUMN:
                if (wParam < 0 || wParam >= columns) return 0;
                model_->RemoveColumn(Param(wParam));
                return 1;
            case LVM_SETCOLUMNW: {
                if (wParam < 0 || wParam >= columns) return 0;
                const auto& column = *reinterpret_cast<const TLVColumn*>(lParam);
                if (column.Mask & LVCF_TEXT)
                    model_->SetCaption(Param(wParam), QtTextParam(reinterpret_cast<intptr_t>(column.Text)));
                if (column.Mask & LVCF_WIDTH) view_->setColumnWidth(Param(wParam), column.Width);
                return 1;
            }
            case LVM_GETCOLUMNWIDTH: return wParam >= 0 && wParam < columns ? view_->columnWidth(Param(wParam)) : 0;
            case LVM_SETCOLUMNWIDTH:
                if (wParam < 0 || wParam >= columns) return 0;
                view_->setColumnWidth(Param(wParam), Param(lParam));
                return 1;
            case LVM_GETCOLUMNW: {
                if (wParam < 0 || wParam >= columns) return 0;
                reinterpret_cast<TLVColumn*>(lParam)->Width = view_->columnWidth(Param(wParam));
                return 1;
            }
            case LVM_SETEXTENDEDLISTVIEWSTYLE: {
                const uint32_t old = extended_;
                const uint32_t mask = wParam ? static_cast<uint32_t>(wParam) : 0xFFFFFFFF;
                extended_ = (extended_ & ~mask) | (static_cast<uint32_t>(lParam) & mask);
                return old;
            }
            case LVM_GETEXTENDEDLISTVIEWSTYLE: return extended_;
        }
        return 0;
    }

    // The row after the current one (wrapping round) whose text the control
    // finds for the typed prefix becomes the current and selected one.
    void Search(const QString& search) {
        // An empty search is how Qt resets the typed prefix; it must not reach the control as a
        // search for an empty text.
        if (Detached() || search.isEmpty() || model_->Count == 0) return;
        const QString text = search;
        const std::u16string wide = FromQString(text);
        TNMLVFindItem find;
        // Without a current row Qt gives -1, which becomes 0.
        find.Start = std::max(view_->currentIndex().row(), 0);
        find.Flags = LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP;
        find.Text = wide.c_str();
        const intptr_t found = Notify(find.Hdr, LVN_ODFINDITEMW);
        // The answer comes from the application, so it is held against the count before it becomes
        // an index. A negative one means that nothing was found, and the current row stays.
        if (found < 0 || found >= model_->Count) return;
        // Not under a TQtQuiet: the row becomes selected as if clicked, and the change is
        // announced to the control.
        view_->setCurrentIndex(model_->index(static_cast<int>(found), 0));
    }

private:
    // Each row whose selection changed is announced.
    void Announce(const QItemSelection& rows, bool selected) {
        // A selection lists its cells, so a row comes up once per column. Two rows in a list of 3
        // columns give 6 indexes but only 2 notices.
        std::set<int> done;
        for (const QModelIndex& index : rows.indexes()) {
            if (!done.insert(index.row()).second) continue;
            TNMListView info;
            info.Item = index.row();
            info.Changed = LVIF_STATE;
            info.NewState = selected ? LVIS_SELECTED : 0;
            info.OldState = selected ? 0 : LVIS_SELECTED;
            Notify(info.Hdr, LVN_ITEMCHANGED);
            // A handler may detach the control during the notice; the remaining rows then have no
            // receiver.
            if (Detached()) return;
        }
    }

    TView* view_;
    TModel* model_;
    // Stored and answered back only; no flag in it changes how this view draws.
    uint32_t extended_ = 0;
};

// ---------------------------------------------------------------- tab control

// The tab bar along the top; the rest is the area where the pages go.
class TQtTabFrame : public QWidget {
public:
    TQtTabFrame(TWinControl& control, QWidget* parent) : QWidget(parent) {
        Bar = new TQtAccelRouted<QTabBar>(control, this);
        Bar->setDrawBase(true);
        Bar->setExpanding(false);
        Bar->setUsesScrollButtons(true);
        // One fixed height, measured once, so that the page area the
        // toolkit lays out does not depend on when Qt measures the bar.
        Bar->setFixedHeight(QFontMetrics(Bar->font()).height() + 12);
        Area = new QWidget(this);
    }
    QTabBar* Bar;
    QWidget* Area;

protected:
    void resizeEvent(QResizeEvent*) override {
        // The bar keeps its fixed height and the area gets the rest. With a bar of 28 in a frame
        // of 200 the area is 172 high; in a frame lower than the bar it is 0 and not negative.
        Bar->setGeometry(0, 0, width(), Bar->height());
        Area->setGeometry(0, Bar->height(), width(), std::max(height() - Bar->height(), 0));
    }
};

// Joins the tab bar to the control. current_ holds the tab the control knows about, apart from
// Qt's own index, because Qt reports a change only after making it. Each message that can move
// Qt's index sets current_ again, and Changed uses it to go back to the old tab.
class TQtTabControlClass : public TQtWidgetClass {
public:
    TQtTabControlClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        frame_ = new TQtTabFrame(window.Control(), parent);
        QObject::connect(frame_->Bar, &QTabBar::currentChanged, [this](int index) { Changed(index); });
    }
    QWidget* Widget() const override { return frame_; }
    // Child controls are placed in the area below the bar, while the focus goes to the bar, where
    // the arrow keys change the tab. NonClientTop gives the distance between the two origins.
    QWidget* ClientWidget() const override { return frame_->Area; }
    QWidget* FocusWidget() const override { return frame_->Bar; }
    int32_t NonClientTop() const override { return frame_->Bar->height(); }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        QTabBar* bar = frame_->Bar;
        const int count = bar->count();
        auto valid = [count](intptr_t i) { return i >= 0 && i < count; };
        // Holds for all messages: inserting the first tab, removing the current one or selecting
        // by message makes Qt emit currentChanged, and none of these may reach the control as a
        // user's change.
        TQtQuiet quiet(Quiet);
        switch (msg) {
            case TCM_GETITEMCOUNT: return count;
            case TCM_INSERTITEMW: {
                const auto& item = *reinterpret_cast<const TTCItem*>(lParam);
                const int at = std::clamp(Param(wParam), 0, count);
                const QString text = (item.Mask & TCIF_TEXT) ? QtTextParam(reinterpret_cast<intptr_t>(item.Text)) : QString();
                const int index = bar->insertTab(at, text);
                bar->setTabData(index, qlonglong{(item.Mask & TCIF_PARAM) ? item.Param : 0});
                // An insertion can move the current tab without choosing another: with tab 1
                // current, a new tab at 0 makes it tab 2. The first tab inserted becomes current
                // by itself.
                current_ = bar->currentIndex();
                return index;
            }
            case TCM_SETITEMW: {
                if (!valid(wParam)) return 0;
                const auto& item = *reinterpret_cast<const TTCItem*>(lParam);
                if (item.Mask & TCIF_TEXT)
                    bar->setTabText(Param(wParam), QtTextParam(reinterpret_cast<intptr_t>(item.Text)));
                if (item.Mask & TCIF_PARAM) bar->setTabData(Param(wParam), qlonglong{item.Param});
                return 1;
            }
            case TCM_GETITEMW: {
                if (!valid(wParam)) return 0;
                auto& item = *reinterpret_cast<TTCItem*>(lParam);
                item.Param = bar->tabData(Param(wParam)).toLongLong();
                return 1;
            }
            case TCM_DELETEITEM:
                if (!valid(wParam)) return 0;
                bar->removeTab(Param(wParam));
                current_ = bar->currentIndex();
                return 1;
            case TCM_DELETEALLITEMS:
                while (bar->count() > 0) bar->removeTab(0);
                current_ = -1;
                return 1;
            case TCM_GETCURSEL: return bar->currentIndex();
            case TCM_SETCURSEL: {
                // Read before the change, because the answer is the former tab. It can be -1 when
                // there was none, the same value that an invalid index gives.
                const int old = bar->currentIndex();
                if (!valid(wParam)) return -1;
                bar->setCurrentIndex(Param(wParam));
                current_ = bar->currentIndex();
                return old;
            }
            case TCM_ADJUSTRECT: {
                auto& rect = *reinterpret_cast<TRect*>(lParam);
                // A zero wParam turns the control's rectangle into the page area, a nonzero one
                // goes the other way. With a bar of 28, Top 0 becomes 28 and back. The other sides
                // stay, since the frame has no border around the area.
                rect.Top += wParam ? -bar->height() : bar->height();
                return 0;
            }
        }
        return 0;
    }

private:
    // Qt has changed the tab already: the old one comes back while the
    // control is asked whether it may change, and stays when it may not.
    void Changed(int index) {
        if (Quiet || Detached()) return;
        QTabBar* bar = frame_->Bar;
        const int old = current_;
        if (old == index) return;
        {
            TQtQuiet quiet(Quiet);
            // The old tab is back before the question is asked, so a handler that reads
            // TCM_GETCURSEL sees the tab being left. The test covers a start without a tab (-1).
            if (old >= 0 && old < bar->count()) bar->setCurrentIndex(old);
        }
        TNMHdr header;
        // A nonzero answer refuses the change. Nothing needs undoing, as the bar already shows the
        // old tab and current_ was not touched.
        if (Notify(header, TCN_SELCHANGING) != 0) return;
        {
            TQtQuiet quiet(Quiet);
            bar->setCurrentIndex(index);
        }
        // Read back from the bar instead of taken from `index`: if the handler removed tabs, Qt
        // ignores an index that no longer exists.
        current_ = bar->currentIndex();
        TNMHdr changed;
        Notify(changed, TCN_SELCHANGE);
    }

    TQtTabFrame* frame_;
    int current_ = -1;
};

// ---------------------------------------------------------------- up-down

constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010);
constexpr TColor clBtnHighlight = static_cast<TColor>(0x80000014);
constexpr TColor cl3DDkShadow = static_cast<TColor>(0x80000015);
constexpr TColor clBtnText = static_cast<TColor>(0x80000012);
constexpr TColor clGrayText = static_cast<TColor>(0x80000011);

uint32_t Rgb(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)); }

// One arrow button: a raised (or, held, sunken) face with a triangle,
// drawn with our canvas.
class TArrowButton : public QAbstractButton {
public:
    TArrowButton(bool increase, bool horizontal, QWidget* parent)
        : QAbstractButton(parent), increase_(increase), horizontal_(horizontal) {
        // While the button is held Qt emits clicked again and again, so the one connection to
        // clicked serves single steps and repeats. Held for a second, it repeats at 400, 460 and
        // so on up to 1000 ms, about 11 times.
        setAutoRepeat(true);
        setAutoRepeatDelay(400);
        setAutoRepeatInterval(60);
        // The buttons must not take the focus on a click, or the buddy would lose it while its
        // value is being stepped.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // At the screen's density.
        const int scale = std::max(1, static_cast<int>(std::ceil(devicePixelRatioF() - 0.01)));
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf32bit);
        bitmap.SetDevicePixelRatio(scale);
        // The bitmap has whole pixels per unit, rounded up: a button of 16 by 10 at a ratio of
        // 1.25 gets scale 2 and a bitmap of 32 by 20. The drawing below still uses the units of
        // the widget.
        bitmap.SetSize(width() * scale, height() * scale);
        TCanvas canvas(bitmap);
        const int w = width(), h = height();
        canvas.Brush.Color = Rgb(clBtnFace);
        canvas.FillRect({0, 0, w, h});
        const bool down = isDown();
        auto line = [&canvas](TColor color, int x1, int y1, int x2, int y2) {
            canvas.Pen.Color = Rgb(color);
            canvas.MoveTo(x1, y1);
            canvas.LineTo(x2, y2);
        };
        // Raised, the left and top edges are light and the right and bottom ones dark. Held, all
        // four take the shadow colour, which makes the face look pressed in.
        line(down ? clBtnShadow : clBtnHighlight, 0, h - 1, 0, 0);
        line(down ? clBtnShadow : clBtnHighlight, 0, 0, w, 0);
        line(down ? clBtnShadow : cl3DDkShadow, w - 1, 0, w - 1, h);
        line(down ? clBtnShadow : cl3DDkShadow, 0, h - 1, w, h - 1);
        // The triangle, a third of the smaller side, moved a pixel when held.
        const int size = std::max(2, std::min(w, h) / 3);
        const int cx = w / 2 + (down ? 1 : 0), cy = h / 2 + (down ? 1 : 0);
        std::vector<TPoint> points;
        if (horizontal_) {
            // The tip lies half the size beyond the centre and the base one full size behind the
            // tip. The increasing arrow points right, the other one left.
            const int tip = increase_ ? cx + size / 2 : cx - size / 2, base = increase_ ? tip - size : tip + size;
            points = {{tip, cy}, {base, cy - size}, {base, cy + size}};
        } else {
            // The y axis runs downwards, so the increasing arrow has its tip at the smaller y. For
            // 16 by 10, not held, size is 3, the centre (8, 5), the tip (8, 4) and the base runs
            // from (5, 7) to (11, 7).
            const int tip = increase_ ? cy - size / 2 : cy + size / 2, base = increase_ ? tip + size : tip - size;
            points = {{cx, tip}, {cx - size, base}, {cx + size, base}};
        }
        const uint32_t ink = Rgb(isEnabled() ? clBtnText : clGrayText);
        canvas.Pen.Color = ink;
        canvas.Brush.Color = ink;
        canvas.Polygon(points);
        QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
        // Both pictures use 4 bytes a pixel. They are copied row by row through the scan line
        // calls, so nothing depends on how either one lays out its rows in memory.
        for (int y = 0; y < bitmap.Height(); ++y)
            std::memcpy(image.scanLine(y), bitmap.ScanLine(y), static_cast<size_t>(bitmap.Width()) * 4);
        // Tells Qt that the picture holds `scale` pixels per unit. Without it a bitmap of 32 by 20
        // would be drawn at twice the size of the button.
        image.setDevicePixelRatio(scale);
        QPainter(this).drawImage(QPointF(0, 0), image);
    }

private:
    bool increase_, horizontal_;
};

// Up and Down (Left and Right for a horizontal one) typed into the buddy
// step the up-down instead.
class TArrowKeyFilter : public QObject {
public:
    TArrowKeyFilter(QObject* parent, std::function<bool(int key)> onKey) : QObject(parent), onKey_(std::move(onKey)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true swallows the key, so the buddy does not move its caret as well. Keys the
        // callback declines go on to the buddy as usual.
        if (event->type() == QEvent::KeyPress && onKey_(static_cast<QKeyEvent*>(event)->key())) return true;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(int key)> onKey_;
};

class TQtUpDownClass : public TQtWidgetClass {
public:
    TQtUpDownClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        style_ = window.Control().Params().Style;
        frame_ = new TQtUpDownFrame(parent, (style_ & UDS_HORZ) != 0);
        // The lambda copies `increase`, so each button keeps its own direction after the loop
        // variable is gone.
        for (bool increase : {true, false}) {
            auto* button = new TArrowButton(increase, style_ & UDS_HORZ, frame_);
            QObject::connect(button, &QAbstractButton::clicked, [this, increase] { Step(increase ? 1 : -1); });
            (increase ? frame_->Increase : frame_->Decrease) = button;
        }
        // Child of the frame and deleted with it; Qt then drops the filter from the buddy by
        // itself. It has no effect until UDM_SETBUDDY installs it.
        keys_ = new TArrowKeyFilter(frame_, [this](int key) {
            const bool horizontal = style_ & UDS_HORZ;
            const int up = horizontal ? Qt::Key_Right : Qt::Key_Up, down = horizontal ? Qt::Key_Left : Qt::Key_Down;
            if (key != up && key != down) return false;
            Step(key == up ? 1 : -1);
            return true;
        });
    }
    QWidget* Widget() const override { return frame_; }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        switch (msg) {
            case UDM_SETRANGE32:
                // The ends may come in reverse order and are stored as given, because Step derives
                // the direction from them. The position is not adjusted here: UDM_SETPOS32 or the
                // next step brings it into the new range.
                min_ = Param(wParam);
                max_ = Param(lParam);
                return 0;
            case UDM_GETRANGE32:
                if (wParam) *reinterpret_cast<int*>(wParam) = min_;
                if (lParam) *reinterpret_cast<int*>(lParam) = max_;
                return 0;
            case UDM_SETPOS32: {
                const int old = position_;
                position_ = Clamp(Param(lParam));
                ShowInBuddy();
                return old;
            }
            case UDM_GETPOS32: {
                // The buddy is read first, so a number typed since the last step counts. If it
                // holds none that fits, the answer is the last good position and the error flag is
                // set.
                const bool error = !ReadBuddy();
                if (lParam) *reinterpret_cast<bool*>(lParam) = error;
                return position_;
            }
            case UDM_SETBUDDY: {
                const HWND old = buddy_;
                buddy_ = static_cast<HWND>(wParam);
                // The filter leaves the old buddy before the new one is looked up. Otherwise the
                // arrow keys in the former buddy would go on stepping this control.
                if (buddyWidget_) buddyWidget_->removeEventFilter(keys_);
                buddyWidget_ = nullptr;
                TWinControl* buddy = Buddy();
                if (buddy && (style_ & UDS_ARROWKEYS)) {
                    if (TQtWindow* window = TQtBackend::WindowOf(*buddy)) {
                        buddyWidget_ = window->Client();
                        buddyWidget_->installEventFilter(keys_);
                    }
                }
                // The new buddy shows the position at once, replacing the text it had, if the
                // style lets the control write there.
                ShowInBuddy();
                return old;
            }
            case UDM_GETBUDDY: return buddy_;
            case UDM_SETACCEL:
                // Only the first entry of the table is used: its Inc becomes the step for a click
                // and for the repeats alike. The times after which a step should grow are ignored.
                if (wParam > 0 && lParam) increment_ = static_cast<int>(reinterpret_cast<const TUDAccel*>(lParam)->Inc);
                return 1;
        }
        return 0;
    }

private:
    // The frame splits itself between the two buttons: up over down, or
    // left of right for a horizontal one (the increasing one on the right).
    class TQtUpDownFrame : public QWidget {
    public:
        TQtUpDownFrame(QWidget* parent, bool horizontal) : QWidget(parent), horizontal_(horizontal) {}
        QAbstractButton* Increase = nullptr;
        QAbstractButton* Decrease = nullptr;

    protected:
        void resizeEvent(QResizeEvent*) override {
            if (horizontal_) {
                Decrease->setGeometry(0, 0, width() / 2, height());
                // The second button takes the remainder, so an odd size leaves no gap: a width of
                // 17 is split into 8 and 9.
                Increase->setGeometry(width() / 2, 0, width() - width() / 2, height());
            } else {
                Increase->setGeometry(0, 0, width(), height() / 2);
                Decrease->setGeometry(0, height() / 2, width(), height() - height() / 2);
            }
        }

    private:
        bool horizontal_;
    };

    // std::clamp needs its lower bound first, while the range may run backwards: for min_ 100 and
    // max_ 0 the value is held between 0 and 100.
    int Clamp(int value) const { return std::clamp(value, std::min(min_, max_), std::max(min_, max_)); }

    // The handle is kept and the control looked up at each use, so no pointer to the buddy is held
    // between messages. Callers have to expect null.
    TWinControl* Buddy() const { return buddy_ ? Application().FindControl(buddy_) : nullptr; }

    void ShowInBuddy() {
        TWinControl* buddy = Buddy();
        if (!buddy || !(style_ & UDS_SETBUDDYINT) || !buddy->NativeWindow()) return;
        QString text = QString::number(position_);
        if (!(style_ & UDS_NOTHOUSANDS)) {
            // The sign is not a digit, so no comma may follow it directly. -123 starts at place 1,
            // which is not above 1, and stays as it is; -1234567 gets commas at 5 and then at 2
            // and becomes -1,234,567.
            const int digitsStart = position_ < 0 ? 1 : 0;
            for (qsizetype at = text.size() - 3; at > digitsStart; at -= 3) text.insert(at, u',');
        }
        buddy->NativeWindow()->SetText(FromQString(text));
    }

    // A number typed into the buddy becomes the position; false when the
    // buddy holds no number in the range.
    bool ReadBuddy() {
        TWinControl* buddy = Buddy();
        // With no buddy to read, the stored position stands and counts as correct, hence true.
        if (!buddy || !(style_ & UDS_SETBUDDYINT) || !buddy->NativeWindow()) return true;
        QString text = ToQString(buddy->NativeWindow()->Text()).trimmed();
        // Only where it writes them are commas thousands: elsewhere "2,5"
        // is a decimal the field does not take, not 25.
        if (!(style_ & UDS_NOTHOUSANDS)) text.remove(u',');
        bool ok = false;
        const int value = text.toInt(&ok);
        // A number outside the range is refused and not clamped: with 0 to 100, a typed 150 gives
        // false and the position stays. An empty or partly numeric text fails in toInt.
        if (!ok || value != Clamp(value)) return false;
        position_ = value;
        return true;
    }

    // One step of an arrow (the first of a press, or a repeat while held):
    // the control may refuse it; past an end the position wraps or stops.
    void Step(int direction) {
        if (Detached()) return;
        // Starts the step from what the user typed, not from the last position shown: after 40 is
        // typed over 7, one step up gives 41. If the text does not count, the old position is the
        // base.
        ReadBuddy();
        // In a reversed range up leads towards max_, which is the smaller number. With min_ 100,
        // max_ 0 and an increment of 5, the up arrow gives -5.
        const int delta = direction * increment_ * (max_ < min_ ? -1 : 1);
        TNMUpDown info;
        info.Pos = position_;
        info.Delta = delta;
        if (Notify(info.Hdr, UDN_DELTAPOS) != 0) return;
        const int low = std::min(min_, max_), high = std::max(min_, max_);
        // The delta is read back from the notice, so the handler can change the size or direction
        // of the step. With 0 to 100, 98 plus 5 is 103, which becomes 100, or 0 with UDS_WRAP.
        int next = position_ + info.Delta;
        if (next > high) next = (style_ & UDS_WRAP) ? low : high;
        else if (next < low) next = (style_ & UDS_WRAP) ? high : low;
        // At an end without wrapping nothing has moved, so the buddy is not rewritten and no
        // scroll message goes out.
        if (next == position_) return;
        position_ = next;
        ShowInBuddy();
        // Writing the buddy's text can run its change handlers, and these may detach this control,
        // so it is asked about again before it gets the message.
        if (!Detached())
            Control().Perform(CN_BASE + ((style_ & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL),
                              MakeWParam(SB_THUMBPOSITION, position_), 0);
    }

    TQtUpDownFrame* frame_;
    TArrowKeyFilter* keys_;
    // A QPointer, because the buddy's widget can be destroyed first. It then turns null, and
    // UDM_SETBUDDY does not touch a dead widget when it removes the filter.
    QPointer<QWidget> buddyWidget_;
    uint32_t style_;
    int min_ = 0, max_ = 100, position_ = 0, increment_ = 1;
    HWND buddy_ = 0;
};

// ---------------------------------------------------------------- track bar and progress bar

// A move of the slider reaches the control as a scroll message, as the
// platform's track bar sends it to its parent.
class TQtTrackBarClass : public TQtWidgetClass {
public:
    TQtTrackBarClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        vertical_ = (window.Control().Params().Style & TBS_VERT) != 0;
        slider_ = new QSlider(vertical_ ? Qt::Vertical : Qt::Horizontal, parent);
        slider_->setTickPosition(vertical_ ? QSlider::TicksRight : QSlider::TicksBelow);
        // Set before the signal is connected, so the starting range reaches nobody as a scroll.
        slider_->setRange(0, 10);
        QObject::connect(slider_, &QSlider::valueChanged, [this](int) {
            if (Quiet || Detached()) return;
            QtDispatch([this] {
                // The position is sent as 0: the message only says that the slider moved, and
                // TBM_GETPOS gives the value.
                Control().Perform(CN_BASE + (vertical_ ? WM_VSCROLL : WM_HSCROLL), MakeWParam(SB_THUMBPOSITION, 0), 0);
            });
        });
    }
    QWidget* Widget() const override { return slider_; }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        // Covers the range messages too, because a new limit can push the value: at value 2 a
        // minimum of 5 moves it to 5, and valueChanged would report that as the user's scroll.
        TQtQuiet quiet(Quiet);
        switch (msg) {
            case TBM_GETPOS: return slider_->value();
            case TBM_GETRANGEMIN: return slider_->minimum();
            case TBM_GETRANGEMAX: return slider_->maximum();
            case TBM_SETPOS: slider_->setValue(Param(lParam)); return 0;
            case TBM_SETRANGEMIN: slider_->setMinimum(Param(lParam)); return 0;
            case TBM_SETRANGEMAX: slider_->setMaximum(Param(lParam)); return 0;
            case TBM_SETTICFREQ: slider_->setTickInterval(Param(wParam)); return 0;
            case TBM_SETPAGESIZE: slider_->setPageStep(Param(lParam)); return 0;
            case TBM_SETLINESIZE: slider_->setSingleStep(Param(lParam)); return 0;
            case TBM_SETTHUMBLENGTH: thumbLength_ = Param(wParam); return 0;
            case TBM_GETTHUMBLENGTH: return thumbLength_;
        }
        return 0;
    }

private:
    QSlider* slider_;
    bool vertical_ = false;
    // Qt's style decides the handle's size; the length is kept for asking.
    int thumbLength_ = 20;
};

class TQtProgressBarClass : public TQtWidgetClass {
public:
    TQtProgressBarClass(TQtWindow& window, QWidget* parent) : TQtWidgetClass(window) {
        bar_ = new QProgressBar(parent);
        bar_->setOrientation((window.Control().Params().Style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
        bar_->setTextVisible(false);
        bar_->setRange(0, 100);
        // A new QProgressBar stands one below its minimum until a value is set, so PBM_GETPOS
        // would answer -1.
        bar_->setValue(0);
    }
    QWidget* Widget() const override { return bar_; }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        switch (msg) {
            case PBM_SETRANGE32: bar_->setRange(Param(wParam), Param(lParam)); return 0;
            case PBM_SETPOS: {
                // Read before the change, because the sender gets the former position as the
                // answer.
                const int old = bar_->value();
                bar_->setValue(Param(wParam));
                return old;
            }
            case PBM_GETPOS: return bar_->value();
        }
        return 0;
    }

private:
    QProgressBar* bar_;
};

// Makes the factory for a class that is built from the window and its parent widget alone.
// SysListView32 does not use it, since it has to choose between two classes.
template <typename Class>
TQtWidgetClassMaker Maker() {
    return [](TQtWindow& window, QWidget* parent) -> std::unique_ptr<TQtWidgetClass> {
        return std::make_unique<Class>(window, parent);
    };
}

}  // namespace

void RegisterQtCommonWindowClasses() {
    RegisterQtWindowClass("SysListView32", [](TQtWindow& window, QWidget* parent) -> std::unique_ptr<TQtWidgetClass> {
        // The style is read when the widget is made, and the choice holds for the life of that
        // widget: setting LVS_OWNERDATA later would not turn one kind of list into the other.
        if (window.Control().Params().Style & LVS_OWNERDATA)
            return std::make_unique<TQtOwnerDataListViewClass>(window, parent);
        return std::make_unique<TQtListViewClass>(window, parent);
    });
    RegisterQtWindowClass("SysTabControl32", Maker<TQtTabControlClass>());
    RegisterQtWindowClass("msctls_updown32", Maker<TQtUpDownClass>());
    RegisterQtWindowClass("msctls_trackbar32", Maker<TQtTrackBarClass>());
    RegisterQtWindowClass("msctls_progress32", Maker<TQtProgressBarClass>());
}
