// Opening a local document (the help page) with the desktop's program for its type, through
// xdg-open with the path as one argument (no shell). A desktop without a browser or without
// xdg-open gives no sign through the toolkit's own call, which only starts xdg-open: here its
// end is watched, so that the user is told when nothing opened.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tw::desktop {

// Starts xdg-open on `path`. `failed` gets a sentence saying why nothing opened: xdg-open is not
// installed, the path does not exist, or xdg-open ended with an error (no program for the type,
// no browser) within `watchMs` of its start. Later ends are not watched: a browser that xdg-open
// waits for may run for hours and end as it likes. `failed` runs from the event loop (or at once
// when xdg-open cannot be started), never after `context` is gone.
void OpenDocument(const QString& path, QObject* context, std::function<void(const QString& why)> failed,
                  int watchMs = 10000);

}  // namespace tw::desktop
