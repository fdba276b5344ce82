#include "about/programicon.h"

namespace {

// Pixels; the sizes the build renders (VEXLORIN_ICON_SIZES in CMakeLists.txt).
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

} // namespace

QIcon programIcon()
{
    // The renders are compiled into the program's static library; registering
    // them here keeps the linker from dropping them.
    static const bool registered = [] {
        Q_INIT_RESOURCE(programicon);
        return true;
    }();
    Q_UNUSED(registered);
    QIcon icon;
    for (const int size : kSizes)
        icon.addFile(QStringLiteral(":/programicon/%1.png").arg(size), QSize(size, size));
    return icon;
}
