#pragma once

#include <QIcon>

// The program's icon for its windows (title bar, task bar, Alt+Tab): the
// renders of packaging/vexlorin.svg at 16, 24, 32, 48, 64, 128 and 256
// pixels, the same files the icon theme installs. The About box's own
// picture is a separate 16-colour drawing (frmAbout::icon()).
QIcon programIcon();
