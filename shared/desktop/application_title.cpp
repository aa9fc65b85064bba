#include "shared/desktop/application_title.h"

#include <QApplication>

namespace tw::desktop {

void SetApplicationTitle() {
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    // No display name: on X11 Qt appends it to every window title ("Process — Tarnwick"), and the
    // windows' and dialogs' captions are to read exactly as they are.
}

}  // namespace tw::desktop
