/*
 * Keeps a tree of nodes as an object model and mirrors it into a native SysTreeView32 window. A
 * node is owned by its parent's child list or by the root list, while the view holds plain
 * pointers for the selection, the focused node and the range anchor. Calls from the program change
 * the model first and then send class messages; the user's actions come back as CN_NOTIFY and
 * change the model without being echoed. Selection requests from either side go through
 * ChangeSelection, where OnChanging may refuse them. Between BeginUpdate and EndUpdate, node and
 * selection changes only mark the view dirty, and the outermost EndUpdate rebuilds the window
 * once.
 */
#include "platform/ui/comctrls.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

[[noreturn]] void IndexError(int index) {
    throw ETreeViewError("Tree view index out of bounds (" + std::to_string(index) + ")");
}

// Tests the ancestors only, so a root always passes and a collapsed node passes as long as
// everything above it is open.
bool AllParentsExpanded(const TTreeNode* node) {
    for (const TTreeNode* p = node->Parent(); p; p = p->Parent())
        if (!p->Expanded()) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- node

TTreeNode::~TTreeNode() = default;

TTreeView& TTreeNode::TreeView() const { return owner_.Owner(); }

// An equal text returns early, which saves a message to the window or, during an update, a
// needless full rebuild.
void TTreeNode::SetText(const std::u16string& text) {
    if (text == text_) return;
    text_ = text;
    TreeView().ShowNode(this);
}

void TTreeNode::SetImageIndex(int index) {
    if (index == imageIndex_) return;
    imageIndex_ = index;
    TreeView().ShowNode(this);
}

void TTreeNode::SetSelectedIndex(int index) {
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    TreeView().ShowNode(this);
}

TTreeNode* TTreeNode::Item(int index) const {
    if (index < 0 || index >= Count()) IndexError(index);
    return children_[static_cast<size_t>(index)].get();
}

// A linear scan of the sibling list: nodes do not store their position, so inserting or deleting a
// sibling leaves nothing to renumber.
int TTreeNode::Index() const {
    const auto& siblings = owner_.Siblings(parent_);
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return static_cast<int>(i);
    return -1;
}

TTreeNode* TTreeNode::GetNextSibling() const {
    const auto& siblings = owner_.Siblings(parent_);
    const int i = Index();
    return i + 1 < static_cast<int>(siblings.size()) ? siblings[static_cast<size_t>(i + 1)].get() : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
    const int i = Index();
    return i > 0 ? owner_.Siblings(parent_)[static_cast<size_t>(i - 1)].get() : nullptr;
}

// Next node in tree order, whether expanded or not: the first child, else the next sibling of the
// nearest node on the way up that has one. With roots A (children B, C) and D, C has neither child
// nor next sibling, so the climb reaches A and returns D.
TTreeNode* TTreeNode::GetNext() const {
    if (!children_.empty()) return children_.front().get();
    for (const TTreeNode* n = this; n; n = n->parent_)
        if (TTreeNode* next = n->GetNextSibling()) return next;
    return nullptr;
}

// Position in the flattened tree, counting nodes under collapsed parents too. The first call after
// a structural change also pays for rebuilding the list.
int TTreeNode::AbsoluteIndex() const {
    const auto& flat = owner_.Flat();
    const auto it = std::find(flat.begin(), flat.end(), this);
    return it == flat.end() ? -1 : static_cast<int>(it - flat.begin());
}

int TTreeNode::Level() const {
    int level = 0;
    for (const TTreeNode* p = parent_; p; p = p->parent_) ++level;
    return level;
}

void TTreeNode::SetExpanded(bool expanded) {
    if (expanded) Expand(false);
    else Collapse(false);
}

void TTreeNode::Expand(bool recursive) {
    TTreeView& view = TreeView();
    if (!expanded_) {
        // The flag is set before the window is told. Should the window report the expansion back,
        // Notified finds the flag already equal and returns, so OnExpanded runs once.
        expanded_ = true;
        view.ShowExpanded(this);
        if (view.OnExpanded) view.OnExpanded(&view, this);
    }
    // Runs even when this node was open already, since nodes further down may still be collapsed.
    if (recursive)
        for (auto& child : children_) child->Expand(true);
}

// Without recursive, the descendants keep their own expanded flags and reappear as they were when
// this node opens again.
void TTreeNode::Collapse(bool recursive) {
    TTreeView& view = TreeView();
    if (expanded_) {
        expanded_ = false;
        view.ShowExpanded(this);
        if (view.OnCollapsed) view.OnCollapsed(&view, this);
    }
    if (recursive)
        for (auto& child : children_) child->Collapse(true);
}

// Opens the ancestors from the parent upwards; the node's own expanded state is left alone.
void TTreeNode::MakeVisible() {
    for (TTreeNode* p = parent_; p; p = p->parent_) p->Expand(false);
}

void TTreeNode::SetSelected(bool selected) {
    TTreeView& view = TreeView();
    if (selected == selected_) return;
    // With single selection, selecting replaces what was selected, so the view's SetSelected does
    // the work, including the anchor and OnChange. The path below leaves the anchor where it is.
    if (selected && !view.MultiSelect()) {
        view.SetSelected(this);
        return;
    }
    // Works on a copy, because OnChanging can still refuse and the view's list must then be
    // unchanged.
    std::vector<TTreeNode*> nodes = view.selection_;
    TTreeNode* focused = view.selected_;
    if (selected) {
        nodes.push_back(this);
        focused = this;
    } else {
        nodes.erase(std::remove(nodes.begin(), nodes.end(), this), nodes.end());
        // Focus passes to the last node left. With A, B, C selected and B focused, deselecting B
        // leaves A, C and focuses C; had A been focused, it would stay so.
        if (focused == this) focused = nodes.empty() ? nullptr : nodes.back();
    }
    if (view.ChangeSelection(nodes, focused, true) && view.OnChange) view.OnChange(&view, view.selected_);
}

void TTreeNode::Delete() { owner_.Delete(this); }

// Each Delete removes its node from children_, which is what ends the loop. Taking the last child
// first means no siblings have to shift.
void TTreeNode::DeleteChildren() {
    while (!children_.empty()) owner_.Delete(children_.back().get());
}

// ---------------------------------------------------------------- nodes

TTreeNodes::~TTreeNodes() = default;

// The one place that maps a null parent to the root list, so callers treat roots and children
// alike.
std::vector<std::unique_ptr<TTreeNode>>& TTreeNodes::Siblings(TTreeNode* parent) {
    return parent ? parent->children_ : roots_;
}

// Lists the tree in depth-first order and caches it until InsertNode or Delete clears flatValid_.
// The returned reference shows the new order after the next rebuild, so do not hold positions
// across structural changes.
const std::vector<TTreeNode*>& TTreeNodes::Flat() const {
    if (!flatValid_) {
        flat_.clear();
        std::vector<TTreeNode*> stack;
        // Pushed in reverse so that the first is popped first. For roots A (children B, C) and D
        // the stack holds D, A; popping A pushes C, B, and the list becomes A, B, C, D.
        for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push_back(it->get());
        while (!stack.empty()) {
            TTreeNode* node = stack.back();
            stack.pop_back();
            flat_.push_back(node);
            for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) stack.push_back(it->get());
        }
        flatValid_ = true;
    }
    return flat_;
}

