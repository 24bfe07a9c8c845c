// The tree view on the platform's common control (window class
// "SysTreeView32"). The control keeps the nodes, their expanded state and
// the selection itself and shows them in its window, so everything works
// without a window too (the headless plugin, code that fills a tree before
// it is shown).
//
// Nodes are kept in a tree of their own; Items(i) counts them in absolute
// order (a node, then its children, depth first). With MultiSelect, the
// selection list keeps the order in which the nodes were selected, which
// the window cannot tell; Selected is the node the user went to last.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/colour.h"
#include "platform/errors.h"
#include "platform/ui/ctrl_messages.h"
#include "platform/ui/stdctrls.h"

class TTreeView;
class TTreeNodes;

// An index or node that is not in the tree.
class ETreeViewError : public Exception {
    using Exception::Exception;
};

class TTreeNode {
public:
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;
    ~TTreeNode();

    const std::u16string& Text() const { return text_; }
    void SetText(const std::u16string& text);
    // What the application hangs on the node; the node does not own it.
    void* Data = nullptr;
    template <typename T>
    T* DataAs() const { return static_cast<T*>(Data); }

    // Indexes into an image list: kept and readable; the window may show
    // them as small icons.
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    int SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int index);

    TTreeNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(children_.size()); }
    bool HasChildren() const { return !children_.empty(); }
    // The index'th child (ETreeViewError out of range).
    TTreeNode* Item(int index) const;
    TTreeNode* GetFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    TTreeNode* GetLastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetPrevSibling() const;
    // The next node in absolute order (nullptr after the last).
    TTreeNode* GetNext() const;
    // The place among the parent's children (roots: among the roots).
    int Index() const;
    // The place in absolute order.
    int AbsoluteIndex() const;
    // 0 for a root node.
    int Level() const;
    bool IsFirstNode() const { return !parent_ && Index() == 0; }

    bool Expanded() const { return expanded_; }
    void SetExpanded(bool expanded);
    // With recursive, every node below too.
    void Expand(bool recursive);
    void Collapse(bool recursive);
    // Expands the parents so that the node shows.
    void MakeVisible();

    // In the selection (with MultiSelect: one of the selected nodes).
    bool Selected() const { return selected_; }
    // Selects the node (true: alone, or with MultiSelect in addition) or
    // takes it out of the selection (false): OnChanging may refuse it.
    void SetSelected(bool selected);
    // Removes the node and its children from the tree.
    void Delete();
    void DeleteChildren();

    TTreeNodes& Owner() const { return owner_; }
    TTreeView& TreeView() const;
    intptr_t Handle() const { return reinterpret_cast<intptr_t>(this); }

private:
    friend class TTreeNodes;
    friend class TTreeView;
    TTreeNode(TTreeNodes& owner, TTreeNode* parent) : owner_(owner), parent_(parent) {}
    TTreeNodes& owner_;
    TTreeNode* parent_;
    std::vector<std::unique_ptr<TTreeNode>> children_;
    std::u16string text_;
    int imageIndex_ = -1;
    int selectedIndex_ = -1;
    bool expanded_ = false;
    bool selected_ = false;
};

class TTreeNodes {
public:
    explicit TTreeNodes(TTreeView& view) : view_(view) {}
    ~TTreeNodes();
    TTreeNodes(const TTreeNodes&) = delete;
    TTreeNodes& operator=(const TTreeNodes&) = delete;

    // Every node.
    int Count() const;
    // The node at an absolute index (ETreeViewError out of range).
    TTreeNode* Item(int index) const;
    TTreeNode* operator[](int index) const { return Item(index); }
    TTreeNode* GetFirstNode() const { return roots_.empty() ? nullptr : roots_.front().get(); }
    int RootCount() const { return static_cast<int>(roots_.size()); }
    TTreeNode* Root(int index) const;

    // A node after the last of the sibling's siblings (sibling nullptr: a
    // new root node).
    TTreeNode* Add(TTreeNode* sibling, const std::u16string& text);
    TTreeNode* AddObject(TTreeNode* sibling, const std::u16string& text, void* data);
    // A node after the parent's last child (parent nullptr: a root node).
    TTreeNode* AddChild(TTreeNode* parent, const std::u16string& text);
    TTreeNode* AddChildObject(TTreeNode* parent, const std::u16string& text, void* data);
    // A node before the given one, among its siblings.
    TTreeNode* Insert(TTreeNode* sibling, const std::u16string& text);
    void Delete(TTreeNode* node);
    void Clear();
    // Changes between the two are shown once, at the end (they nest).
    void BeginUpdate();
    void EndUpdate();
    TTreeView& Owner() const { return view_; }

private:
    friend class TTreeNode;
    friend class TTreeView;
    TTreeNode* InsertNode(TTreeNode* parent, int index, const std::u16string& text, void* data);
    std::vector<std::unique_ptr<TTreeNode>>& Siblings(TTreeNode* parent);
    // The absolute order, made again after a change.
    const std::vector<TTreeNode*>& Flat() const;
    TTreeView& view_;
    std::vector<std::unique_ptr<TTreeNode>> roots_;
    mutable std::vector<TTreeNode*> flat_;
    mutable bool flatValid_ = true;
    int updating_ = 0;
};

