#pragma once
// Where the program's own files live on this machine. Every place comes from HOME,
// XDG_DATA_HOME and TMPDIR; no other environment variable changes them.
#include <string>
#include <vector>

namespace qz {

// The user's home directory with a trailing "/" (HOME, else the password database).
std::string homeDirectory();

// $XDG_DATA_HOME, else ~/.local/share; with a trailing "/".
std::string dataHomeDirectory();

// ${TMPDIR:-/tmp}/Pirnex-<uid>/ : the per-user folder of the fallbacks.
std::string userTemporaryFolder();

// Points the environment variable `name` at `standIn` for the libraries of this process that
// write below it on their own (the browser engine's certificate database below HOME, the
// default folders of its profiles below XDG_DATA_HOME, ...), while the places above keep
// reading the user's own value: as long as the variable still holds `standIn`, they see the
// value it had before. A variable set to anything else later is read as it is. Call before
// any other thread starts.
void lendPlaceVariable(const char* name, const std::string& standIn);
// The process's environment ("NAME=value" each) with every lent variable that still holds its
// stand-in given back the user's value (left out when the user had none): for programs
// started for the user, such as a file manager or a web browser.
std::vector<std::string> userEnvironment();

}  // namespace qz
