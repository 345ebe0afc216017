/*
 * Tells how many bytes at the front of the text received so far make one request, or 0 when more
 * must come first. RequestForm tries the text against each known prefix and passes the payload of
 * a match to ChangesLength or WholeByForm. RequestJoinRule hands that function, the size limit and
 * the quiet time to the joining of a connection.
 */
#include "common/RequestForm.h"

#include <algorithm>
#include <array>

#include "common/RequestTexts.h"

namespace {

constexpr std::array Prefixes = {
    RequestTexts::GetTime,   RequestTexts::Register, RequestTexts::RegModify,
    RequestTexts::GetOnline, RequestTexts::GetUsers, RequestTexts::Login,
    RequestTexts::Logout,    RequestTexts::GetMsg,   RequestTexts::PutMsg,
    RequestTexts::ClearMsg,  RequestTexts::Certify,  RequestTexts::GetChanges,
};

constexpr std::size_t RegistrationFields = 5;
// A poll for changes is whole at its second FieldSep, and ends there.
constexpr std::size_t ChangesFields = 2;

std::size_t ChangesLength(std::string_view request, std::string_view payload) {
    std::size_t end = 0;
    for (std::size_t field = 0; field < ChangesFields; ++field) {
        end = payload.find(FieldSep, end);
        if (end == std::string_view::npos) {
            return 0;
        }
        ++end;
    }
    // Counts the prefix as well: an 11-byte prefix and a 10-byte payload whose second FieldSep is
    // its fifth byte give 21 - 10 + 5 = 16, so the last 5 bytes are left for the next request.
    return request.size() - payload.size() + end;
}

bool WholeByForm(std::string_view prefix, std::string_view payload) {
    if (prefix == RequestTexts::GetTime || prefix == RequestTexts::GetOnline ||
        prefix == RequestTexts::GetUsers) {
        return true;
    }
    if (prefix == RequestTexts::Register) {
        const auto fields =
            static_cast<std::size_t>(std::count(payload.begin(), payload.end(), FieldSep));
        return fields >= RegistrationFields;
    }
    if (prefix == RequestTexts::Certify) {
        return payload.ends_with(RequestTexts::PublicKeyEnd);
    }
    return false;
}

}  // namespace

std::size_t RequestForm(std::string_view request) {
    bool mayGrow = false;
    for (const std::string_view prefix : Prefixes) {
        std::string_view payload;
        if (MatchCommand(request, prefix, payload)) {
            if (prefix == RequestTexts::GetChanges) {
                return ChangesLength(request, payload);
            }
            return WholeByForm(prefix, payload) ? request.size() : 0;
        }
        // "GetT" can still become "GetTime:" and so waits, while "GetX" begins no prefix and is
        // whole at once.
        mayGrow = mayGrow || prefix.starts_with(request);
    }
    return mayGrow ? 0 : request.size();
}

JoinRule RequestJoinRule(int quietMs) {
    return {RequestForm, nullptr, RequestTexts::MaxRequestBytes, quietMs};
}
