#include "common/RequestForm.h"

#include <algorithm>
#include <array>

#include "common/RequestTexts.h"

namespace {

constexpr std::array Prefixes = {
    RequestTexts::GetTime,   RequestTexts::Register, RequestTexts::RegModify,
    RequestTexts::GetOnline, RequestTexts::GetUsers, RequestTexts::Login,
    RequestTexts::Logout,    RequestTexts::GetMsg,   RequestTexts::PutMsg,
    RequestTexts::ClearMsg,  RequestTexts::Certify,
};

constexpr std::size_t RegistrationFields = 5;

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
            return WholeByForm(prefix, payload) ? request.size() : 0;
        }
        mayGrow = mayGrow || prefix.starts_with(request);
    }
    return mayGrow ? 0 : request.size();
}

JoinRule RequestJoinRule(int quietMs) {
    return {RequestForm, nullptr, RequestTexts::MaxRequestBytes, quietMs};
}
