#pragma once

#include <cstdint>

#include "common/MessageText.h"
#include "common/Timings.h"

// One registered user. Name, Password, Sex, Memo and MsgBoard are kept in the user file;
// the rest lives only while the server runs.
struct TUser {
    static constexpr std::int32_t FreshTimeToLive = Timings::FreshTicks;

    MessageText Name;
    MessageText Password;  // a salted digest, never the clear password
    MessageText Sex;
    MessageText Memo;
    MessageText MsgBoard;
    MessageText IP;             // address of the last log-on; empty while offline
    bool MsgRead = false;       // the board was fetched after the last message was added
    std::uint16_t HubPort = 0;  // where this session's hub listens, as it told; 0 untold
    std::int32_t TimeToLive = FreshTimeToLive;  // ExpireTick ticks left while online
};
