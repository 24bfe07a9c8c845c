// While an item view hands an editor's value to its control (a
// TQtCommitScope lives), no modal loop may run: Qt would close and delete
// the editor under the commit that still uses it. A message box that asks
// nothing then waits until the commit is over and Qt's loop runs again
// (the editor has closed by then), and answers OK at once.
#pragma once

inline int& QtCommitDepth() {
    static int depth = 0;
    return depth;
}

class TQtCommitScope {
public:
    TQtCommitScope() { ++QtCommitDepth(); }
    ~TQtCommitScope() { --QtCommitDepth(); }
    TQtCommitScope(const TQtCommitScope&) = delete;
    TQtCommitScope& operator=(const TQtCommitScope&) = delete;
};
