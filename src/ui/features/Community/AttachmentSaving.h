#pragma once

#include "services/Cloud/CommunityAttachment.h"

#include <QString>

#include <functional>

class QWidget;

namespace zd {
class CloudAccount;
}

namespace zd::ui::community {

// Saving one attachment where the user chooses, for every view that shows attachments (the lists
// under news posts, the bubbles of the chat): the save dialog (through FileChooser::shared())
// offers the name's last component; once a place is chosen `started` runs and the file is
// downloaded and written whole or not at all; `finished` gets the failure's text, empty on
// success. A cancelled dialog calls neither. Neither runs once `host` has gone.
void saveAttachment(QWidget& host, CloudAccount& account, const CommunityAttachment& file,
                    std::function<void()> started, std::function<void(const QString& failure)> finished);

} // namespace zd::ui::community
