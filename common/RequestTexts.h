#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/MessageText.h"

// The requests on port 6666: the prefixes the server recognises and the client sends, and the
// builders of the client's requests, so both programs and the tests speak one set of bytes.
namespace RequestTexts {

inline constexpr std::string_view GetTime = "GetTime:";
inline constexpr std::string_view Register = "Register:";
inline constexpr std::string_view RegModify = "RegModify:";
inline constexpr std::string_view GetOnline = "GetOnline:";
inline constexpr std::string_view GetUsers = "GetUsers:";
inline constexpr std::string_view Login = "Login:";
inline constexpr std::string_view Logout = "Logout:";
inline constexpr std::string_view GetMsg = "GetMsg:";
inline constexpr std::string_view PutMsg = "PutMsg:";
inline constexpr std::string_view ClearMsg = "ClearMsg:";
// Asks the server to sign the user's public key for the user's name; only inside TLS.
inline constexpr std::string_view Certify = "Cert:";
// A newer client's poll: the version of the online list it holds (empty for none), FieldSep,
// the port its hub listens on, FieldSep. A design server answers it with the address, as any
// text it does not know.
inline constexpr std::string_view GetChanges = "GetChanges:";
// A public key's PEM text ends so, and the request with it.
inline constexpr std::string_view PublicKeyEnd = "-----END PUBLIC KEY-----\n";

// The longest request the server takes as one: a longer one is cut there, so the client never
// sends one.
inline constexpr std::size_t MaxRequestBytes = 1 << 20;

// A registration record: five fields, each closed by FieldSep. The address field is empty when
// a client registers; the server fills it at the first log-on.
struct Registration {
    MessageText Password;
    MessageText Name;
    MessageText Sex;
    MessageText Memo;
    MessageText IP;
};

MessageText RegistrationRecord(const Registration& registration);
// Takes the five fields off the front of `payload`; a field with no FieldSep after it is empty
// and leaves `payload` as it is.
Registration ParseRegistration(std::string_view& payload);

MessageText LoginRequest(std::string_view name, std::string_view password);
MessageText RegisterRequest(const Registration& registration);
// The changed record, then RecSep and the old password.
MessageText RegModifyRequest(const Registration& registration, std::string_view oldPassword);
MessageText GetUsersRequest();
MessageText GetOnlineRequest();
MessageText GetChangesRequest(std::string_view version, std::uint16_t hubPort);
// The version and port of a "GetChanges:" payload; port 0 when it says none readable.
struct ChangesPoll {
    std::string_view Version;
    std::uint16_t HubPort = 0;
};
ChangesPoll ParseChangesPoll(std::string_view payload);
MessageText GetMsgRequest(std::string_view name);
MessageText ClearMsgRequest(std::string_view name);
MessageText LogoutRequest(std::string_view name);
// A message for `recipient`'s board, signed by `author`; `content` keeps its CR LF lines.
MessageText PutMsgRequest(std::string_view recipient, std::string_view author,
                          std::string_view content);
// The name, the password and the public key (PEM) to be signed for the name.
MessageText CertifyRequest(std::string_view name, std::string_view password,
                           std::string_view publicKeyPem);

}  // namespace RequestTexts
