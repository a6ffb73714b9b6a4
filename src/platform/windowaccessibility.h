// How screen readers see the program's windows. A plain widget that is a window of its own reads
// to them as a "filler", not a window, and is not announced; a dialog or main window is.
#pragma once

class QWidget;

namespace platform
{

// `window`, a top-level widget that is neither a dialog nor a main window, is announced as a
// window named by its title.
void AnnounceAsWindow(QWidget* window);

} // namespace platform