// The state of a node being drawn.
using TCustomDrawState = uint32_t;
constexpr TCustomDrawState cdsSelected = 0x1, cdsFocused = 0x10;

// The colours a node's text and row are drawn in: clDefault leaves the
// window's own.
constexpr TColor clTreeDefault = -1;
struct TTreeDrawColors {
    TColor TextColor = clTreeDefault;
    TColor BackColor = clTreeDefault;
};

using TTVChangingEvent = std::function<void(TComponent* sender, TTreeNode* node, bool& allowChange)>;
using TTVChangedEvent = std::function<void(TComponent* sender, TTreeNode* node)>;
using TTVExpandedEvent = std::function<void(TComponent* sender, TTreeNode* node)>;
using TTVCustomDrawItemEvent = std::function<void(TTreeView* sender, TTreeNode* node, TCustomDrawState state,
                                                  TTreeDrawColors& colors, bool& defaultDraw)>;

class TTreeView : public TStandardControl {
public:
    explicit TTreeView(TComponent* owner);
    ~TTreeView() override;

    TTreeNodes& Items() { return *items_; }
    const TTreeNodes& Items() const { return *items_; }

    // The node the user went to last (without MultiSelect: the selected
    // node), or nullptr.
    TTreeNode* Selected() const { return selected_; }
    // Selects the node alone (nullptr: nothing); OnChanging may refuse it.
    // True when the selection is as asked.
    bool SetSelected(TTreeNode* node);
    // Selects as a click with these keys does: none selects the node alone,
    // ssCtrl (with MultiSelect) adds it to the selection or takes it out,
    // ssShift selects the nodes from the last one gone to down or up to it.
    // OnChanging may refuse it; true when the selection changed.
    bool Select(TTreeNode* node, TShiftState shift = 0);
    bool ClearSelection();

    // Several selected nodes; changing it drops all but Selected.
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool multiSelect);
    // The selected nodes in the order they were selected.
    int SelectionCount() const { return static_cast<int>(selection_.size()); }
    TTreeNode* Selections(int index) const;

    void FullExpand();
    void FullCollapse();

    // Options, taken when the window is made.
    bool ShowLines = true;
    bool ShowRoot = true;
    bool ShowButtons = true;
    bool RowSelect = false;
    bool HideSelection = false;
    bool ReadOnly = true;

    // The colours a node is drawn in, as OnCustomDrawItem decides them.
    TTreeDrawColors ItemColors(TTreeNode* node, TCustomDrawState state);

    // Before the selection changes (the node about to be gone to): false
    // refuses it, and the old selection stays.
    TTVChangingEvent OnChanging;
    // After the selection changed.
    TTVChangedEvent OnChange;
    TTVExpandedEvent OnExpanded;
    TTVExpandedEvent OnCollapsed;
    TTVCustomDrawItemEvent OnCustomDrawItem;
    TNotifyEvent OnDblClick;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;

private:
    friend class TTreeNode;
    friend class TTreeNodes;
    // Makes the selection the given set with focused as Selected, keeping
    // the order: nodes still selected stay where they were, new ones follow
    // in absolute order with focused last. Asks OnChanging first (unless
    // nothing changes); false when refused.
    bool ChangeSelection(const std::vector<TTreeNode*>& nodes, TTreeNode* focused, bool showInWindow);
    void NodeDeleting(TTreeNode* node);
    void ShowNode(TTreeNode* node);
    void ShowSubtree(TTreeNode* node);
    void ShowSelection();
    void ShowExpanded(TTreeNode* node);
    // Shows every node again (after an update, in a new window).
    void ShowAll();
    void Notified(TMessage& message);
    std::unique_ptr<TTreeNodes> items_;
    std::vector<TTreeNode*> selection_;
    TTreeNode* selected_ = nullptr;
    TTreeNode* anchor_ = nullptr;
    bool multiSelect_ = false;
    // A change was made during an update, or the window agreed to a
    // selection whose OnChange is still due.
    bool dirty_ = false;
    bool pendingChange_ = false;
};