int TTreeNodes::Count() const { return static_cast<int>(Flat().size()); }

TTreeNode* TTreeNodes::Item(int index) const {
    const auto& flat = Flat();
    if (index < 0 || index >= static_cast<int>(flat.size())) IndexError(index);
    return flat[static_cast<size_t>(index)];
}

TTreeNode* TTreeNodes::Root(int index) const {
    if (index < 0 || index >= RootCount()) IndexError(index);
    return roots_[static_cast<size_t>(index)].get();
}

TTreeNode* TTreeNodes::InsertNode(TTreeNode* parent, int index, const std::u16string& text, void* data) {
    // Siblings would otherwise hand out the other tree's child list, and the new node would have
    // an owner that differs from its parent's.
    if (parent && &parent->owner_ != this) throw ETreeViewError("The node belongs to another tree view");
    auto& siblings = Siblings(parent);
    // An index outside the list appends: with three siblings, both -1 and 7 become 3.
    if (index < 0 || index > static_cast<int>(siblings.size())) index = static_cast<int>(siblings.size());
    auto node = std::unique_ptr<TTreeNode>(new TTreeNode(*this, parent));
    node->text_ = text;
    node->Data = data;
    TTreeNode* added = node.get();
    siblings.insert(siblings.begin() + index, std::move(node));
    flatValid_ = false;
    // Comes last because ShowNode asks the node for its Index, which is found only once the node
    // is in the sibling list.
    view_.ShowNode(added);
    return added;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const std::u16string& text) { return AddObject(sibling, text, nullptr); }

