#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "client/core/PresenceReply.h"
#include "common/MessageText.h"

// Who is online as the server's changes tell it: the version this client holds, and the rows
// in log-on order with the port each one's hub listens on. A change applies to the rows kept;
// only a whole list replaces them.
class OnlineRoster {
  public:
    // Applies a "Changes:" answer (its payload: the length, FieldSep, the rest); false, and
    // nothing changed, when it cannot be read.
    bool Apply(std::string_view payload);
    // The version held; empty before the first answer and after Forget.
    const MessageText& Version() const { return version_; }
    // The rows as the grid shows them, the ports alongside.
    PresenceReply::OnlineList List() const;
    // The port where `name`'s hub listens, as told from `address`; 0 when none was told. No
    // name (a peer that proved none) finds the one user at the address, if only one is there.
    std::uint16_t PortOf(std::string_view name, std::string_view address) const;
    // The next answer is to be a whole list (a server that no longer knows this version).
    void Forget() { version_.clear(); }

  private:
    struct Row {
        std::vector<MessageText> Fields;  // address, name, sex, remark
        std::uint16_t Port = 0;
    };
    void Put(Row row);

    MessageText version_;
    bool newMsg_ = false;
    std::vector<Row> rows_;
};
