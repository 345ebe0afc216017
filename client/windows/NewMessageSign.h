#pragma once

#include <QPixmap>

// The 15 x 15 sign on the status line that tells of unread messages: a closed envelope.
QPixmap NewMessageSign();
