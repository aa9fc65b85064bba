// Where a module's help page is: beside the program in the build folder, or in the installed data
// folder (PREFIX/share/tarnwick beside PREFIX/bin) once the programs are installed.
#pragma once

#include <QString>

namespace tw::desktop {

// The path of the help page `fileName` for the program in `programDir`: the copy beside the program
// when there is one, else the installed one; the path beside the program when neither exists (the
// caller's message then names where it looked first).
QString HelpPagePath(const QString& programDir, const QString& fileName);

}  // namespace tw::desktop
