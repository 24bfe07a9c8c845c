// One compilation of one source: its parse tree, the scopes opened while it
// was parsed, and its constant pool. The unit owns all of them; nodes live
// in an arena of the unit (a large source makes a million of them) and go
// with it, or a few hundred statements at a time once their code is emitted
// (AddItem, TopItemsEmitted). The arena's blocks are of one size: blocks
// that doubled would leave up to half the last one unused, and could not go
// with the statements in them.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "ascompiler/containers.h"
#include "ascompiler/parse_tree.h"

class TFlashActionScript;
class TFlashButton;
class TFlashPlaceObject;
class TCondActionsHost;

// Nodes that own nothing (numbers, names and pointers to other nodes only):
// their destructors do nothing, so the unit does not note them to destroy
// them, and they go with their arena block. A long script is mostly such
// nodes. A node given a member that owns memory leaves this list.
template <class T, class... Kinds>
inline constexpr bool kOneOf = (std::is_same_v<T, Kinds> || ...);
template <class T>
inline constexpr bool kPlainNode =
    kOneOf<T, TNumberNode, TStrNode, TLvalueNode, TAssignNode, TBinOpNode, TUnOpNode, TIfStmtNode, TNullStmtNode,
           TPairNode, TSourcePosNode, TFuncCallNode, TReturnStmtNode>;

class TCompileUnit {
public:
    TCompileUnit() = default;
    ~TCompileUnit();
    TCompileUnit(const TCompileUnit&) = delete;
    TCompileUnit& operator=(const TCompileUnit&) = delete;

    template <class T, class... Args>
    T* NewNode(Args&&... args) {
        static_assert(sizeof(T) <= kArenaBlock && alignof(T) <= alignof(std::max_align_t));
        void* memory = Allocate(sizeof(T), alignof(T));
        T* node = new (memory) T(std::forward<Args>(args)...);
        if constexpr (kPlainNode<T>) return node;
        Nodes.push_back(node);
        if constexpr (std::is_same_v<T, TProgramNode>) {
            // The source's own program is the first node of a unit; the
            // handlers' programs come inside its statements.
            if (Nodes.size() == 1) outer_ = node;
        }
        return node;
    }

    // A program's statement, as the parser takes it. Every so many of the
    // outermost program's statements the nodes made so far are noted, so
    // that they can go once the code of those statements is emitted.
    void AddItem(TProgramNode* program, TParseTreeNode* item);
    // After the code of the outermost program's first count statements:
    // their nodes go, when a note was made there (the outermost program
    // node itself stays). Nodes made while code is emitted stay.
    void TopItemsEmitted(const TProgramNode* program, size_t count);
    // Destroys the parse tree once its code is emitted, so that the tree and
    // the tidy-up of the emitted code do not take memory at once; the unit's
    // scopes and constant pool stay.
    void ReleaseTree();

    TProgramNode* Root = nullptr;
    // The compile target: at most one is set; none for a class file.
    TFlashActionScript* TargetBuilder = nullptr;
    TFlashButton* TargetButton = nullptr;
    TFlashPlaceObject* TargetPlacement = nullptr;
    TCondActionsHost* TargetCondActions = nullptr;  // a button's records

    // Every node but the plain ones, in the arena, to be destroyed with the
    // unit (a deque: a vector's doubling would leave as much unused).
    std::deque<TParseTreeNode*> Nodes;
    // Classes whose definition this unit holds: they forget it when the
    // unit goes (an entry of the class table outlives a frame script's unit).
    std::vector<std::pair<TClassInfo*, TIdentTable*>> DefinedClasses;
    std::vector<std::unique_ptr<TIdentTable>> Tables;
    TConstantPool ConstantPool;

private:
    static constexpr size_t kArenaBlock = 64 * 1024;
    void* Allocate(size_t size, size_t alignment) {
        size_t at = (used_ + alignment - 1) & ~(alignment - 1);
        if (blocks_.empty() || at + size > kArenaBlock) {
            blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kArenaBlock));
            at = 0;
        }
        used_ = at + size;
        return blocks_.back().get() + at;
    }
    // Destroys the nodes before the absolute node number end.
    void DropNodes(size_t end);

    std::vector<std::unique_ptr<std::byte[]>> blocks_;  // freed ones are empty
    size_t used_ = 0;
    // A note of the nodes made by the outermost program's first Items
    // statements, and the block in use then.
    struct TItemsMark {
        size_t Items;
        size_t Nodes;
        size_t Block;
    };
    static constexpr size_t kItemsPerMark = 256;
    std::deque<TItemsMark> marks_;
    TProgramNode* outer_ = nullptr;
    bool outerDropped_ = false;  // taken from Nodes, not yet destroyed
    size_t droppedNodes_ = 0;
    size_t freedBlocks_ = 1;     // the first block, holding the outer program, stays
};
