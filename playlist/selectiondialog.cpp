#include "playlist/selectiondialog.h"

#include "platform/mediaplayer.h"
#include "platform/twips.h"
#include "playlist/playlist.h"

#include <QPushButton>

SelectionDialog::SelectionDialog(QWidget* owner, MediaPlayer* player)
    : QDialog(owner), FileList(new Playlist(this)), OKButton(new QPushButton(tr("OK"), this)),
      m_player(player)
{
    setObjectName(QStringLiteral("SelectionDialog"));
    setWindowTitle(tr("Select Files to be played"));
    twips::setGeometry(OKButton, 2880, 240, 1215, 375);
    twips::setGeometry(FileList, 4320, 600, 6015, 5520);
    connect(OKButton, &QPushButton::clicked, this, &SelectionDialog::OKButtonClick);
}

SelectionDialog::~SelectionDialog() = default;

void SelectionDialog::OKButtonClick()
{
    hide();
    const int k = FileList->currentIndex();
    if (k >= 0)
        m_player->setMediaPath(FileList->itemText(k));
}
