/*
 * Builds the client's requests as bytes and takes registrations and change polls apart again. The
 * builders with a payload start from Request, which joins the prefix and the first part, and then
 * append further parts behind their separators. RegistrationRecord and ParseRegistration depend on
 * one field order, so a change to one needs the same change in the other.
 */
#include "common/RequestTexts.h"

#include <charconv>
#include <string>

#include "common/ReplyTexts.h"

namespace RequestTexts {

namespace {

MessageText Request(std::string_view prefix, std::string_view payload) {
    MessageText request(prefix);
    request.append(payload);
    return request;
}

}  // namespace

MessageText RegistrationRecord(const Registration& registration) {
    MessageText record;
    for (const MessageText* field : {&registration.Password, &registration.Name, &registration.Sex,
                                     &registration.Memo, &registration.IP}) {
        // Closing even an empty last field gives the record its fifth FieldSep, without which
        // WholeByForm would not take a registration as whole.
        record.append(*field).push_back(FieldSep);
    }
    return record;
}

Registration ParseRegistration(std::string_view& payload) {
    Registration registration;
    // Each SplitField moves `payload` on, so the order of these statements is the order of the
    // record. What follows the fifth field stays in `payload` for the caller.
    registration.Password = SplitField(payload);
    registration.Name = SplitField(payload);
    registration.Sex = SplitField(payload);
    registration.Memo = SplitField(payload);
    registration.IP = SplitField(payload);
    return registration;
}

MessageText LoginRequest(std::string_view name, std::string_view password) {
    MessageText request = Request(Login, name);
    request.append(1, FieldSep).append(password);
    return request;
}

MessageText RegisterRequest(const Registration& registration) {
    return Request(Register, RegistrationRecord(registration));
}

MessageText RegModifyRequest(const Registration& registration, std::string_view oldPassword) {
    MessageText request = Request(RegModify, RegistrationRecord(registration));
    // The record already ends with a FieldSep, so RecSep stands directly behind it and the old
    // password runs to the end of the text.
    request.append(1, RecSep).append(oldPassword);
    return request;
}

MessageText GetUsersRequest() {
    return MessageText(GetUsers);
}

MessageText GetOnlineRequest() {
    return MessageText(GetOnline);
}

MessageText GetChangesRequest(std::string_view version, std::uint16_t hubPort) {
    MessageText request = Request(GetChanges, version);
    // The FieldSep after the port is needed too: ChangesLength answers 0 until it finds the second
    // one.
    request.append(1, FieldSep).append(std::to_string(hubPort)).append(1, FieldSep);
    return request;
}

ChangesPoll ParseChangesPoll(std::string_view payload) {
    ChangesPoll poll;
    // Version is only a view, so the bytes behind `payload` must outlive the returned poll.
    poll.Version = SplitField(payload);
    const std::string_view port = SplitField(payload);
    unsigned value = 0;
    const auto [stop, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The number must fill the whole field and fit a port: "8080" is taken, while "80x" stops
    // early, "70000" is too large and an empty field is an error, and these three leave HubPort at
    // 0.
    if (error == std::errc() && stop == port.data() + port.size() && value <= 65535) {
        poll.HubPort = static_cast<std::uint16_t>(value);
    }
    return poll;
}

MessageText GetMsgRequest(std::string_view name) {
    return Request(GetMsg, name);
}

MessageText ClearMsgRequest(std::string_view name) {
    return Request(ClearMsg, name);
}

MessageText LogoutRequest(std::string_view name) {
    return Request(Logout, name);
}

MessageText PutMsgRequest(std::string_view recipient, std::string_view author,
                          std::string_view content) {
    MessageText request = Request(PutMsg, recipient);
    request.append(1, FieldSep).append(ReplyTexts::AuthorLabel).append(author).append(CrLf);
    // The first CrLf closes the content's last line and the second adds the blank line that ends
    // the body.
    request.append(ReplyTexts::ContentLabel).append(content).append(CrLf).append(CrLf);
    return request;
}

MessageText CertifyRequest(std::string_view name, std::string_view password,
                           std::string_view publicKeyPem) {
    MessageText request = Request(Certify, name);
    // The key goes last because WholeByForm looks for PublicKeyEnd at the very end of the payload;
    // a key without its final newline would not complete the request by form.
    request.append(1, FieldSep).append(password).append(1, FieldSep).append(publicKeyPem);
    return request;
}

}  // namespace RequestTexts
