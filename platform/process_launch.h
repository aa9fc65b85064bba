// Starting another program (a file viewer) directly, without a shell: the arguments reach it as
// they are, one by one. The program runs on its own; it is not waited for and inherits none of
// our open files.
#pragma once

#include <string>
#include <vector>

namespace tw::platform {

// The full path of a program: `name` itself when it holds a "/", else the first executable
// `name` in the folders of PATH; empty when there is none.
std::string FindProgram(const std::string& name);

// Starts argv[0] (looked up as FindProgram does) with the arguments argv[1..]. False, with the
// system's reason in `error`, when it could not be started.
bool StartDetached(const std::vector<std::string>& argv, std::string* error);

}  // namespace tw::platform
