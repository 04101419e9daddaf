#pragma once
// A capture makes the folders of its files as they are stored; a file that then fails to be
// written (a full disk, a name the file system refuses) leaves its folder empty, and an empty
// folder in a copy only misleads. Everything below a capture folder was made by that capture.
#include <cstddef>
#include <string>

namespace qz {

// Removes every empty folder below `folder` (not `folder` itself), deepest first, so that a
// folder holding only empty folders goes too. Symbolic links are neither followed nor removed.
// Returns how many folders were removed.
std::size_t removeEmptyFoldersBelow(const std::string& folder);

}  // namespace qz