// The sibling only tells which level to use: the node goes to the end of that level, not next to
// the sibling. A null sibling means the roots.
TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const std::u16string& text, void* data) {
    return InsertNode(sibling ? sibling->parent_ : nullptr, -1, text, data);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const std::u16string& text) {
    return AddChildObject(parent, text, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const std::u16string& text, void* data) {
    return InsertNode(parent, -1, text, data);
}

// Places the new node directly before the sibling, which moves one position on; without a sibling
// it becomes the last root.
TTreeNode* TTreeNodes::Insert(TTreeNode* sibling, const std::u16string& text) {
    if (!sibling) return InsertNode(nullptr, -1, text, nullptr);
    return InsertNode(sibling->parent_, sibling->Index(), text, nullptr);
}

void TTreeNodes::Delete(TTreeNode* node) {
    if (!node) return;
    if (&node->owner_ != this) throw ETreeViewError("The node belongs to another tree view");
    // Must run before the erase: it walks the children and sends the node's handle, and both need
    // the node alive.
    view_.NodeDeleting(node);
    auto& siblings = Siblings(node->parent_);
    const auto it = std::find_if(siblings.begin(), siblings.end(), [node](const auto& n) { return n.get() == node; });
    if (it == siblings.end()) return;
    flatValid_ = false;
    // Destroys the node together with its whole subtree, as each node owns its children. Pointers
    // a caller still holds to any of them are dangling from here on.
    siblings.erase(it);
}

// The view's pointers are dropped before the nodes are destroyed, so none is left dangling.
// Neither OnChanging nor OnChange is called here.
void TTreeNodes::Clear() {
    view_.selection_.clear();
    view_.selected_ = nullptr;
    view_.anchor_ = nullptr;
    if (view_.HandleAllocated() && updating_ == 0) view_.SendClassMessage(TVM_DELETEITEM, 0, 0);
    else if (updating_ > 0) view_.dirty_ = true;
    roots_.clear();
    flat_.clear();
    // The empty list is already the right flattening of an empty tree, so no rebuild is needed.
    flatValid_ = true;
}

// Calls nest. Only the outermost one resets the dirty mark, so an inner pair cannot lose a change
// noted earlier.
void TTreeNodes::BeginUpdate() {
    if (updating_++ == 0) view_.dirty_ = false;
}

// A call without a matching BeginUpdate is ignored, which keeps the count from going negative. The
// rebuild happens only when the count returns to zero and something changed.
void TTreeNodes::EndUpdate() {
    if (updating_ == 0) return;
    if (--updating_ == 0 && view_.dirty_) view_.ShowAll();
}

// ---------------------------------------------------------------- view

TTreeView::TTreeView(TComponent* owner) : TStandardControl(owner), items_(std::make_unique<TTreeNodes>(*this)) {
    SetBounds(0, 0, 150, 200);
    HandleMessage(CN_NOTIFY, [this](TMessage& m, const TMessageHandler& inherited) {
        Notified(m);
        inherited(m);
    });
}

TTreeView::~TTreeView() {
    // The nodes go before the window: no node is shown or deselected while
    // the control is half gone.
    selection_.clear();
    selected_ = nullptr;
    anchor_ = nullptr;
    // With the count above zero, the Show methods would only set the dirty mark instead of sending
    // messages.
    items_->updating_ = 1;
    items_->roots_.clear();
}

// The display options are read here, when the window's parameters are built. Multiple selection is
// not among them: ShowAll and SetMultiSelect send it as an extended style.
void TTreeView::CreateParams(TCreateParams& params) {
    TStandardControl::CreateParams(params);
    params.WinClassName = "SysTreeView32";
    params.ExStyle |= WS_EX_CLIENTEDGE;
    if (ShowButtons) params.Style |= TVS_HASBUTTONS;
    if (ShowLines) params.Style |= TVS_HASLINES;
    if (ShowRoot) params.Style |= TVS_LINESATROOT;
    if (!HideSelection) params.Style |= TVS_SHOWSELALWAYS;
    if (RowSelect) params.Style |= TVS_FULLROWSELECT;
}

// Nodes, expansion and selection set before the window existed live only in the model, as the Show
// methods return without a handle. This brings the new window up to date.
void TTreeView::CreateWnd() {
    TStandardControl::CreateWnd();
    ShowAll();
}

// Rebuilds the window's whole content from the model: handle 0 deletes every item, then the
// subtrees go in, then the selection, which can only name items already inserted. Redrawing is off
// meanwhile, so the steps are not painted one by one.
void TTreeView::ShowAll() {
    dirty_ = false;
    if (!HandleAllocated()) return;
    SendClassMessage(TVM_SETREDRAW, 0);
    SendClassMessage(TVM_SETEXTENDEDSTYLE, 0, multiSelect_ ? TVS_EX_MULTISELECT : 0);
    SendClassMessage(TVM_DELETEITEM, 0, 0);
    for (auto& root : items_->roots_) ShowSubtree(root.get());
    ShowSelection();
    SendClassMessage(TVM_SETREDRAW, 1);
}

// Inserts the parent before its children, since they name it by handle, and expands it only after
// they are in. Index -1 appends, which keeps the order because siblings are visited first to last.
void TTreeView::ShowSubtree(TTreeNode* node) {
    TTVInsertStruct insert;
    insert.Parent = node->parent_ ? node->parent_->Handle() : 0;
    insert.Index = -1;
    insert.Item.Mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.Item.Handle = node->Handle();
    insert.Item.Text = node->text_.c_str();
    insert.Item.Image = node->imageIndex_;
    insert.Item.SelectedImage = node->selectedIndex_;
    SendClassMessage(TVM_INSERTITEMW, 0, reinterpret_cast<intptr_t>(&insert));
    for (auto& child : node->children_) ShowSubtree(child.get());
    if (node->expanded_) SendClassMessage(TVM_EXPAND, TVE_EXPAND, node->Handle());
}

void TTreeView::ShowNode(TTreeNode* node) {
    if (!HandleAllocated()) return;
    if (items_->updating_ > 0) {
        dirty_ = true;
        return;
    }
    // A new node is inserted; a known one has its texts set (the window
    // ignores the insert of a node it has and the set of one it has not).
    TTVInsertStruct insert;
    insert.Parent = node->parent_ ? node->parent_->Handle() : 0;
    insert.Index = node->Index();
    insert.Item.Mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.Item.Handle = node->Handle();
    insert.Item.Text = node->text_.c_str();
    insert.Item.Image = node->imageIndex_;
    insert.Item.SelectedImage = node->selectedIndex_;
    if (!SendClassMessage(TVM_SETITEMW, 0, reinterpret_cast<intptr_t>(&insert.Item)))
        SendClassMessage(TVM_INSERTITEMW, 0, reinterpret_cast<intptr_t>(&insert));
}

// Sends the state the node already holds, so expanded_ must be set before the call.
void TTreeView::ShowExpanded(TTreeNode* node) {
    if (!HandleAllocated()) return;
    if (items_->updating_ > 0) {
        dirty_ = true;
        return;
    }
    SendClassMessage(TVM_EXPAND, node->expanded_ ? TVE_EXPAND : TVE_COLLAPSE, node->Handle());
}

void TTreeView::ShowSelection() {
    if (!HandleAllocated()) return;
    if (items_->updating_ > 0) {
        dirty_ = true;
        return;
    }
    // The message carries a pointer into this local array, so it has to be handled before the
    // function returns.
    std::vector<intptr_t> handles;
    for (TTreeNode* node : selection_) handles.push_back(node->Handle());
    TTVSelection selection;
    selection.Items = handles.data();
    selection.Count = static_cast<int>(handles.size());
    selection.Focused = selected_ ? selected_->Handle() : 0;
    SendClassMessage(TVM_SETSELECTION, 0, reinterpret_cast<intptr_t>(&selection));
}

// Cleans up the view's pointers and the window before a subtree is destroyed. If the focused node
// goes, focus falls to the last node still selected, or to none; an anchor that goes follows the
// focus, which is why it is handled second. No selection event is raised here.
void TTreeView::NodeDeleting(TTreeNode* node) {
    // The node and everything below it leave the selection.
    std::unordered_set<TTreeNode*> going;
    std::vector<TTreeNode*> stack{node};
    while (!stack.empty()) {
        TTreeNode* n = stack.back();
        stack.pop_back();
        going.insert(n);
        for (auto& child : n->children_) stack.push_back(child.get());
    }
    selection_.erase(std::remove_if(selection_.begin(), selection_.end(), [&](TTreeNode* n) { return going.count(n); }),
                     selection_.end());
    if (going.count(selected_)) selected_ = selection_.empty() ? nullptr : selection_.back();
    if (going.count(anchor_)) anchor_ = selected_;
    if (HandleAllocated()) {
        if (items_->updating_ > 0) dirty_ = true;
        else SendClassMessage(TVM_DELETEITEM, 0, node->Handle());
    }
}

TTreeNode* TTreeView::Selections(int index) const {
    if (index < 0 || index >= SelectionCount()) IndexError(index);
    return selection_[static_cast<size_t>(index)];
}

void TTreeView::SetMultiSelect(bool multiSelect) {
    if (multiSelect == multiSelect_) return;
    multiSelect_ = multiSelect;
    // Going back to single selection keeps only the focused node; with none focused, the selection
    // becomes empty. This does not go through ChangeSelection, so OnChanging is not asked.
    if (!multiSelect_ && selection_.size() > 1) {
        for (TTreeNode* n : selection_) n->selected_ = false;
        selection_.clear();
        if (selected_) {
            selected_->selected_ = true;
            selection_.push_back(selected_);
        }
    }
    if (HandleAllocated()) {
        SendClassMessage(TVM_SETEXTENDEDSTYLE, 0, multiSelect_ ? TVS_EX_MULTISELECT : 0);
        ShowSelection();
    }
}

// Normalises the request, lets OnChanging refuse it, then commits list, flags and focus together.
// Returns false only on refusal; an unchanged selection also gives true, so callers compare before
// and after to decide on OnChange. showInWindow is false when the window itself asked.
bool TTreeView::ChangeSelection(const std::vector<TTreeNode*>& asked, TTreeNode* focused, bool showInWindow) {
    std::vector<TTreeNode*> nodes = asked;
    // Single selection reduces the request to one node: the focused one if it was asked for, else
    // the last asked.
    if (!multiSelect_) {
        nodes.clear();
        if (focused && std::find(asked.begin(), asked.end(), focused) != asked.end()) nodes.push_back(focused);
        else if (!asked.empty()) nodes.push_back(asked.back());
    }
    std::unordered_set<TTreeNode*> wanted(nodes.begin(), nodes.end());
    // Nodes still selected keep their places; new ones follow in the order
    // of the tree, the node gone to last.
    std::vector<TTreeNode*> order;
    std::unordered_set<TTreeNode*> had;
    for (TTreeNode* n : selection_) {
        if (wanted.count(n)) {
            order.push_back(n);
            had.insert(n);
        }
    }
    std::vector<TTreeNode*> added;
    for (TTreeNode* n : nodes)
        if (!had.count(n) && n != focused) added.push_back(n);
    // Example: with A, C selected and E, D, C, A, F asked, F focused, the kept part is A, C; E and
    // D are sorted to D, E, and F goes last, giving A, C, D, E, F.
    if (added.size() > 1) {
        std::unordered_map<const TTreeNode*, size_t> place;
        const auto& flat = items_->Flat();
        for (size_t i = 0; i < flat.size(); ++i) place[flat[i]] = i;
        std::sort(added.begin(), added.end(), [&](TTreeNode* a, TTreeNode* b) { return place[a] < place[b]; });
    }
    // Sorting has put duplicates side by side, which is what unique needs to drop them.
    added.erase(std::unique(added.begin(), added.end()), added.end());
    order.insert(order.end(), added.begin(), added.end());
    if (focused && wanted.count(focused) && !had.count(focused)) order.push_back(focused);

    TTreeNode* newSelected = focused;
    // A focused node outside the selection, such as one just toggled off with Ctrl, gives way to
    // the last selected node.
    if (!multiSelect_ || (focused && !wanted.count(focused))) newSelected = order.empty() ? nullptr : order.back();
    if (order == selection_ && newSelected == selected_) return true;

    if (OnChanging) {
        bool allow = true;
        OnChanging(this, newSelected, allow);
        if (!allow) {
            // Sends the old selection again, so that the window agrees with the model after a
            // refusal.
            if (showInWindow) ShowSelection();
            return false;
        }
    }
    // Old flags are cleared before the new ones are set; in the other order, nodes kept in both
    // lists would end up unselected.
    for (TTreeNode* n : selection_) n->selected_ = false;
    selection_ = std::move(order);
    for (TTreeNode* n : selection_) n->selected_ = true;
    selected_ = newSelected;
    if (showInWindow) ShowSelection();
    return true;
}

bool TTreeView::SetSelected(TTreeNode* node) {
    std::vector<TTreeNode*> nodes;
    if (node) nodes.push_back(node);
    // Compared beforehand, because ChangeSelection replaces the state and returns true for no
    // change as well.
    const bool same = selection_ == nodes && selected_ == node;
    if (!ChangeSelection(nodes, node, true)) return false;
    if (node) anchor_ = node;
    if (!same && OnChange) OnChange(this, selected_);
    return true;
}

bool TTreeView::ClearSelection() { return SetSelected(nullptr); }

// Applies a click with its modifier keys and returns whether the selection changed; a refusal
// gives false. Ctrl toggles the node, Shift takes the range from the anchor, and both together add
// the range to what is selected.
bool TTreeView::Select(TTreeNode* node, TShiftState shift) {
    if (!node) return ClearSelection();
    if (!multiSelect_ || !(shift & (ssCtrl | ssShift))) {
        const bool same = selection_.size() == 1 && selection_[0] == node && selected_ == node;
        return SetSelected(node) && !same;
    }
    std::vector<TTreeNode*> nodes;
    if (shift & ssCtrl) nodes = selection_;
    if (shift & ssShift) {
        TTreeNode* from = anchor_ ? anchor_ : node;
        int a = from->AbsoluteIndex(), b = node->AbsoluteIndex();
        // The range works in both directions: anchor at 5 and node at 2 covers 2 to 5. The anchor
        // stays put, so another Shift selection starts from the same node.
        if (a > b) std::swap(a, b);
        for (int i = a; i <= b; ++i) {
            TTreeNode* n = items_->Item(i);
            // The flat list includes nodes hidden under collapsed parents; these are left out of
            // the range.
            if (AllParentsExpanded(n) && std::find(nodes.begin(), nodes.end(), n) == nodes.end()) nodes.push_back(n);
        }
    } else {
        const auto it = std::find(nodes.begin(), nodes.end(), node);
        if (it != nodes.end()) nodes.erase(it);
        else nodes.push_back(node);
        anchor_ = node;
    }
    const auto before = selection_;
    const TTreeNode* beforeSelected = selected_;
    if (!ChangeSelection(nodes, node, true)) return false;
    const bool changed = before != selection_ || beforeSelected != selected_;
    if (changed && OnChange) OnChange(this, selected_);
    return changed;
}

// The update pair replaces one message per node with a single rebuild. OnExpanded still runs for
// each node that was closed.
void TTreeView::FullExpand() {
    items_->BeginUpdate();
    for (auto& root : items_->roots_) root->Expand(true);
    items_->EndUpdate();
}

void TTreeView::FullCollapse() {
    items_->BeginUpdate();
    for (auto& root : items_->roots_) root->Collapse(true);
    items_->EndUpdate();
}

// Without a handler or a node, the default-constructed colours are returned.
TTreeDrawColors TTreeView::ItemColors(TTreeNode* node, TCustomDrawState state) {
    TTreeDrawColors colors;
    if (OnCustomDrawItem && node) {
        bool defaultDraw = true;
        OnCustomDrawItem(this, node, state, colors, defaultDraw);
    }
    return colors;
}

// Handles reported by the window are read back as node pointers, so an item's handle must be its
// node's address.
void TTreeView::Notified(TMessage& message) {
    auto* header = reinterpret_cast<TNMHdr*>(message.LParam);
    if (!header) return;
    switch (header->Code) {
        case TVN_SELCHANGINGW: {
            auto* info = reinterpret_cast<TNMTreeSelection*>(header);
            std::vector<TTreeNode*> nodes;
            for (int i = 0; i < info->Count; ++i) nodes.push_back(reinterpret_cast<TTreeNode*>(info->Items[i]));
            auto* focused = reinterpret_cast<TTreeNode*>(info->Focused);
            const auto before = selection_;
            const TTreeNode* beforeSelected = selected_;
            // The window is making this change itself, so it is not sent the selection back.
            // Result 1 tells it to refuse the change, 0 to go ahead.
            if (!ChangeSelection(nodes, focused, false)) {
                message.Result = 1;
                return;
            }
            if (focused && (nodes.size() <= 1 || !(std::find(nodes.begin(), nodes.end(), focused) == nodes.end())))
                anchor_ = focused;
            // Only noted here; OnChange waits for TVN_SELCHANGEDW, when the window has finished.
            // The old value is kept in the test so that a second, unchanged notification does not
            // cancel a pending one.
            pendingChange_ = pendingChange_ || before != selection_ || beforeSelected != selected_;
            message.Result = 0;
            return;
        }
        case TVN_SELCHANGEDW:
            if (pendingChange_) {
                // Cleared before the call, so a handler that causes another notification does not
                // see the old mark.
                pendingChange_ = false;
                if (OnChange) OnChange(this, selected_);
            }
            return;
        case TVN_ITEMEXPANDEDW: {
            auto* info = reinterpret_cast<TNMTreeView*>(header);
            auto* node = reinterpret_cast<TTreeNode*>(info->Handle);
            if (!node) return;
            const bool expanded = info->Action == TVE_EXPAND;
            // Equal flags mean the program made the change through Expand or Collapse, which raise
            // the event themselves.
            if (node->expanded_ == expanded) return;
            node->expanded_ = expanded;
            if (expanded && OnExpanded) OnExpanded(this, node);
            if (!expanded && OnCollapsed) OnCollapsed(this, node);
            return;
        }
        case NM_CUSTOMDRAW: {
            auto* info = reinterpret_cast<TNMTVCustomDraw*>(header);
            const TTreeDrawColors colors = ItemColors(reinterpret_cast<TTreeNode*>(info->Handle), info->State);
            info->TextColor = colors.TextColor;
            info->BackColor = colors.BackColor;
            return;
        }
        case NM_DBLCLK:
            if (OnDblClick) OnDblClick(this);
            return;
        default:
            return;
    }
}
