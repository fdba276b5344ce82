#include "about/frmabout.h"

frmAbout::frmAbout(QWidget* owner) : QDialog(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("About Vexlorin"));
}

QIcon frmAbout::icon()
{
    return {};
}
