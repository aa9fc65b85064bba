// The application title both programs give the desktop: "Tarnwick".
#pragma once

namespace tw::desktop {

// Names the application "Tarnwick" (call after creating the QApplication). Window and dialog
// titles stay exactly as the windows set them.
void SetApplicationTitle();

}  // namespace tw::desktop
