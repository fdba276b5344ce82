#include "about/frmabout.h"

#include "about/programicon.h"
#include "controls/dialogframe.h"
#include "controls/twips.h"
#include "program/identity.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace {

// The application's title, as the build names the program.
const QString kTitle = QLatin1String(identity::kName);

// Labels the box draws in black whatever the colour scheme.
void setBlackText(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
}

} // namespace

frmAbout::frmAbout(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      cmdOK(new QPushButton(tr("OK"), this)), picIcon(new QLabel(this)),
      lblDescription(new QLabel(this)), lblTitle(new QLabel(this)), lblVersion(new QLabel(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    dialogframe::install(this, dialogframe::Buttons::Close);
    setObjectName(QStringLiteral("frmAbout"));
    setWindowIcon(programIcon());
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    picIcon->setObjectName(QStringLiteral("picIcon"));
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblVersion->setObjectName(QStringLiteral("lblVersion"));

    // Design rectangles, twips; the client area sits at a fixed place on the
    // screen, neither centred on the owner nor placed by the window manager.
    twips::placeClientArea(this, 2340, 1935, 5730, 2535);
    twips::setGeometry(picIcon, 240, 240, 540, 540);
    twips::setGeometry(cmdOK, 240, 1440, 585, 345);
    twips::setGeometry(lblTitle, 1050, 240, 4005, 315);
    twips::setGeometry(lblVersion, 1050, 780, 3885, 225);
    twips::setGeometry(lblDescription, 1050, 1125, 3885, 1170);

    picIcon->setPixmap(icon().pixmap(32, 32));
    picIcon->setAlignment(Qt::AlignCenter);
    setBlackText(lblTitle);
    setBlackText(lblDescription);
    lblDescription->setWordWrap(true);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDescription->setText(
        tr("Vexlorin is written by the Vexlorin authors. You may pass it on freely. "
           "Write to the authors at vexlorin@example.org."));

    // cmdOK is the default button (Enter) and the cancel button (Esc, see
    // keyPressEvent).
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOKClick);

    // Tab order from 0. The picture and the labels are passive and never take
    // the focus, so it starts, and stays, on cmdOK.
    setTabOrder(cmdOK, picIcon);
    setTabOrder(picIcon, lblDescription);
    setTabOrder(lblDescription, lblTitle);
    setTabOrder(lblTitle, lblVersion);
    cmdOK->setFocus();

    FormLoad();
}

QIcon frmAbout::icon()
{
    // The resource lives in the program's static library; registering it here
    // keeps the linker from dropping it.
    static const bool registered = [] {
        Q_INIT_RESOURCE(about);
        return true;
    }();
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/about/vexlorin.xpm"));
}

void frmAbout::FormLoad()
{
    setWindowTitle(tr("About %1").arg(kTitle));
    lblVersion->setText(tr("Version %1.%2.%3")
                            .arg(identity::kVersionMajor)
                            .arg(identity::kVersionMinor)
                            .arg(identity::kVersionRevision));
    lblTitle->setText(kTitle);
}

void frmAbout::cmdOKClick()
{
    close();
}

void frmAbout::keyPressEvent(QKeyEvent* event)
{
    // Esc presses cmdOK, as Enter does, rather than rejecting the dialog.
    if (event->matches(QKeySequence::Cancel)) {
        cmdOK->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
